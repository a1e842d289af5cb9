// The whole game in this process, headless, for the interface's tests and
// pictures: the window and GL device, every game system and the real
// game-object module, started once from the built game's folder with the
// given command line (settings in XDG_DATA_HOME). Input goes through the
// real input layer as SDL events; steps and frames as the main loop runs them.
#pragma once
#include <SDL2/SDL.h>
#include <string>
#include <vector>
#include "tests/support/sdl_events.h"

namespace gameobj {
class UiElement;
class UiScreen;
}

// Starts the game once per process; later calls do nothing.
void start_hud_game(const std::vector<std::string>& args);

// One update step with these SDL events arriving before it.
void hud_step(const std::vector<SDL_Event>& events = {});
void hud_steps(int n);
// Draws and presents one frame.
void hud_frame();
// Saves the last presented frame.
bool hud_shot(const std::string& path);

// Moves to the centre of the element and clicks it with the button, over
// three steps (move, down, up).
void hud_click(gameobj::UiElement* el, Uint8 button = SDL_BUTTON_LEFT);
// Presses and releases a key in one step.
void hud_tap(SDL_Scancode sc);

// Enters play in a sandbox world (the game must have been started with
// "-start sandbox").
void hud_enter_play();
// The settings file's text (empty when missing).
std::string hud_settings_text();
