#include "tests/hud/hud_fixture.h"
#include <cstdio>
#include <cstdlib>
#include "app/app.h"
#include "base/config.h"
#include "base/timing.h"
#include "game/game_mode.h"
#include "gameobj/ui_hud_common.h"
#include "input/input.h"
#include "platform/paths.h"
#include "platform/window.h"
#include "render/d3d_render.h"
#include "tests/support/test_support.h"

void start_hud_game(const std::vector<std::string>& args) {
  static bool started = false;
  if (started) return;
  started = true;
  snprintf(app_path, sizeof(app_path), "%s/", test_folder("QV_GAME_DIR"));
  // Each run starts from no settings (the per-user folder is the test's own).
  remove(get_appdata_folder_path("settings.cfg").c_str());
  reset_app_config();
  std::vector<std::string> a = {"quorvale"};
  a.insert(a.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : a) argv.push_back(s.data());
  argv.push_back(nullptr);
  if (!read_app_config((int)a.size(), argv.data())) abort();
  isFullscreen = want_fullscreen;
  open_main_window();
  open_frame_drawing();
  init_game_systems();
  // A headless window never gets the focus; the game plays as if it had it.
  isAppActive = true;
}

void hud_step(const std::vector<SDL_Event>& events) {
  for (const SDL_Event& e : events) input_on_sdl_event(e);
  time_dt = 0.05f;
  time_ik = 1.0f;
  update_app(0.05f);
  clear_input_step_state();
}

void hud_steps(int n) {
  for (int i = 0; i < n; i++) hud_step();
}

void hud_frame() {
  // As the main loop draws a frame one whole step after the last step.
  time_dt = 0.05f;
  time_ik = 1.0f;
  if (render_d3d_frame(0.05f)) present_d3d_frame();
}

bool hud_shot(const std::string& path) { return save_screenshot_png(path.c_str()); }

void hud_click(gameobj::UiElement* el, Uint8 button) {
  float x = (el->rect[0] + el->rect[2]) * 0.5f, y = (el->rect[1] + el->rect[3]) * 0.5f;
  hud_step({move_event(x, y)});
  hud_step({button_event(true, button, x, y)});
  hud_step({button_event(false, button, x, y)});
}

void hud_tap(SDL_Scancode sc) { hud_step({key_event(true, sc), key_event(false, sc)}); }

void hud_enter_play() {
  for (int i = 0; i < 40 && cur_game_mode != play_mode; i++) hud_step();
}

std::string hud_settings_text() {
  std::string s;
  read_file(get_appdata_folder_path("settings.cfg").c_str(), s);
  return s;
}
