// The spell table and the global resource table, read by the module and the
// world scripts.
#pragma once
#include "squirrel/squirrel.h"

struct SpellInfo {
  int class_id;  // the module's class id of the spell (79 for UsePortalSpell)
  const char* class_name;
  const char* title;
  const char* icon_name;
  int order;    // ordering value; the module gives it its meaning
  int icon_id;  // -1 until init_spell_icons looked the icon up in the UI atlas
};

// 16 spells, then a record with class id 0.
extern SpellInfo spell_info[];
enum { NUM_SPELLS = 16 };

// The record of a class id, or null (0 gives null).
SpellInfo* get_spell_info(int class_id);
// The record of an exact, case-sensitive class name, or null.
SpellInfo* get_spell_info(const char* class_name);

struct GlobResInfo {
  const char* name;
  const char* title;
  const char* icon_name;
  int icon_id;  // -1 until init_spell_icons
};

enum { NUM_GLOB_RES = 5 };
extern GlobResInfo glob_res_info[NUM_GLOB_RES];

// Index 0-4 of a resource name, -1 for null or a name not in the table.
int get_glob_res_id(const char* name);

// Set when play begins; the module's spells interface then computes the
// player's mana anew and clears it.
extern bool need_mana_recalc;
// (The amounts of the resources are kept in the universe: persist/savedGame.h.)

// Looks every spell and resource icon name up in ui_icons (-1 when missing).
void init_spell_icons();

// The script functions of the tables: get_spell_icon_name(class name), "" for
// an unknown spell, and get_spell_title(class name), "?" for an unknown one.
void bind_spell_tables(HSQUIRRELVM vm);
