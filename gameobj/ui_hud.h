// What the in-play interface (spells bar, spell grid, tooltips, world map,
// cheat menu) offers the rest of the module.
#pragma once

namespace gameobj {

// The values the spell bar shows of the local player.
struct HudGauges {
  float health, health_max;
  float mana, mana_max;
};
HudGauges hud_gauges();

// The spell grid is open and the mouse points at it: spell buttons pressed
// now are the interface's, not casts.
bool spells_ui_takes_mouse();
// Calls the function `name` of the world script's interface actions
// (set_spells_ui_actions), when it has one.
void spells_ui_action(const char* name);

// The spell grid as the interface lists it (spell_grid.cpp).
int spell_grid_size();
bool spell_grid_entry(int index, int* class_id, int* count);

// Each screen file fills its factories (called from link_gui).
void link_options_screens();
void link_spells_screens();
void link_tooltip_screen();
void link_cheat_screen();

}  // namespace gameobj
