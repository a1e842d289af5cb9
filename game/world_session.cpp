// Worlds in play: generation with the game around the grids, travel through
// the universe, and the game's functions in the world script machine.
#include "game/world_session.h"
#include "base/config.h"
#include "base/log.h"
#include "base/timing.h"
#include "fx/trailFx.h"
#include "game/camera.h"
#include "game/game_mode.h"
#include "input/input.h"
#include "objects/castle.h"
#include "objects/gameobj_ops.h"
#include "objects/object_lists.h"
#include "objects/player.h"
#include "objects/spells.h"
#include "persist/savedGame.h"
#include "platform/clock.h"
#include "render/font.h"
#include "scene/hmRender.h"
#include "scene/sky.h"
#include "sound/sound.h"
#include "world/heightmap.h"
#include "world/worldGen.h"
#include "world/worldScript.h"

using sqbind::SqObject;
using sqbind::SquirrelError;

// ---- generation

void stop_all_world_sounds() {
  HeightmapData::stopSounds();
  stop_world_sounds();
}

void generate_world(const char* name) {
  // LATER(renderer): grab the current scene image for the splash background.
  show_splash("Generating new world...", -1);
  int64_t start = get_ref_time();
  if (remove_all_gameobj) remove_all_gameobj();
  reset_common_fx();
  stop_all_world_sounds();
  generate_world_grids(name);
  // The new world's sky, and no fluid surface of the old one blended in.
  set_sun_dir(false, world_sun_dir);
  set_sky_name(world_sky_name.c_str());
  reset_fluid_surfaces();
  mark_hm_dirty();
  if (!local_player && create_player) {
    local_player = create_player(player_start_pos);
    if (local_player) local_player->initPlayer();
  }
  stop_all_world_sounds();
  if (!universe.isNull()) fetch_universe_data();
  reset_update_time();
  debug("generated world in %d ms", get_time_msec(get_ref_time() - start));
}

void generate_universe() {
  // LATER(renderer): grab the current scene image for the splash background.
  show_splash("Generating new universe...", -1);
  int64_t start = get_ref_time();
  stop_all_world_sounds();
  release_universe_data();
  log_generation_seed();
  try {
    if (!world_script_funcs.generate_universe.isValid())
      throw SquirrelError("No 'generate_universe' function in script");
    universe = world_script_funcs.generate_universe();
    String title;
    SqObject root = SqObject::root(world_script.vm);
    if (sqbind::hasSlot(root, "game_mode_info")) {
      SqObject info = sqbind::getSlot(root, "game_mode_info");
      if (sqbind::hasSlot(info, "title")) title = sqbind::getSlotString(info, "title");
    }
    describe_new_saved_game(title.c_str());
    fetch_universe_data();
    if (init_spell_grid) init_spell_grid();
    sq_collectgarbage(world_script.vm);
  } catch (const SquirrelError& e) {
    show_world_script_error("Error in universe gen script:\n%s", e);
  }
  debug("generated universe in %d ms", get_time_msec(get_ref_time() - start));
}

void reload_world_script_if_changed() {
  if (!reload_world_gen_scripts()) return;
  if (cur_game_mode == universe_mode) {
    generate_universe();
    if (open_universe_gui) open_universe_gui();
  } else {
    generate_world("game");
  }
}

// ---- travel through the universe

// Index of the sound event "enter_world" in the sound event table.
static const int SOUND_EVENT_ENTER_WORLD = 1;

// The world script's root slot "cur_world": the entry of `worlds` at index.
static void set_cur_world(int index) {
  HSQUIRRELVM v = world_script.vm;
  if (!v) return;
  SqObject entry;
  if (!worlds.isNull()) {
    SQInteger top = sq_gettop(v);
    worlds.push(v);
    sq_pushinteger(v, index);
    if (SQ_SUCCEEDED(sq_get(v, -2))) entry = SqObject::fromStack(v, -1);
    sq_settop(v, top);
  }
  sqbind::set_root_object(v, "cur_world", entry);
}

void enter_stored_world() {
  int index = get_entered_world();
  if (index < 0) return;
  if (load_world(index)) {
    debug("loaded world #%d", index);
    set_cur_world(index);
    set_game_mode(start_in_dev_mode ? dev_mode : play_mode);
  } else {
    should_close_game_menu = true;
  }
}

// The single castle of the world, or null when there is none or several.
static CastleObject* the_castle() {
  CastleObject* found = nullptr;
  int n = 0;
  for (CastleObject* c : CastleObject_list)
    if (c->state == OBJ_ALIVE) found = c, n++;
  return n == 1 ? found : nullptr;
}

void enter_picked_world() {
  int index = get_entered_world();
  if (load_world(index)) {
    if (local_player) {
      local_player->destroy();
      local_player = nullptr;
    }
    CastleObject* castle = the_castle();
    vec4f spawn = castle ? castle->pos : v_make(0, 0, 0, 1);
    if (create_player) local_player = create_player(spawn);
    if (local_player) {
      local_player->initPlayer();
      if (castle) {
        castle->owner = local_player;
        local_player->castle = castle;
      }
      if (player_has_spell && player_has_spell("UsePortalSpell")) local_player->selectSpell(1, 79);
    }
    debug("loaded world #%d", index);
    set_cur_world(index);
  } else {
    // A world not visited yet: made now and saved at once.
    set_error_message(nullptr);
    generate_world("game");
    if (!has_error_message()) save_game();
  }
  reset_update_time();
  if (show_screen_message) show_screen_message("");
  if (show_screen_sub_message) show_screen_sub_message("");
  play_sound_event(SOUND_EVENT_ENTER_WORLD);
  world_script_str_event("enter_world");
  camera_yaw = camera_pitch = camera_roll = 0;
}

void leave_world() {
  if (!game_mode_has_universe || universe.isNull()) {
    reset_fly_control();
    generate_world("game");
    set_game_mode(play_mode);
    return;
  }
  bool saved = save_game();
  if (saved) {
    if (local_player) {
      local_player->destroy();
      local_player = nullptr;
    }
    if (world_sim_after_leave_time > 0) simulate_world(world_sim_after_leave_time);
    saved = save_game();
  }
  set_entered_world(-1);
  if (saved) save_game();
  set_game_mode(universe_mode);
}

// ---- the game's functions in the world script machine

// play_sound_event(event[, position, velocity]): the event by its index or
// name; with a position and velocity it becomes a world sound. Returns the
// channel, 0 when nothing plays.
static SQInteger sq_play_sound_event(HSQUIRRELVM v) {
  try {
    int index = -1;
    if (sq_gettype(v, 2) == OT_STRING) {
      const char* name = sqbind::get_string(v, 2);
      for (int i = 0; i < NUM_SOUND_EVENTS; i++)
        if (strcmp(sound_event_name[i], name) == 0) index = i;
    } else {
      index = sqbind::get_int(v, 2);
    }
    unsigned ch;
    if (sq_gettop(v) >= 4)
      ch = play_sound_event(index, sqbind::get_vector(v, 3), sqbind::get_vector(v, 4));
    else
      ch = play_sound_event(index);
    sq_pushinteger(v, (SQInteger)ch);
    return 1;
  } catch (const SquirrelError& e) {
    return sqbind::throw_to_script(v, e);
  }
}

static String sq_get_assigned_button_name(int button) { return String(get_button_key_name(button).c_str()); }
static void sq_show_splash(const char* text, float progress) { show_splash(text, progress); }
static void sq_debug_object_fn(SqObject o) { sq_debug_object(o.obj); }
static void sq_generate_new_world(const char* name) { generate_world(name); }
static bool sq_save_game() { return save_game(); }
static void sq_leave_world() { leave_world(); }

static void bind_game_to_world_script(HSQUIRRELVM vm) {
  SqObject root = SqObject::root(vm);
  sqbind::register_function(root, "save_game", sq_save_game);
  sqbind::register_function(root, "leave_world", sq_leave_world);
  if (bind_gameobj) bind_gameobj(vm);
  sqbind::register_raw(root, "play_sound_event", sq_play_sound_event);
  bind_spell_tables(vm);
  sqbind::register_function(root, "get_glob_res_amount", get_glob_res_amount);
  sqbind::register_function(root, "get_assigned_button_name", sq_get_assigned_button_name);
  sqbind::register_function(root, "show_splash", sq_show_splash);
  sqbind::register_function(root, "debug_object", sq_debug_object_fn);
  sqbind::register_function(root, "generate_new_world", sq_generate_new_world);

  static const struct {
    const char* name;
    int value;
  } buttons[] = {
      {"B_forward", B_forward}, {"B_back", B_back},     {"B_left", B_left},     {"B_right", B_right},
      {"B_up", B_up},           {"B_down", B_down},     {"B_turbo", B_turbo},   {"B_lspell", B_lspell},
      {"B_rspell", B_rspell},   {"B_map", B_map},       {"B_spells", B_spells},
  };
  for (const auto& b : buttons) sqbind::set_root_int(vm, b.name, b.value);
  for (int i = 0; i < NUM_SOUND_EVENTS; i++) {
    TempString<64> n;
    n.printf("SE_%s", sound_event_name[i]);
    sqbind::set_root_int(vm, n, i);
  }
}

static void release_game_from_world_script() {
  if (set_spells_ui_actions) set_spells_ui_actions(SqObject());
  if (remove_all_gameobj) remove_all_gameobj();
  reset_common_fx();
  release_universe_data();
}

void init_world_session() {
  world_script_game_calls = {bind_game_to_world_script, release_game_from_world_script};
  saved_camera_angles = {&camera_yaw, &camera_pitch, &camera_roll};
}
