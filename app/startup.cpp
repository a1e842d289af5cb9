// Process entry, game initialisation and shutdown.
#include <clocale>
#include <cstdlib>
#include <ctime>
#include "app/app.h"
#include "base/config.h"
#include "game/frame_sequence.h"
#include "fx/trailFx.h"
#include "input/input.h"
#include "base/log.h"
#include "game/game_mode.h"
#include "gui/gui.h"
#include "game/world_session.h"
#include "objects/base_object.h"
#include "objects/gameobj_host.h"
#include "objects/gameobj_ops.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/window.h"
#include "render/d3d_render.h"
#include "render/debug_vis.h"
#include "render/distFont.h"
#include "render/font.h"
#include "render/instRender.h"
#include "render/renderBatch.h"
#include "render/textures.h"
#include "render/uiDraw.h"
#include "render/d3d_shaders.h"
#include "scene/hmRender.h"
#include "scene/postfx.h"
#include "scene/sky.h"
#include "script/sqVMReload.h"
#include "sound/sound.h"
#include "world/heightmap.h"
#include "world/noise.h"
#include "world/worldGen.h"

// After every successful device resize: what depends on the screen size
// follows it, and the terrain redraws the maps the reset emptied.
static void on_device_resized() {
  hm_render_textures_lost();
  if (spells_ui_after_resize) spells_ui_after_resize();
}

bool open_main_window() {
  if (!init_video()) fatal("Can't start the video system: %s", SDL_GetError());
  bool maximize = !isFullscreen && app_screen_wd <= 0;
  WindowRect client = centered_client_rect(app_screen_wd, app_screen_ht);
  if (!create_main_window(APP_WINDOW_TITLE, isFullscreen, client, maximize))
    fatal("Can't create the window: %s", SDL_GetError());
  int dev_wd = app_screen_wd, dev_ht = app_screen_ht;
  if (!isFullscreen) {
    int cw, ch;
    get_client_size(cw, ch);
    if (dev_wd <= 0) dev_wd = cw;
    if (dev_ht <= 0) dev_ht = ch;
  }
  // The application-folder change watch is not kept: every reload finds its
  // changes by file times, and the watch's notifications were never used.
  init_input(main_window);
  // A missing device shows up later as the fatal errors of what needs it.
  init_d3d(main_window, dev_wd, dev_ht, isFullscreen, app_use_vsync);
  d3d_frame_callback = draw_frame;
  d3d_resize_callback = on_device_resized;
  d3d_pump_messages = dispatch_window_messages;
  if (isFullscreen) confine_cursor(true);
  return true;
}

void open_frame_drawing() {
  common_vb_writer.init(65536, 4);
  // The GPU load probe has no library to load here.
  init_font();
}

void init_game_systems() {
  init_world_session();
  HeightmapData::init_grids();
  set_update_rate(20, 5);
  create_scratch_vm();
  init_controls();
  register_keybox_behavior();
  // Sound in 3-D mode (without an audio device it runs silently), its
  // script, the listener factors and the volumes from the settings.
  // QV_SOUND_CAPTURE=<file.wav> mixes on the loopback device instead and
  // writes what the game sounds like, step by step, for listening to it.
  const char* capture = getenv("QV_SOUND_CAPTURE");
  sound_start(true, capture && *capture ? SOUND_OUTPUT_LOOPBACK : SOUND_OUTPUT_DEVICE);
  if (capture && *capture && !start_sound_capture(capture)) debug("can't capture sound into '%s'", capture);
  start_sound_script(game_rnd_seed);
  set_listener_3d_factors(1, 1, 1);
  int sound_volume = 10000, music_volume = 10000;
  get_config_int("sound_volume", sound_volume);
  get_config_int("music_volume", music_volume);
  set_global_sample_volume(sound_volume);
  set_global_stream_volume(music_volume);
  debug("Graphics quality: %s", gfx_quality ? "high" : "low");
  // The scene targets ("taa_blur" and "shadow_taa" are read there), the sky,
  // the terrain renderer, the post effects, the warp shader and the debug
  // drawing.
  init_scene_targets();
  init_sky();
  init_hm_render();
  init_post_effects();
  warp_shader = create_shader("shaders/warpEffect.sh");
  if (d3d) init_debug_vis();
  debug("game_rnd_seed=%llu;", (unsigned long long)game_rnd_seed);
  if (main_window) SDL_WarpMouseInWindow(main_window, d3d_wd / 2, d3d_ht / 2);
  // The interface's drawing is ready before the module loads its fonts and
  // builds its screens.
  init_dist_fonts();
  init_dist_icons();
  init_rounded_box_render();
  init_ui_image_render();
  init_gameobj_module();
  init_inst_render();
  // The effects' textures, shaders and particle quad; their state is reset.
  init_common_fx();
  init_new_gui();
  init_spells_ui();
  init_gameobj();
  // A gameplay mode named on the command line starts its world script, which
  // sets the mode's flags, before the first mode is entered. A broken script
  // is shown on screen; the game goes on without it.
  if (!start_game_mode.empty()) {
    try {
      init_world_script(start_game_mode.c_str());
    } catch (const sqbind::SquirrelError& e) {
      show_world_gen_error(e);
    }
  }
  enter_first_game_mode();
}

void close_all_systems() {
  static bool closing = false;
  if (closing) return;
  closing = true;
  debug("closing...");
  close_gameobj_objects();
  close_world_script();
  close_scratch_vm();
  close_gameobj_module();
  // Each step does nothing when its system never started.
  close_debug_vis();
  if (warp_shader) destroy_shader(warp_shader);
  warp_shader = nullptr;
  close_common_fx();
  close_post_effects();
  close_hm_render();
  close_sky();
  close_scene_targets();
  close_sound_script();
  sound_end();
  debug("closed scene");
  // A change made in the last second before quitting would otherwise be lost:
  // the loop writes the settings only once per second.
  flush_app_config();
  close_dist_fonts();
  close_ui_draw();
  close_font();
  common_vb_writer.close();
  // (The GPU load probe has nothing to release here.)
  debug("closed misc stuff");
  // The managed instance renderers and the meshes nothing holds any more.
  close_inst_render_internals();
  free_all_meshes();
  free_inst_chunks();
  debug("freed all meshes");
  free_all_textures();
  debug("freed all textures");
  close_d3d();
  debug("closed d3d");
  clear_input_step_state();
  destroy_main_window();
  if (SDL_WasInit(0)) SDL_Quit();
  debug("closed all systems");
}

void quit_game(int code) {
  close_all_systems();
  exit(code);
}

int app_main(int argc, char** argv) {
  set_except_report_handler();
  init_app_path();
  // Before anything is built from it; nothing has started, so nothing needs
  // to be closed.
  const char* data_folder = nullptr;
  if (!appdata_path_fits(&data_folder)) fatal("The data folder's path is too long: '%s'", data_folder);
  set_fatal_shutdown(close_all_systems);
  try {
    setlocale(LC_ALL, "C");
    char stamp[64];
    time_t t = time(nullptr);
    strftime(stamp, sizeof(stamp), "%x %X", localtime(&t));
    debug("Log started %s in " APP_VERSION_TEXT, stamp);
    register_exe_symbols();

    debug("app path: '%s'", app_path);
    game_rnd_seed = (uint64_t)get_ref_time();  // the run's random seed
    set_update_rate(20, 5);
    int64_t start_mark = get_ref_time();

    // A bad command line stops the run before anything starts, so a script
    // driving the game notices at once.
    if (!read_app_config(argc, argv)) {
      debug("bad command line");
      return 2;
    }
    if (!start_game_mode.empty() && !game_mode_exists(start_game_mode.c_str())) {
      fprintf(stderr, "no gameplay mode \"%s\" in gameModes/\n", start_game_mode.c_str());
      debug("bad command line: no gameplay mode \"%s\"", start_game_mode.c_str());
      return 2;
    }
    isFullscreen = want_fullscreen;
    set_process_priority(process_priority);
    open_main_window();
    if (!shot_path.empty()) keep_shown_frames(true);

    open_frame_drawing();
    show_splash("Loading...", -1);
    init_game_systems();
    debug("total start-up time: %d ms", get_time_msec(get_ref_time() - start_mark));
    debug("free video memory: %u MB", get_free_texmem() >> 20);

    run_main_loop();
    // A run asked for a picture fails when it could not save it.
    int exit_code = 0;
    if (!shot_path.empty() && !save_screenshot_png(shot_path.c_str())) {
      debug("-shot: can't save '%s'", shot_path.c_str());
      fprintf(stderr, "-shot: can't save '%s'\n", shot_path.c_str());
      exit_code = 3;
    }
    close_all_systems();
    return exit_code;
  } catch (...) {
    fatal("Oops! The game crashed. See log file for more info.");
  }
  return 0;
}
