// Starting a game and travelling back to the universe.
#include "game/game_mode.h"
#include "game/world_session.h"
#include "module.h"
#include "lib/check.h"
#include "persist/savedGame.h"
#include "world/worldGen.h"

namespace gameobj {

// A new game in a slot (-1 for none): an empty slot, then a new universe
// with the starting spells, or in a gameplay mode without a universe a new
// world to play in at once.
void start_new_game(int slot) {
  debug("gameobj: new game in slot %d", slot);
  remove_all_gameobj();
  ::cur_game_slot = game_mode_has_saves ? slot : -1;
  // Worlds of an earlier game in the slot must not be taken for this one's.
  if (::cur_game_slot >= 0) erase_saved_game(::cur_game_slot);
  if (game_mode_has_universe) {
    generate_universe();  // its init_spell_grid gives the starting spells
  } else {
    init_spell_grid();
    generate_world("game");
  }
}

// The portal: a one-second warp, after which the world is left.
void warp_to_universe() { set_game_mode(warp_mode); }

}  // namespace gameobj
