// The application spine: process entry, game initialisation, the main loop
// with its fixed simulation step, the window procedure, and shutdown.
#pragma once
#include <SDL2/SDL.h>
#include <cstdint>
#include "base/timing.h"
#include "base/version.h"
#include "lib/strings.h"

// Application globals (exported to the game-object module by name).
extern bool quit_requested;   // ends the main loop
extern int64_t sim_time;      // the instant the simulation has been advanced to

// Runs the main loop until quit_requested.
void run_main_loop();
// One simulation step: the game mode's update and the per-step services.
void update_app(float dt);

// Takes every pending SDL event: quit sets quit_requested; the rest go to the
// window procedure. Then refreshes the mouse-over state and the cursor.
void dispatch_window_messages();
// The window procedure: window events here, input events to input/input.h.
void main_window_proc(const SDL_Event& e);
// Switches between fullscreen and windowed, restoring the windowed rectangle.
void set_fullscreen(bool fs);

// Stores the priority (process_priority, base/config.h) and applies it now
// and on every activation.
void set_process_priority(int priority);

// Process entry steps: opens the window, input and the render device.
bool open_main_window();
// Starts what every frame draws with once the device is open: the streaming
// vertex writer and the text font (read from the application folder).
void open_frame_drawing();
// Initialises the game systems in order (after the window and device).
void init_game_systems();
// Closes everything in reverse order, each stage logged; safe at any point of
// start-up and safe to call twice (the second call does nothing).
void close_all_systems();
// Shuts down and ends the process with the exit code.
[[noreturn]] void quit_game(int code);
// The whole process: start-up, the loop, shutdown; returns the exit code.
int app_main(int argc, char** argv);
