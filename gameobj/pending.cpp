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

// Effects (particles, trails, lightning).
void init_fx_data() {}
void gatherer_death_fx(vec4f pos) {}
void gatherer_summon_fx(vec4f pos) {}
void spawn_volcano_smoke_fx(vec4f pos, float amount) {}
void lightning_hit_fx(vec4f pos) {}
void spawn_resobj_fx(vec4f pos, int res_id) {}
void spawn_spellobj_fx(vec4f pos, int spell_class_id) {}
void wyvern_death_fx(vec4f pos) {}
void spawn_meteor_fx(vec4f pos, vec4f vel) {}
void meteor_explode_fx(vec4f pos) {}
void spawn_water_sink_fx(vec4f pos) {}
void spawn_water_source_fx(vec4f pos) {}
void spawn_water_vapor_fx(int x, int z, float height, float amount) {}
void spawn_magic_missile_fx(vec4f from, vec4f to) {}
void spawn_waterball_missile_fx(vec4f pos, vec4f vel) {}
void spawn_fireball_fx(vec4f pos, vec4f vel) {}
void fireball_explode_fx(vec4f pos) {}

// Mana, monsters and spells (gameplay).
BaseObject* pick_lightning_target(vec4f pos, float radius) { return nullptr; }
void cast_lightning(vec4f from, vec4f to) {}
void apply_fireball(vec4f pos, float radius) {}
void add_water_globe(vec4f pos, float amount) {}
void create_hill(vec4f pos, float radius, float height) {}
void carve_crack(vec4f from, vec4f to, float depth) {}
void volcano_cone(vec4f pos, float radius, float height) {}
void add_source_lava(vec4f pos, float amount) {}
void add_magic_volcano(vec4f pos) {}
void add_source_water(vec4f pos, float amount) {}
void add_water_source(vec4f pos) {}
void simulate_water(float dt) {}
void on_devmode_click(vec4f cam_pos, vec4f view_dir) {}


}  // namespace gameobj
