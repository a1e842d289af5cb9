// Interface figures:
//   dist_text_glyphs_per_s  100 lines of 100 characters of distance-field
//                           text per frame, laid out, batched, drawn on the
//                           real device (llvmpipe when headless) and waited for
//   gui_event_dispatch_ns   one mouse move through a screen of 200 buttons:
//                           queued through the input layer, hit-tested,
//                           hover changed and routed by the screen's input loop
#include <SDL2/SDL.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include "bench/bench.h"
#include "gui/gui.h"
#include "input/input.h"
#include "platform/paths.h"
#include "render/d3d_render.h"
#include "render/distFont.h"
#include "render/renderBatch.h"

static double text_glyphs_per_s() {
  snprintf(app_path, sizeof(app_path), "%s/", QV_BENCH_GAME_DIR);
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return -1;
  SDL_Window* win = SDL_CreateWindow("bench", 0, 0, 1280, 720, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (!win || !init_d3d(win, 1280, 720, false, false)) return -1;
  common_vb_writer.init(1 << 20, 4);
  init_dist_fonts();
  if (!default_font.load("ui_font.fnt")) {
    fprintf(stderr, "bench_gui: %s (build the dist_atlas target)\n", dist_load_error.c_str());
    return -1;
  }
  std::string line;
  for (int i = 0; i < 100; i++) line += (char)('!' + (i * 7) % 90);
  int glyphs = 0;
  default_font.calcTextBox(line.c_str(), -1, &glyphs);
  set_back_buffer_target();
  double frame = bench_seconds_per_call([&] {
    gui_batch.clear();
    for (int y = 0; y < 100; y++)
      default_font.renderText(gui_batch, 0, (float)y * 7, 1280, (float)y * 7 + 7, DIST_ALIGN_LEFT | DIST_ALIGN_TOP,
                              D3dColor(0xFFFFFFFF), 12, line.c_str(), -1, 0, 1, 1, 2, D3dColor(0x80000000));
    start_dist_font_render();
    gui_batch.render();
    end_dist_font_render();
    flush_gpu();
  });
  gui_batch.clear();
  close_dist_fonts();
  common_vb_writer.close();
  close_d3d();
  SDL_DestroyWindow(win);
  return 100.0 * glyphs / frame;
}

static double event_dispatch_ns() {
  d3d_wd = 1280, d3d_ht = 720;
  init_input(nullptr);
  register_std_behaviors();
  BaseGuiScreen screen;
  screen.root = new GuiElement;
  attach_behavior(screen.root, gui_hittest_box_handler);
  // 20 rows of 10 buttons, each 120 x 30 with gaps.
  for (int i = 0; i < 200; i++) {
    auto* b = new GuiElement;
    b->box[0] = 8.0f + 126.0f * (float)(i % 10), b->box[1] = 4.0f + 35.0f * (float)(i / 10);
    b->box[2] = 120, b->box[3] = 30;
    screen.root->addChild(b);
    attach_behavior(b, gui_hittest_box_handler);
    attach_behavior(b, button_behavior);
  }
  float r[4] = {0, 0, 1280, 720};
  screen.root->layout(r, _mm_setzero_ps(), _mm_setzero_ps(), 1);
  int n = 0;
  double per = bench_seconds_per_call([&] {
    // Back and forth between the last button and the gap below it: every
    // move leaves one element and enters another.
    SDL_Event e = {};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = n & 1 ? 1200 : 1210;
    e.motion.y = n & 1 ? 680 : 710;  // 710 lies below the last row
    n++;
    input_on_sdl_event(e);
    screen.processInput();
    clear_input_step_state();
  });
  return per * 1e9;
}

int main() {
  double ns = event_dispatch_ns();
  bench_print("gui_event_dispatch_ns", ns, "ns");
  double g = text_glyphs_per_s();
  if (g < 0) return 1;
  bench_print("dist_text_glyphs_per_s", g, "glyphs/s");
  SDL_Quit();
  return 0;
}
