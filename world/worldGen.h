// The world script machine. Each gameplay mode brings a folder
// gameModes/<mode>/gen/ whose main.nut runs in this machine; the machine
// offers it the generators, the grid classes, colour, vector and random
// helpers and constants, and calls back its generate_world and
// generate_universe. The same machine runs the world's rules at play time.
//
// Files of the generation: gameModes/<mode>/gen/<name> when the mode has
// that file, else the shared gen/<name> (so the modes can share palettes.csv
// and script libraries).
#pragma once
#include "lib/strings.h"
#include "lib/vecmath.h"
#include "platform/paths.h"
#include "script/sqVMReload.h"
#include "script/sqbind.h"

// The world script machine (stack 1024); open between init_world_script and
// close_world_script.
extern SqReloadableVM world_script;
HSQUIRRELVM get_world_script_vm();

// The gameplay mode whose world script runs ("" when none), and its flags
// from the script's game_mode_info.
extern String game_mode_id;
extern bool game_mode_has_saves;     // the gameplay mode keeps saved games
extern bool game_mode_has_universe;  // it has a universe of several worlds
extern float world_sim_after_leave_time;

// The script functions the engine calls, looked up after every (re)load;
// an absent one is an empty handle.
struct WorldScriptFuncs {
  sqbind::SqFunc<void> generate_world;
  sqbind::SqFunc<sqbind::SqObject> generate_universe;
  sqbind::SqFunc<sqbind::SqObject> get_world_tooltip;
  sqbind::SqFunc<sqbind::SqObject> get_world_ctx_menu;
  sqbind::SqFunc<void> process_event;
  sqbind::SqFunc<void> update_script;
  sqbind::SqFunc<void> activate_current_world;
  sqbind::SqFunc<void> set_pal_color;
  sqbind::SqFunc<sqbind::SqObject> get_cur_pal_color;
  sqbind::SqFunc<sqbind::SqObject> get_savegame_globals;
};
extern WorldScriptFuncs world_script_funcs;

// Set by the script during generation.
extern vec4f player_start_pos;         // set_player_pos; (0, 0, 0, 1) at each generation's start
extern vec4f world_sun_dir;            // set_sun_dir, for the sky
extern TempString<64> world_sky_name;  // set_sky_name, for the sky

// What the game adds to the machine. The world's own bindings are the
// generators, the grid classes, colour, vector and random helpers and the
// world's constants; the game (universe travel, the game objects, spells,
// sounds, the splash, the game buttons) lives in the folders above, which
// fill these calls at start-up. bind runs while the machine starts, after
// the grid classes and before the generation functions; release runs first
// when the machine closes, to let go of what the game holds in it.
struct WorldScriptGameCalls {
  void (*bind)(HSQUIRRELVM vm);
  void (*release)();
};
extern WorldScriptGameCalls world_script_game_calls;

// Starts the world script of a gameplay mode: a new machine with every
// binding, gen/main.nut run, the engine's functions cached, the palettes
// loaded and game_mode_info read. A failing main.nut throws SquirrelError.
void init_world_script(const char* mode);
// The game's release, then the cached handles and the machine; clears the mode.
void close_world_script();

// The world's part of generating a world of the given kind ("game",
// "main_menu"): empty grids, the seed logged, the script's generate_world,
// the target heights and the previous fluid step set to what it made, the
// world clock at 0. Script errors go to the on-screen message.
void generate_world_grids(const char* name);
// Each generation starts from the low 32 bits of the random state, which a
// script integer holds exactly, and logs it as a line of script.
void log_generation_seed();
// Shows a script error of the world script machine on screen in the format
// (one "%s" for the error text, with its call stack's top).
// When the machine reported an earlier error that caused this one, that
// first error is shown and this one is logged.
void show_world_script_error(const char* format, const sqbind::SquirrelError& e);
// show_world_script_error with "Error in world gen script:\n%s".
void show_world_gen_error(const sqbind::SquirrelError& e);
// True when gameModes/<id>/ is a folder of the application folder.
bool game_mode_exists(const char* id);

// Once per second: when a generation script or the palette file changed,
// loads them again. True when they changed and loaded (the caller then
// generates again); a failure shows "Error in world gen script:\n%s" and
// leaves the world as it was.
bool reload_world_gen_scripts();

// Reads a palette file into the machine's root table world_palettes;
// throws SquirrelError "can't open %s" or "error reading %s".
void load_world_palettes(HSQUIRRELVM vm, const char* full_path);
// The path of a generation file for the current mode (see above).
PathString world_gen_file(const char* name);
