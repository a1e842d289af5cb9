// The seven application modes, switching between them, the world step and
// the keys all modes share.
//
// Work of subsystems that are not built yet is marked "LATER(<subsystem>)":
// each marks the place where that subsystem's call goes once it exists.
#include "game/game_mode.h"
#include <algorithm>
#include <cmath>
#include "base/config.h"
#include "base/log.h"
#include "base/timing.h"
#include "fx/trailFx.h"
#include "game/camera.h"
#include "game/frame_sequence.h"
#include "game/world_session.h"
#include "input/input.h"
#include "objects/gameobj_ops.h"
#include "objects/player.h"
#include "objects/spells.h"
#include "persist/savedGame.h"
#include "platform/window.h"
#include "render/d3d_render.h"
#include "render/d3d_shaders.h"
#include "render/font.h"
#include "scene/hmRender.h"
#include "scene/postfx.h"
#include "scene/sky.h"
#include "sound/sound.h"
#include "world/hmErosion.h"
#include "world/heightmap.h"
#include "world/worldGen.h"

GameMode* cur_game_mode = nullptr;

static MainMenuMode the_main_menu_mode;
static UniverseMode the_universe_mode;
static PlayGameMode the_play_mode;
static DevGameMode the_dev_mode;
static GameMenuMode the_game_menu_mode;
static ShowoffGameMode the_showoff_mode;
static WarpMode the_warp_mode;

GameMode* main_menu_mode = &the_main_menu_mode;
GameMode* universe_mode = &the_universe_mode;
GameMode* play_mode = &the_play_mode;
GameMode* dev_mode = &the_dev_mode;
GameMode* game_menu_mode = &the_game_menu_mode;
GameMode* showoff_mode = &the_showoff_mode;
GameMode* warp_mode = &the_warp_mode;

bool should_close_game_menu = false;
bool need_game_restart = false;


void set_game_mode(GameMode* m) {
  if (m == cur_game_mode) return;
  GameMode* prev = cur_game_mode;
  if (prev) prev->onLeave(m);
  cur_game_mode = m;
  if (m) m->onEnter(prev);
}

void step_world(float dt) {
  update_fluid_surfaces(dt);
  HeightmapData::updateHmap(dt);
  HeightmapData::simWater(dt);
  update_common_fx(dt);
  update_gameobj(dt);
}

int simulate_world(float seconds) {
  int rounds = 0;
  for (double r = seconds; r > 0; r -= 0.05) {
    show_splash("Simulating the world", (float)(1.0 - r / seconds));
    // Land morphing and water and lava by one step, the common effects,
    // then the module's objects. Without grids or a module (tests of
    // the loop alone) only the rounds are counted.
    if (HeightmapData::hmap) {
      HeightmapData::updateHmap(0.05f);
      HeightmapData::simWater(0.05f);
    }
    update_common_fx(0.05f);
    if (update_gameobj) update_gameobj(0.05f);
    rounds++;
  }
  return rounds;
}

void go_to_main_menu() {
  close_game_menu();
  release_universe_data();
  try {
    init_world_script("mainMenu");
  } catch (const sqbind::SquirrelError& e) {
    show_world_gen_error(e);
  }
  generate_world("main_menu");
  set_game_mode(main_menu_mode);
}

void enter_first_game_mode() {
  if (start_load_slot >= 0) {
    // As choosing the slot in the load screen: the saved game, then the
    // universe mode, which enters the world the player was in. A slot that
    // does not load leaves the reason on screen over the main menu.
    if (load_saved_game(start_load_slot)) {
      debug("loaded slot %d", start_load_slot);
      set_game_mode(universe_mode);
    } else {
      debug("can't load slot %d", start_load_slot);
      go_to_main_menu();
    }
  } else if (!start_game_mode.empty()) {
    // The world script of start_game_mode has run (it sets game_mode_id and
    // the mode's flags).
    if (game_mode_has_saves && start_game_slot < 0)
      fatal("No savegame slot specified for the game mode %s, use -slot N", start_game_mode.c_str());
    start_new_game(start_game_slot);
    // The quick start goes straight into the universe's first world: the
    // universe mode finds it stored, and as it has no file yet, makes it.
    if (game_mode_has_universe && !universe.isNull()) set_entered_world(0);
    set_game_mode(universe_mode);
  } else {
    go_to_main_menu();
  }
  if (local_player) set_camera_pos(local_player->getPos());
}

// The listener's velocity: the camera target's last step, wrapped, per second.
static vec4f listener_velocity() {
  vec4f d = wrap_sound_pos(camera_target, prev_camera_target);
  d = v_sub(d, prev_camera_target);
  return v_make(v_x(d) * 20.0f, v_y(d) * 20.0f, v_z(d) * 20.0f, 0.0f);
}

void update_sound_after_step(float dt) {
  update_sound_step(dt, camera_matrix(0), listener_velocity(), prev_camera_target);
}

// The 3-D scene of a mode's frame at t seconds after the last step, then
// the post-effect pass into the back buffer. The listener follows the camera
// every frame.
static void draw_scene(float t) {
  update_sound_frame(camera_matrix(t), listener_velocity());
  if (!scene_targets.scene_image) {
    // Without the renderer's targets (tests of the modes alone) only the camera moves.
    cur_view_itm = camera_matrix(t);
    cur_view_tm = mat_inverse_rigid(cur_view_itm);
    return;
  }
  render_scene(t);
  finish_frame();
}

// ---- keys shared by the modes

// The developer erosion: rain on the world, then the land morphs from its
// old shape to the eroded one.
static void erode_world() {
  HeightmapData::ErosionParams params;
  params.Kq = 0.1f;
  params.Kd = 0.9f;
  params.Kr = 0.9f;
  HeightmapData::genDropletErosion(92160, params);
  std::swap_ranges(HeightmapData::hmap, HeightmapData::hmap + HMAP_CELLS, HeightmapData::target_hmap);
  mark_hm_dirty();
  reset_update_time();
}

static bool ctrl_held() { return getKeyState(VK_CONTROL); }

static void handle_dev_keys() {
  if (keyDown(VK_F1)) show_fps = !show_fps;
  if (keyDown(VK_F5)) {
    use_postfx = !use_postfx;
  }
  if (keyDown(VK_F6)) use_ppaa = !use_ppaa;
  if (keyDown(VK_F9)) set_game_mode(cur_game_mode == dev_mode ? play_mode : dev_mode);
  // Outside the developer mode the world keys need Ctrl; the Ctrl
  // combinations need it everywhere.
  bool ctrl = ctrl_held();
  if (cur_game_mode == dev_mode || ctrl) {
    if (keyDown('G')) generate_world(cur_game_mode == main_menu_mode ? "main_menu" : "game");
    if (keyDown('H')) HeightmapData::addWaterEverywhere(1.0f);
    if (keyDown('R')) erode_world();
  }
  if (!ctrl) return;
  if (keyDown('M')) toggle_monster_spawn();
  if (keyDown('N')) toggle_mana_cheat();
  if (keyDown(VK_F12)) {
    set_game_mode(game_menu_mode);
    open_cheat_menu();
  }
  if (keyDown(VK_F3)) {
    log_sound_events = !log_sound_events;
    if (log_sound_events)
      visual_log("logging sound events");
    else
      clear_visual_log();
  }
}

void handle_common_keys() {
  if (!isAppActive) return;
  if (keyUp(VK_SNAPSHOT)) take_screenshot();
  if (keyDown(VK_ESCAPE) && cur_game_mode != main_menu_mode) set_game_mode(game_menu_mode);
  if (use_dev_keys) handle_dev_keys();
}

// ---- main menu

void MainMenuMode::onEnter(GameMode* prev) {
  float h = v_x(HeightmapData::calcSquareDepth(v_make(0, 0, 0, 1), 5.0f, true));
  camera_target = v_make(0, h + 5.0f, 0, 1);
  reset_showoff_camera();
  open_main_menu();
  // The menu's music (the sound script keeps one piece going across re-entries).
  play_sound_event("main_menu");
}

void MainMenuMode::onLeave(GameMode* next) { close_game_menu(); }

void MainMenuMode::update(float dt) {
  handle_common_keys();
  update_showoff_camera(dt);
  update_game_menu(dt);
  mark_hm_dirty();
  step_sky();
  step_world(dt);
  if (should_close_game_menu) set_game_mode(universe_mode);
}

void MainMenuMode::render(float t) {
  render_showoff_camera(t);
  draw_scene(t);
}

void MainMenuMode::renderUi(float t) { draw_game_menu(t); }

// ---- universe

void UniverseMode::onEnter(GameMode* prev) {
  stop_all_world_sounds();
  if (game_mode_has_universe) {
    open_universe_gui();
    // The universe map's music; entering a world fades it out again.
    play_sound_event("universe_map");
    enter_stored_world();
    return;
  }
  reset_fly_control();
  set_game_mode(start_in_dev_mode ? dev_mode : play_mode);
}

void UniverseMode::onLeave(GameMode* next) { close_game_menu(); }

void UniverseMode::update(float dt) {
  update_game_menu(dt);
  if (should_close_game_menu) {
    enter_picked_world();
    set_game_mode(play_mode);
  }
  handle_common_keys();
}

void UniverseMode::render(float t) {
  set_wireframe(false);
  set_back_buffer_target();
  clear_view_color(0x00001133);
}

void UniverseMode::renderUi(float t) { draw_game_menu(t); }

// ---- play

void PlayGameMode::onEnter(GameMode* prev) {
  camera_zoom = 1.0f;
  play_control = PlayControl();
  prev_camera_target = camera_target;
  camera_roll = prev_camera_roll = 0;
  need_mana_recalc = true;
  if ((prev == dev_mode || prev == showoff_mode) && local_player) local_player->onPlayResumed();
  // The eye starts at the player, not where the last mode left it (the origin
  // after start-up, often under the land) and not flying in from there.
  if (local_player) set_camera_pos(local_player->getPos());
}

static float held(int b) { return button_state(b) ? 1.0f : 0.0f; }

// The player's flight for one step: buttons, double-tap dash, the camera.
static void player_flight(float dt) {
  PlayControl& pc = play_control;
  pc.forward_tap_timer = fmaxf(0.0f, pc.forward_tap_timer - dt);
  pc.back_tap_timer = fmaxf(0.0f, pc.back_tap_timer - dt);
  camera_roll *= fmaxf(0.0f, 1.0f - 4.0f * dt);
  if (!isAppActive) {
    pc.mouse_captured = false;
    shouldHideMouse = false;
    // No flight without focus, but the eye stays with the player: a window
    // that never got focus (or lost it while a world was entered) must not
    // leave the camera at its old place, where it may sit inside the land.
    if (local_player) camera_target = local_player->getPos();
    return;
  }
  Matrix44 cam = camera_matrix(0);
  if (button_down(B_back)) {
    pc.dash = pc.back_tap_timer > 0 ? -1 : 0;
    pc.back_tap_timer = 0.2f;
  }
  if (button_down(B_forward)) {
    pc.dash = pc.forward_tap_timer > 0 ? 1 : 0;
    pc.forward_tap_timer = 0.2f;
  }
  float strafe = held(B_right) - held(B_left);
  float ahead = held(B_forward) - held(B_back) + (float)pc.dash;
  float rise = held(B_up) - held(B_down);
  float speed = 8.0f * dt;
  if (pc.dash != 0 || button_state(B_turbo)) speed *= 2.0f;
  vec4f dir = v_add(v_mul(cam.row(0), v_splat(strafe)), v_mul(cam.row(2), v_splat(ahead)));
  dir = v_add(dir, v_make(0, rise, 0, 0));
  dir = v_make(v_x(dir), v_y(dir), v_z(dir), 0);
  vec4f velocity = v_length3(dir) > 0 ? v_mul(v_norm3(dir), v_splat(speed)) : v_zero();
  if (local_player) {
    local_player->fly(dt, speed, velocity, cam, pc.dash);
    camera_target = local_player->getPos();
  }
  pc.flight_speed = sqrtf(v_x(velocity) * v_x(velocity) + v_z(velocity) * v_z(velocity));
}

void PlayGameMode::update(float dt) {
  camera_step(dt);
  player_flight(dt);
  cur_view_itm = camera_matrix(dt);
  handle_common_keys();
  step_sky();
  step_world(dt);
  update_spells_ui(dt);
}

// The mouse steers the view unless the spells interface takes it.
static void mouse_look(float t) {
  PlayControl& pc = play_control;
  if (!(isMouseOver() && isAppActive)) {
    pc.mouse_captured = false;
    shouldHideMouse = false;
    return;
  }
  if (update_spells_ui_mouse(t)) {
    pc.mouse_captured = false;
    return;
  }
  float cx = (float)(d3d_wd / 2), cy = (float)(d3d_ht / 2);
  if (pc.mouse_captured) {
    float mx, my;
    getMousePos(&mx, &my);
    float dx = mx - cx;
    turn_camera(dx, my - cy, 1.0f);
    float s = pc.prev_flight_speed + (pc.flight_speed - pc.prev_flight_speed) * t * 20.0f;
    camera_roll += dx * s * 0.2f;
  }
  setMousePos(cx, cy);
  pc.mouse_captured = true;
  shouldHideMouse = true;
}

void PlayGameMode::render(float t) {
  mouse_look(t);
  draw_scene(t);
}

void PlayGameMode::renderUi(float t) { draw_spells_ui(t); }

// ---- developer free flight

void DevGameMode::onEnter(GameMode* prev) {
  camera_roll = 0;
  play_control.mouse_captured = false;
}

void DevGameMode::update(float dt) {
  camera_step(dt);
  fly_control(dt);
  cur_view_itm = camera_matrix(dt);
  handle_common_keys();
  step_sky();
  if (isAppActive && isMouseOver()) {
    if (getKeyState(VK_LBUTTON)) on_devmode_click(camera_target, cur_view_itm.row(2));
    if (getKeyState(VK_RBUTTON)) set_sun_dir(true, cur_view_itm.row(2));
  }
  step_world(dt);
}

void DevGameMode::render(float t) {
  free_look(t);
  draw_scene(t);
}

void DevGameMode::renderUi(float t) { render_dev_world_map(t); }

// ---- in-game menu

void GameMenuMode::onEnter(GameMode* prev) {
  return_mode = prev;
  open_game_menu(this);
}

void GameMenuMode::onLeave(GameMode* next) { close_game_menu(); }

void GameMenuMode::update(float dt) {
  camera_step(dt);
  handle_common_keys();
  cur_view_itm = camera_matrix(dt);
  update_game_menu(dt);
  mark_hm_dirty();
  shouldHideMouse = false;
  if (should_close_game_menu) set_game_mode(return_mode);
}

void GameMenuMode::render(float t) { draw_scene(0.05f); }

void GameMenuMode::renderUi(float t) { draw_game_menu(t); }

// ---- showcase

void ShowoffGameMode::onEnter(GameMode* prev) { reset_showoff_camera(); }

void ShowoffGameMode::update(float dt) {
  static const int wake_buttons[] = {B_forward, B_back, B_left, B_right, B_up, B_down, B_lspell, B_rspell};
  for (int b : wake_buttons)
    if (button_down(b)) {
      set_game_mode(play_mode);
      return;
    }
  handle_common_keys();
  update_showoff_camera(dt);
  step_sky();
  step_world(dt);
  shouldHideMouse = true;
}

void ShowoffGameMode::render(float t) {
  render_showoff_camera(t);
  draw_scene(t);
}

// ---- warp

void WarpMode::onEnter(GameMode* prev) {
  time_left = 1.0f;
  effect_time = 0;
  last_frame_time = 0;
  first_frame = true;
}

void WarpMode::update(float dt) {
  last_frame_time -= dt;
  time_left -= dt;
  if (time_left <= 0) leave_world();
}

void WarpMode::render(float t) {
  if (first_frame) {
    first_frame = false;
    draw_scene(0.05f);
    if (scene_targets.scene_image) copy_back_buffer(scene_targets.scene_image);
    return;
  }
  float d = t - last_frame_time;
  if (d >= 0.01f) {
    last_frame_time = t;
    effect_time += d;
  } else {
    d = 0;
  }
  if (!scene_targets.scene_image || !warp_shader) return;
  set_back_buffer_target();
  set_wireframe(false);
  set_zenable(false);
  set_stencil_test(0, 0, D3DCMP_ALWAYS);
  set_shader(warp_shader);
  set_texture(0, scene_targets.scene_image);
  set_texture_address(0, 1);
  float c16[4] = {0.5f, -0.5f, 0.5f + 0.5f / (float)d3d_wd, 0.5f + 0.5f / (float)d3d_ht};
  set_vs_consts(16, c16, 1);
  float p1[4] = {d, effect_time, 0, 0};
  set_ps_consts(1, p1, 1);
  draw_postfx();
  set_texture_address(0, 0);
  if (!copy_back_buffer(scene_targets.scene_image)) debug("error: scene image grab failed!");
  // LATER(GUI runtime): the scene image becomes the texture of the standard
  // GUI image state, the menus' backdrop.
}

Shader* warp_shader = nullptr;
