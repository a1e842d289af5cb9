#include "objects/spells.h"
#include <cstring>
#include "render/distFont.h"
#include "script/sqbind.h"

SpellInfo spell_info[NUM_SPELLS + 1] = {
    {20, "FireballSpell", "Fireball", "fireball", 0, -1},
    {88, "WaterballSpell", "Water globe", "water_globe", 90, -1},
    {18, "FaultSpell", "Fracture", "fracture", 71, -1},
    {47, "MeteorSpell", "Meteor", "meteor", 1, -1},
    {29, "HillSpell", "Hill", "hill", 70, -1},
    {54, "PitSpell", "Pit", "pit", 80, -1},
    {81, "VolcanoSpell", "Volcano", "volcano", 81, -1},
    {86, "WaterSourceSpell", "Water source", "water_source", 91, -1},
    {83, "WaterSinkSpell", "Water sink", "water_sink", 101, -1},
    {75, "ThunderstormSpell", "Thunderstorm", "lightning_storm", 12, -1},
    {27, "HealingSpell", "Healing", "healing", 100, -1},
    {38, "LightningSpell", "Lightning", "lightning", 10, -1},
    {9, "CastleSpell", "Castle", "castle", 140, -1},
    {79, "UsePortalSpell", "Use portal", "portal", 130, -1},
    {26, "GuardTowerSpell", "Guard tower", "fireball_tower", 120, -1},
    {11, "ClaimManaSpell", "Claim mana", "possess_mana", 141, -1},
    {0, nullptr, nullptr, nullptr, 0, -1},
};

SpellInfo* get_spell_info(int class_id) {
  if (class_id == 0) return nullptr;
  for (SpellInfo* s = spell_info; s->class_id; s++)
    if (s->class_id == class_id) return s;
  return nullptr;
}

SpellInfo* get_spell_info(const char* class_name) {
  if (!class_name) return nullptr;
  for (SpellInfo* s = spell_info; s->class_id; s++)
    if (strcmp(s->class_name, class_name) == 0) return s;
  return nullptr;
}

GlobResInfo glob_res_info[NUM_GLOB_RES] = {
    {"shard", "Crystal shard", "shard", -1},
    {"vortex", "Magic vortex", "magic_vortex", -1},
    {"firebloom", "Firebloom", "firebloom", -1},
    {"star", "Fallen star", "fallen_star", -1},
    {"seed", "Rare seed", "rare_seed", -1},
};

bool need_mana_recalc = false;

int get_glob_res_id(const char* name) {
  if (!name) return -1;
  for (int i = 0; i < NUM_GLOB_RES; i++)
    if (strcmp(glob_res_info[i].name, name) == 0) return i;
  return -1;
}

static const char* sq_get_spell_icon_name(const char* spell) {
  SpellInfo* s = get_spell_info(spell);
  return s ? s->icon_name : "";
}

static const char* sq_get_spell_title(const char* spell) {
  SpellInfo* s = get_spell_info(spell);
  return s ? s->title : "?";
}

void bind_spell_tables(HSQUIRRELVM vm) {
  sqbind::SqObject root = sqbind::SqObject::root(vm);
  sqbind::register_function(root, "get_spell_icon_name", sq_get_spell_icon_name);
  sqbind::register_function(root, "get_spell_title", sq_get_spell_title);
}

void init_spell_icons() {
  for (int i = 0; spell_info[i].class_id; i++) spell_info[i].icon_id = ui_icons.getIconId(spell_info[i].icon_name);
  for (GlobResInfo& r : glob_res_info) r.icon_id = ui_icons.getIconId(r.icon_name);
}
