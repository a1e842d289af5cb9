// The story's universe and its worlds. Each world of the universe keeps its
// name, type and seed, so entering it again later builds the same land.
include("gameModes/story/info.nut");
include("gen/worlds.nut");
include("gen/rules.nut");

universe_world_names <- [
  "Greenhollow", "Sunscar Mesa", "Ember Isle", "Frostpeak",
  "Reefmere", "Willowdale", "Cinderfall", "Duneward",
];
universe_world_types <- [
  "hills", "desert", "volcanic", "alpine",
  "archipelago", "hills", "volcanic", "desert",
];

// worlds: one table per world with its name, type, seed (an integer for
// set_rnd_seed) and place on the universe map (x, y in 0 ... 1).
function generate_universe() {
  local list = [];
  local n = universe_world_names.len();
  for (local i = 0; i < n; i++) {
    local a = (i + frnd() * 0.4) / n;
    local d = make_dir_2d(a, vec4f(0.38, 0, 0, 0), vec4f(0, 0.38, 0, 0));
    list.append({
      name = universe_world_names[i],
      type = universe_world_types[i],
      seed = irnd(),
      x = 0.5 + getx(d),
      y = 0.5 + gety(d),
    });
  }
  // resources: what the god has gathered, kept across worlds (name -> amount).
  return { worlds = list, enteredWorld = -1, resources = {} };
}

// The world the player is entering (the universe's enteredWorld), or null.
function entered_world() {
  if (!("universe" in getroottable()) || ::universe == null) return null;
  local i = ::universe.enteredWorld;
  return i >= 0 && i < ::universe.worlds.len() ? ::universe.worlds[i] : null;
}

function generate_world(name) {
  ::goal_done <- false;
  local w = entered_world();
  if (w) {
    set_rnd_seed(w.seed);
    build_world(w.type);
  } else {
    build_world("hills");
  }
}

// ---- goals: each kind of world asks something before its portal opens

world_goals <- {
  hills = {
    text = "Claim three mana wells",
    done = function() { return count_claimed_wells() >= 3; },
  },
  desert = {
    text = "Destroy the monster nests",
    done = function() { return count_objects("MonsterNest") == 0; },
  },
  volcanic = {
    text = "Claim two mana wells and guard them with a tower",
    done = function() { return count_claimed_wells() >= 2 && count_objects("GuardTower") >= 1; },
  },
  alpine = {
    text = "Clear the valleys of monsters and their nests",
    done = function() { return count_objects("MonsterNest") == 0 && count_alive_monsters() == 0; },
  },
  archipelago = {
    text = "Claim four mana wells",
    done = function() { return count_claimed_wells() >= 4; },
  },
};

goal_done <- false;
goal_check_wait <- 0.0;

function current_goal() {
  return ::cur_world_type in world_goals ? world_goals[::cur_world_type] : null;
}

// Once a second: when the world's goal is met, its portal opens.
function update_script(dt) {
  ::goal_check_wait -= dt;
  if (::goal_done || ::goal_check_wait > 0) return;
  ::goal_check_wait = 1.0;
  local g = current_goal();
  if (g == null || !g.done()) return;
  ::goal_done = true;
  open_world_portal(vec4f(128, 0, 128, 1));
  show_message("The portal has opened");
}

function process_event(event) {
  if (event == "enter_world") {
    print("entered a world of type " + ::cur_world_type + "\n");
    local g = current_goal();
    if (g != null) show_message(::goal_done ? "The portal is open" : g.text);
    return;
  }
  if (typeof event != "table") return;
  // A world whose portal was used is solved in the universe.
  if (event.type == "portal_used") {
    local w = entered_world();
    if (w) w.solved <- true;
  }
}

function get_savegame_globals() {
  return { cur_world_type = ::cur_world_type, goal_done = ::goal_done };
}
