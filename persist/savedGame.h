// Saved games and the universe. A game lives in a numbered slot, a folder
// under the saves folder of the per-user data folder:
//
//   saves/<slot>/info   magic 0x13110400, version 0x02092900, the info table
//                       (cur_game_info: "name", "mode") as plain data
//   saves/<slot>/uni    version, the universe table as plain data
//   saves/<slot>/w000 ... w999   one world file per visited world of the universe
//   saves/<slot>/world  the world of a gameplay mode without a universe
//
// A world file: version; the world data block of the grids; the sky's sun
// direction (4 floats), sun size cosine (float) and sky name (short
// string); camera yaw, pitch and roll (floats); world_time (int); the game
// objects, written and read by the game-object module.
//
// Every file is built in memory and then written to a temporary file in the
// same folder, flushed to disk and renamed over the old one, so a crash or a
// full disk during a save leaves the previous file whole. Every reader
// checks what it reads; failures go to the on-screen error message and the
// operation returns false.
//
// The universe table lives in the world script machine; its integer slot
// "enteredWorld" is the world the player is in, -1 in the universe view.
#pragma once
#include <cstdint>
#include "lib/strings.h"
#include "platform/paths.h"
#include "script/sqbind.h"

#include "scene/sky.h"

class InputStream;

constexpr uint32_t SAVE_INFO_MAGIC = 0x13110400u;
constexpr uint32_t SAVE_VERSION = 0x02092900u;

extern int cur_game_slot;  // the running game's slot; -1 for none
// The sky's sun size cosine, saved with each world, is the sky's
// world_sun_size_cos (scene/sky.h).

// The saves folder, and a file in a slot's folder ("%s/%d/%s").
PathString get_saved_games_folder();
PathString get_saved_game_file(int slot, const char* name);

// The "name" of the slot's info table (read in the scratch machine). The
// flag is set when the version differs (the name is still read) or the
// magic is wrong (the name is then "? ? ?"). A negative slot, a missing
// info file or any read error gives "" and false.
TempString<260> get_saved_game_name(int slot, bool& outdated);
// Deletes info, uni and w000 ... w999 of the slot (a "world" file stays);
// "No slot selected for erasing the saved game" for a negative slot.
bool erase_saved_game(int slot);

// One world file. A file that cannot be opened loads as false without a
// message; other failures show "Error saving the world:\n%s",
// "Error loading the world:\n%s (at %X)" or "Error loading the world:\n%s".
bool save_world(const char* path);
bool load_world(const char* path);
// The same from an open stream (the objects already removed).
bool load_world(InputStream& s);
// "w%03d" of the current slot; false for a negative index or slot.
bool load_world(int index);

// The whole game: info, uni (while there is a universe) and the world the
// player is in; nothing (and true) in a gameplay mode without saves.
bool save_game();
// Reads info, starts the world script of its gameplay mode ("story" when it
// names none), reads uni, and in a mode without a universe the "world" file.
bool load_saved_game(int slot);

// The camera's yaw, pitch and roll, which every world file keeps. The camera
// lives above this folder: the game points these at its angles at start-up.
// While they are null, saves write zeros and loads skip the three values.
struct SavedCameraAngles {
  float* yaw;
  float* pitch;
  float* roll;
};
extern SavedCameraAngles saved_camera_angles;

// ---- the universe (persist/universe.cpp)

// The universe table (held in the world script machine), its "worlds" slot,
// and the saved game's info table (held in the scratch machine).
extern sqbind::SqObject universe;
extern sqbind::SqObject worlds;
extern sqbind::SqObject cur_game_info;
// worlds = universe.worlds when present; the world script's root slot
// "universe" = universe.
void fetch_universe_data();
// Root slots "universe" and "cur_world" to null; releases the three tables.
void release_universe_data();
// The universe's "enteredWorld" (-1 without a universe or such a slot).
int get_entered_world();
void set_entered_world(int index);
// cur_game_info of a new game: "name" = "<title>, started <date> in
// v0.27 DEMO" (the title cut so the text keeps within 259 characters) and
// "mode" = the running gameplay mode.
void describe_new_saved_game(const char* title);

// Amounts of the global resources, kept in the universe's table "resources"
// (slot per resource name). The amount of a resource: 0 without a universe
// or when the table or the slot is missing or not a number.
int get_glob_res_amount(const char* name);
// Adds amount to the resource's slot, made with 0 when missing. False
// without a universe or when the table is missing or cannot take the slot.
bool add_glob_res_amount(const char* name, int amount);

// Fault seam for tests: when save_fail_at_write is n > 0, the n-th write of
// the saves made from then on fails (every stream write of a file being
// built counts, and so does each file replacement), as a full disk or a
// crash would stop the save at that point. save_writes counts the writes.
extern int save_fail_at_write;
extern int save_writes;
