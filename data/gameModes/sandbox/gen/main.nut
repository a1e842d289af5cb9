// The sandbox: one world, of a type drawn from the random state.
include("gameModes/sandbox/info.nut");
include("gen/worlds.nut");
include("gen/rules.nut");

// Every spell and plenty of mana, to try everything.
function generate_world(name) {
  build_world(world_types[rndi(0, world_types.len() - 1)]);
  if ("give_all_spells" in getroottable()) give_all_spells();
  if ("set_mana_cheat" in getroottable()) set_mana_cheat(true);
}
