// PLACEHOLDERS: operations whose work needs subsystems that are not built yet
// (drawing and instanced meshes, the menu screens, effects, sound, the
// universe, the script binding layer).
// The module must export every bound operation, so each exists here with an
// empty body and a neutral result; the gameplay of the module replaces them
// one by one, moving each into the file of its subsystem.
#include "module.h"
#include "gui/gui.h"
#include "lib/check.h"
#include "objects/spells.h"
#include "render/distFont.h"

namespace gameobj {

// Drawing (render device, meshes, instanced rendering).
void render_debug_vis_gameobj(float t) {}

// Mana, monsters and spells (gameplay).
void on_devmode_click(vec4f cam_pos, vec4f view_dir) {}


}  // namespace gameobj
