// SDL input events as the window delivers them, for tests that feed the input
// layer or push into the event queue. Positions are window pixels.
#pragma once
#include <SDL2/SDL.h>

// A key going down or up; the key code is the one the scancode has on the
// current keyboard layout, as SDL fills it in.
SDL_Event key_event(bool down, SDL_Scancode sc);
// The mouse moving to (x, y).
SDL_Event move_event(float x, float y);
// A mouse button (SDL_BUTTON_LEFT, ...) going down or up at (x, y).
SDL_Event button_event(bool down, Uint8 button, float x = 0, float y = 0);
