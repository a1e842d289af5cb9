// Pictures of the interface for looking at them:
//   gui_shot <application folder> <out folder>
// writes text.png (a text sample at 12, 24 and 72 pixels, with and without
// shadow and outline, and every icon of the atlas), screen.png (the test
// screen after a few real input events) and splash.png (the distance-field
// splash with its progress bar). Runs headless with
// SDL_VIDEODRIVER=offscreen.
#include <SDL2/SDL.h>
#include <cstdio>
#include <string>
#include "gui/gui.h"
#include "input/input.h"
#include "platform/paths.h"
#include "render/d3d_render.h"
#include "render/distFont.h"
#include "render/font.h"
#include "render/renderBatch.h"
#include "render/uiDraw.h"
#include "tests/gui/test_screen.h"

static void present(RenderBatch& batch, D3dColor background) {
  set_back_buffer_target();
  clear_view(background);
  start_dist_font_render();
  batch.render();
  end_dist_font_render();
  present_d3d_frame();
  batch.clear();
}

static void text_picture(RenderBatch& b) {
  const char* sample = "The Quorvale shapes worlds: fire, water & stone. 0123456789";
  const D3dColor ink(0xFFF2E6C8), shadow(0xAA000000);
  float y = 10;
  for (float size : {12.0f, 24.0f, 72.0f}) {
    float h = size * 1.4f;
    default_font.renderText(b, 10, y, (float)d3d_wd - 10, y + h, DIST_ALIGN_LEFT | DIST_ALIGN_TOP, ink, size,
                            size < 50 ? sample : "Quorvale Ag", -1, 0, 0, 0, 0, D3dColor(0));
    y += h;
    default_font.renderText(b, 10, y, (float)d3d_wd - 10, y + h, DIST_ALIGN_LEFT | DIST_ALIGN_TOP, ink, size,
                            size < 50 ? "Shadowed: Press any key to continue" : "Shadow", -1, 0, 2, 2, 4, shadow);
    y += h;
  }
  float panel[4] = {6, 6, 6, 6};
  render_rounded_box(b, 5, y - 4, 300, y + 46, panel, D3dColor(0xFFB8C4D8), 1, 0, 0, 0, D3dColor(0), -1);
  default_font.renderText(b, 10, y, 300, y + 40, DIST_ALIGN_LEFT | DIST_ALIGN_TOP, D3dColor(0xFFFFD27A), 32,
                          "Outlined title", -1, 0, 0, 0, 3, D3dColor(0xFF2A0A00));
  default_font.renderText(b, (float)d3d_wd - 250, y, (float)d3d_wd - 10, y + 80, DIST_ALIGN_TOP, ink, 20,
                          "Centred lines\nare each centred\non their own", -1, 0, 0, 0, 0, D3dColor(0));
  y += 90;
  float x = 30;
  for (int i = 0; i < ui_icons.icons.count(); i++) {
    float s = 36 / ui_icons.getOrgW(i);
    ui_icons.renderIcon(b, x, y, 1, 0, s, i, 0, 1.5f, 1.5f, 2, D3dColor(0xFFFFE7A0), D3dColor(0xFFE08A20),
                        D3dColor(0xFF3A1800), D3dColor(0x90000000), D3dColor(0xFFFFFFFF));
    x += 42;
    if (x > d3d_wd - 30) x = 30, y += 44;
  }
  y += 44;
  for (int i = 0; i < 4; i++) {
    float s = (float)(12 << i) / 64.0f;
    ui_icons.renderIcon(b, 40.0f + 90.0f * (float)i, y + 40, cosf(0.4f * (float)i), sinf(0.4f * (float)i), s,
                        ui_icons.getIconId("fallen_star"), 0, 0, 0, 0, D3dColor(0xFFFFFFFF), D3dColor(0xFFB0C0FF), 0,
                        0, D3dColor(0xFFFFFFFF));
  }
  render_ui_line(b, 380, y + 10, 560, y + 70, 3, D3dColor(0xFF8090B0));
  render_ui_line(b, 380, y + 70, 560, y + 70, 1, D3dColor(0xFF8090B0));
  render_world_icon(b, 620, y + 40, 14, D3dColor(0xFFFFFFFF), D3dColor(0xFF2060C0), D3dColor(0xFFFFD040));
  render_world_icon(b, 680, y + 40, 8, D3dColor(0xFFFFFFFF), D3dColor(0xFFC03020), D3dColor(0));
}

static void send(const SDL_Event& e) { input_on_sdl_event(e); }
static SDL_Event mouse(Uint32 type, int x, int y) {
  SDL_Event e = {};
  e.type = type;
  if (type == SDL_MOUSEMOTION) {
    e.motion.x = x, e.motion.y = y;
  } else {
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = x, e.button.y = y;
  }
  return e;
}
static void click(TestScreen& s, int x, int y) {
  send(mouse(SDL_MOUSEMOTION, x, y));
  send(mouse(SDL_MOUSEBUTTONDOWN, x, y));
  send(mouse(SDL_MOUSEBUTTONUP, x, y));
  s.processInput();
  clear_input_step_state();
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: gui_shot <application folder> <out folder>\n");
    return 2;
  }
  snprintf(app_path, sizeof(app_path), "%s/", argv[1]);
  std::string out = argv[2];
  int w = 800, h = 600;
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  SDL_Window* win = SDL_CreateWindow("gui", 0, 0, w, h, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (!win || !init_d3d(win, w, h, false, false)) return 1;
  common_vb_writer.init(1 << 20, 4);
  init_dist_fonts();
  init_dist_icons();
  init_rounded_box_render();
  init_ui_image_render();
  init_universe_ui();
  if (!default_font.load("ui_font.fnt") || !ui_icons.load("ui_icons.txt")) {
    fprintf(stderr, "%s\n", dist_load_error.c_str());
    return 1;
  }
  RenderBatch batch;
  text_picture(batch);
  present(batch, D3dColor(0xFF101828));
  bool ok = save_screenshot_png((out + "/text.png").c_str());

  init_input(nullptr);
  auto* screen = new TestScreen;
  screen->layoutAt((float)w, (float)h);
  click(*screen, 40, 70);    // the checkbox
  click(*screen, 100, 110);  // radio B
  send(mouse(SDL_MOUSEMOTION, 30, 150));
  send(mouse(SDL_MOUSEBUTTONDOWN, 30, 150));
  send(mouse(SDL_MOUSEMOTION, 140, 150));  // the slider, dragged
  send(mouse(SDL_MOUSEBUTTONUP, 140, 150));
  screen->processInput();
  clear_input_step_state();
  click(*screen, 60, 180);  // the key box waits for a key
  send(mouse(SDL_MOUSEMOTION, 70, 35));  // hover over the button
  screen->processInput();
  clear_input_step_state();
  screen->draw(batch);
  float r[4] = {8, 8, 8, 8};
  render_rounded_box(batch, 330, 20, 620, 220, r, D3dColor(0xE0203048), 1, 4, 6, 8, D3dColor(0xA0000000), 2);
  TempString<256> log;
  for (const std::string& line : screen->log) log.aprintf("%s\n", line.c_str());
  default_font.renderText(batch, 345, 30, 610, 210, DIST_ALIGN_LEFT | DIST_ALIGN_TOP, D3dColor(0xFFE0E8F0), 15, log,
                          -1, 0, 0, 0, 0, D3dColor(0));
  present(batch, D3dColor(0xFF101828));
  ok = save_screenshot_png((out + "/screen.png").c_str()) && ok;
  delete screen;
  show_splash("Calculating erosion", 0.4f);
  ok = save_screenshot_png((out + "/splash.png").c_str()) && ok;
  close_dist_fonts();
  close_ui_draw();
  common_vb_writer.close();
  close_d3d();
  SDL_DestroyWindow(win);
  SDL_Quit();
  return ok ? 0 : 1;
}
