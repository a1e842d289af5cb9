// The spell grid: the spells the player holds, in the order found, each
// with a count. It starts with the initial spells when a universe is made,
// is kept in the universe table's slot "spells" when the game is saved (an
// array of tables { spell = class name, count = n }) and read back from
// there when a game is loaded.
//
// The module's variables start empty in every new build, while the objects
// live on across a swap, so every change of the grid is copied into the
// local player; a build that finds its own grid untouched takes the
// player's copy back.
#include "module.h"
#include "objects/spells.h"
#include "world/worldGen.h"

namespace gameobj {

namespace {

SpellGrid spell_grid;
bool grid_touched = false;  // set by the first use in this build

SpellGrid& current_grid() {
  if (!grid_touched) {
    grid_touched = true;
    if (PlayerObject* p = module_player()) spell_grid = p->grid;
  }
  return spell_grid;
}

void copy_grid_to_player() {
  if (PlayerObject* p = module_player()) p->grid = spell_grid;
}

int find_slot(const SpellGrid& g, int class_id) {
  for (int i = 0; i < g.count; i++)
    if (g.class_id[i] == class_id) return i;
  return -1;
}

void clear_grid() {
  current_grid() = SpellGrid();
  copy_grid_to_player();
}

}  // namespace

// A new player takes the grid as it stands.
void give_player_spell_grid(PlayerObject* p) { p->grid = current_grid(); }

void add_spell_to_grid(int spell_class_id, int count) {
  if (!get_spell_info(spell_class_id) || count <= 0) return;
  SpellGrid& g = current_grid();
  int i = find_slot(g, spell_class_id);
  if (i >= 0) {
    g.amount[i] = g.amount[i] > 0x7FFFFFFF - count ? 0x7FFFFFFF : g.amount[i] + count;
  } else {
    // Sixteen spells exist, so a slot is always free for a new one.
    g.class_id[g.count] = spell_class_id;
    g.amount[g.count] = count;
    g.count++;
  }
  copy_grid_to_player();
}

void pick_up_spell(int spell_class_id) { add_spell_to_grid(spell_class_id, 1); }

// A new game's spells: a castle to found, the fireball, and the portal
// spell that leads back to the universe.
// A new god's spells: enough to found a castle, claim the mana wells, defend
// them and shape the land and water around them; the others come later.
void add_initial_spells() {
  add_spell_to_grid(CLS_CastleSpell, 1);
  add_spell_to_grid(CLS_ClaimManaSpell, 1);
  add_spell_to_grid(CLS_FireballSpell, 10);
  add_spell_to_grid(CLS_HillSpell, 1);
  add_spell_to_grid(CLS_PitSpell, 1);
  add_spell_to_grid(CLS_WaterSourceSpell, 1);
  add_spell_to_grid(CLS_UsePortalSpell, 1);
}

void add_all_spells() {
  for (SpellInfo* s = spell_info; s->class_id; s++)
    if (find_slot(current_grid(), s->class_id) < 0) add_spell_to_grid(s->class_id, 1);
}

void init_spell_grid() {
  clear_grid();
  add_initial_spells();
}

bool player_has_spell(const char* spell_class_name) {
  SpellInfo* info = get_spell_info(spell_class_name);
  if (!info) return false;
  const SpellGrid& g = current_grid();
  int i = find_slot(g, info->class_id);
  return i >= 0 && g.amount[i] > 0;
}

bool player_has_spell_selected(const char* spell_class_name) {
  SpellInfo* info = get_spell_info(spell_class_name);
  return info && local_player &&
         (local_player->selected_spell[0] == info->class_id || local_player->selected_spell[1] == info->class_id);
}

void save_spells() {
  HSQUIRRELVM v = universe.vm;
  if (!v) return;
  const SpellGrid& g = current_grid();
  SQInteger top = sq_gettop(v);
  universe.push(v);
  sq_newarray(v, 0);
  for (int i = 0; i < g.count; i++) {
    sq_newtable(v);
    sq_pushstring(v, get_spell_info(g.class_id[i])->class_name, -1);
    sqbind::set_slot(v, "spell");
    sq_pushinteger(v, g.amount[i]);
    sqbind::set_slot(v, "count");
    sq_arrayappend(v, -2);
  }
  sqbind::set_slot(v, "spells");
  sq_settop(v, top);
}

void load_spells() {
  clear_grid();
  HSQUIRRELVM v = universe.vm;
  if (!v || !sqbind::hasSlot(universe, "spells")) return;
  SQInteger top = sq_gettop(v);
  sqbind::getSlot(universe, "spells").push(v);
  int n = sq_gettype(v, -1) == OT_ARRAY ? (int)sq_getsize(v, -1) : 0;
  // Entries that do not name a spell with a positive integer count are left out.
  for (int i = 0; i < n; i++) {
    sq_pushinteger(v, i);
    if (SQ_FAILED(sq_rawget(v, -2))) break;
    const char* name = nullptr;
    SQInteger count = 0;
    if (sq_gettype(v, -1) == OT_TABLE) {
      sq_pushstring(v, "spell", -1);
      if (SQ_SUCCEEDED(sq_rawget(v, -2)) && SQ_FAILED(sq_getstring(v, -1, &name))) name = nullptr;
      sq_pushstring(v, "count", -1);
      if (SQ_SUCCEEDED(sq_rawget(v, -3)) && sq_gettype(v, -1) == OT_INTEGER) sq_getinteger(v, -1, &count);
    }
    SpellInfo* info = name ? get_spell_info(name) : nullptr;
    // A count beyond an int's range is kept at the largest int.
    if (info) add_spell_to_grid(info->class_id, count > 0x7FFFFFFF ? 0x7FFFFFFF : (int)count);
    sq_settop(v, top + 1);
  }
  sq_settop(v, top);
}

}  // namespace gameobj

namespace gameobj {

int spell_grid_size() { return current_grid().count; }

bool spell_grid_entry(int index, int* class_id, int* count) {
  const SpellGrid& g = current_grid();
  if (index < 0 || index >= g.count) return false;
  *class_id = g.class_id[index];
  *count = g.amount[index];
  return true;
}

}  // namespace gameobj
