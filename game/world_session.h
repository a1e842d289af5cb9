// Worlds in play: generating them with the game around the grids (the
// module's objects, the player, the universe), entering and leaving them,
// and what the game offers the world script machine. The world's own half
// of the machine is world/worldGen.h; the files are persist/savedGame.h.
#pragma once

// Fills the calls the folders below make into the game: the game's
// bindings and release of the world script machine, and the camera angles
// world files keep. Called once at start-up, before any world script runs.
void init_world_session();

// Builds a new world of the given kind ("game", "main_menu") from the world
// script: the module's objects removed, the world's sounds stopped, the grids
// generated, the player made at the script's start position when there is
// none, the universe handed to the new world. Script errors go to the
// on-screen message.
void generate_world(const char* name);
// Stops the land-moving sounds and fades out every world sound (before a
// world or universe is made, and when the universe mode is entered).
void stop_all_world_sounds();
// Lays out a new universe from the script, describes the new saved game and
// gives the player the starting spells.
void generate_universe();
// Once per second: when a generation script or the palette file changed,
// loads them again and generates again (the universe in the universe mode,
// else a "game" world).
void reload_world_script_if_changed();

// The universe mode's world logic. enter_stored_world: on entering the
// mode, the world stored in "enteredWorld" is loaded and played (a failure
// raises should_close_game_menu, so the next update enters it afresh).
// enter_picked_world: the world the universe screen picked, loaded or,
// when it has no file yet, generated and saved; the player is made at the
// world's castle; the caller then switches to play.
void enter_stored_world();
void enter_picked_world();
// Leaves the current world. With a universe: saves, lets the world run on
// without the player for world_sim_after_leave_time, saves again and returns
// to the universe view; without one: a new world.
void leave_world();
