#include "game/frame_sequence.h"
#include "base/config.h"
#include "base/log.h"
#include "game/game_mode.h"
#include "render/d3d_render.h"
#include "render/font.h"
#include "render/timing_overlay.h"

void draw_frame(float t) {
  if (cur_game_mode) cur_game_mode->render(t);
  set_back_buffer_target();
  if (cur_game_mode) cur_game_mode->renderUi(t);
  start_draw_text();
  draw_error_message();
  draw_visual_log();
  // The camera read-out and the developer's sun elevation join here.
  end_draw_text();
  if (show_fps) draw_timing_overlay();
}
