// PLACEHOLDERS: operations whose work needs subsystems that are not built yet
// (drawing and instanced meshes, the GUI runtime and the menu screens, the
// spells interface, effects, sound, the universe, the script binding layer).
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
void render_dev_world_map(float t) {}
void render_world_map(float t) {}
void set_world_icon_params(vec4f params) {}

// Menus and screens (GUI runtime).
void open_cheat_menu() {}
void init_map_ui() {}
void show_tooltip(BaseGuiElement* tooltip, Point2 pos) {}
void hide_tooltip() {}
void update_tooltip(float dt) {}
void render_tooltip(float t) {}
void init_tooltip() {}

// Spells interface and crafting.
void init_spells_ui() { debug("gameobj: init_spells_ui (no spells interface yet)"); }
void close_spells_ui() {}
void spells_ui_after_resize() {}
void set_spells_ui_actions(const sqbind::SqObject& actions) {}
void show_screen_message(const char* text) {}
void show_screen_sub_message(const char* text) {}
void draw_spells_ui(float t) {}
void update_spells_ui(float dt) {}
bool update_spells_ui_mouse(float t) { return false; }
void start_spell_pick_up_anim(int spell_class_id, vec4f pos) {}
void start_res_pick_up_anim(int res_id, vec4f pos) {}
void reset_crafting_ui() {}
void show_crafting_ui(const char* title) {}
void add_crafting_cost(int res_id, int amount) {}
void hide_crafting_ui() {}

// Mana, monsters and spells (gameplay).
void recalc_mana_ownership() {}
void toggle_monster_spawn() {}
void toggle_mana_cheat() {}
void remove_all_monsters() {}
void on_devmode_click(vec4f cam_pos, vec4f view_dir) {}

// Script classes of the objects (script binding layer).
void bind_gameobj(HSQUIRRELVM vm) {}

}  // namespace gameobj
