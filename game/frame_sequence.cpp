#include "game/frame_sequence.h"
#include "base/config.h"
#include "base/log.h"
#include "game/game_mode.h"
#include "render/d3d_render.h"
#include "render/font.h"
#include "render/view.h"
#include "world/heightmap.h"
#include <cstdio>
#include "render/timing_overlay.h"

void draw_frame(float t) {
  if (cur_game_mode) cur_game_mode->render(t);
  set_back_buffer_target();
  if (cur_game_mode) cur_game_mode->renderUi(t);
  start_draw_text();
  draw_error_message();
  draw_visual_log();
  if (show_fps) {
    // The camera position, and below it the world clock (steps of 1/20 s).
    int h = font_cell_ht * text_style.scale;
    char text[96];
    snprintf(text, sizeof(text), "(%+07.2f %+07.2f %+07.2f)", cur_view_itm.m[3][0], cur_view_itm.m[3][1],
             cur_view_itm.m[3][2]);
    int y = d3d_ht * 945 / 1000 - h;
    draw_text(text, -1, h, y, -1, -1, D3dColor(0xFFFFFFFF));
    int minutes = world_time / 1200, seconds = world_time / 20 - minutes * 60;
    snprintf(text, sizeof(text), "%3d:%02d", minutes, seconds);
    draw_text(text, -1, h, y - h * 3 / 2, -1, -1, D3dColor(0xFFFFFFFF));
  }
  // The developer's sun elevation joins here with the sky.
  end_draw_text();
  if (show_fps) draw_timing_overlay();
}
