#include "tests/support/sdl_events.h"

SDL_Event key_event(bool down, SDL_Scancode sc) {
  SDL_Event e = {};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.scancode = sc;
  e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
  return e;
}

SDL_Event move_event(float x, float y) {
  SDL_Event e = {};
  e.type = SDL_MOUSEMOTION;
  e.motion.x = (int)x;
  e.motion.y = (int)y;
  return e;
}

SDL_Event button_event(bool down, Uint8 button, float x, float y) {
  SDL_Event e = {};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.button = button;
  e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.button.x = (int)x;
  e.button.y = (int)y;
  return e;
}
