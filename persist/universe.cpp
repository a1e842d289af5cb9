// The universe of a saved game: its table in the world script machine, the
// world the player is in, the global resources kept across its worlds, and
// the description of a new saved game.
#include <clocale>
#include <cstring>
#include <ctime>
#include "base/version.h"
#include "persist/savedGame.h"
#include "script/sqVMReload.h"
#include "world/worldGen.h"

using sqbind::SqObject;
using sqbind::SquirrelError;

SqObject universe;
SqObject worlds;
SqObject cur_game_info;

void fetch_universe_data() {
  if (!universe.isNull() && sqbind::hasSlot(universe, "worlds")) worlds = sqbind::getSlot(universe, "worlds");
  if (world_script.vm) sqbind::set_root_object(world_script.vm, "universe", universe);
}

void release_universe_data() {
  if (HSQUIRRELVM v = world_script.vm) {
    sqbind::set_root_object(v, "universe", SqObject());
    sqbind::set_root_object(v, "cur_world", SqObject());
  }
  worlds.release();
  universe.release();
  cur_game_info.release();
}

int get_entered_world() {
  if (universe.isNull()) return -1;
  try {
    if (!sqbind::hasSlot(universe, "enteredWorld")) return -1;
    return sqbind::getSlotInt(universe, "enteredWorld");
  } catch (const SquirrelError&) {
    return -1;
  }
}

void set_entered_world(int index) {
  HSQUIRRELVM v = universe.vm;
  if (!v) return;
  SQInteger top = sq_gettop(v);
  universe.push(v);
  sq_pushinteger(v, index);
  sqbind::set_slot(v, "enteredWorld");
  sq_settop(v, top);
}

void describe_new_saved_game(const char* title) {
  // "<title>, started <date> in v0.27 DEMO", the title cut so that the text
  // keeps within 259 characters.
  char date[64];
  time_t t = time(nullptr);
  const char* old_locale = setlocale(LC_TIME, nullptr);
  TempString<64> saved(old_locale ? old_locale : "C");
  setlocale(LC_TIME, "C");
  strftime(date, sizeof(date), "%x %X", localtime(&t));
  setlocale(LC_TIME, saved);
  int room = 259 - (int)strlen(", started ") - (int)strlen(date) - (int)strlen(" in " APP_VERSION_TEXT);
  TempString<260> text;
  text.printf("%.*s, started %s in " APP_VERSION_TEXT, room, title, date);
  sq_newtable(scratch_vm);
  sq_pushstring(scratch_vm, text, -1);
  sqbind::set_slot(scratch_vm, "name");
  sq_pushstring(scratch_vm, game_mode_id.c_str(), -1);
  sqbind::set_slot(scratch_vm, "mode");
  cur_game_info = SqObject::fromStack(scratch_vm, -1);
  sq_poptop(scratch_vm);
}

// ---- global resources

int get_glob_res_amount(const char* name) {
  // Asked every frame by the interface: a universe without a "resources"
  // table is simply empty, not an error worth a log line.
  if (!name || universe.isNull() || !universe.vm || !sqbind::hasSlot(universe, "resources")) return 0;
  try {
    SqObject resources = sqbind::getSlot(universe, "resources");
    if (!sqbind::hasSlot(resources, name)) return 0;
    return sqbind::getSlotInt(resources, name);
  } catch (const SquirrelError&) {
    return 0;
  }
}

bool add_glob_res_amount(const char* name, int amount) {
  if (!name || universe.isNull() || !universe.vm || !sqbind::hasSlot(universe, "resources")) return false;
  try {
    SqObject resources = sqbind::getSlot(universe, "resources");
    int have = sqbind::hasSlot(resources, name) ? sqbind::getSlotInt(resources, name) : 0;
    HSQUIRRELVM v = resources.vm;
    SQInteger top = sq_gettop(v);
    resources.push(v);
    sq_pushstring(v, name, -1);
    sq_pushinteger(v, have + amount);
    bool stored = SQ_SUCCEEDED(sq_newslot(v, -3, SQFalse));
    sq_settop(v, top);
    return stored;
  } catch (const SquirrelError&) {
    return false;
  }
}
