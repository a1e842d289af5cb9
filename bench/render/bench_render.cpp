// Render batch and bitmap text throughput on the real device (llvmpipe when
// headless): each frame is built, drawn and waited for, so the figures
// include the GPU's part.
//   batch_quads_per_s  10,000 GUI quads through RenderBatch per frame
//   text_glyphs_per_s  100 lines of 100 characters through draw_text
//   timing_overlay_ms  the timing overlay per frame, with eight trackers and
//                      full histories (the panel, both graphs and the legend)
//   timing_overlay_build_ms  the same overlay's batch built, not drawn
#include <cstdio>
#include <cstdlib>
#include <string>
#include "bench/bench.h"
#include "bench/bench_device.h"
#include "render/d3d_render.h"
#include "render/font.h"
#include "render/renderBatch.h"
#include "render/timing_overlay.h"
#include "base/timing.h"

int main() {
  // A private application folder with the font and the shaders.
  BenchDevice dev;
  if (!make_bench_app_folder(dev)) return 1;
  if (!link_into_bench_app(dev, QV_BENCH_GAME_DIR "/font.tga", "font.tga") ||
      !link_into_bench_app(dev, QV_BENCH_SOURCE_DIR "/data/shaders", "shaders")) {
    fprintf(stderr, "bench_render: can't link font.tga and the shaders (build the font_tga target)\n");
    return 1;
  }
  if (!open_bench_device(dev)) return 1;
  init_font();
  set_back_buffer_target();

  const int quads = 10000;
  double frame = bench_seconds_per_call([&] {
    gui_batch.clear();
    for (int i = 0; i < quads; i++) {
      int x = (i % 200) * 6, y = (i / 200) * 12;
      batch_rect(gui_batch, x, y, x + 4, y + 4, D3dColor(0xFF000000u | (uint32_t)i));
    }
    gui_batch.render();
    flush_gpu();
  });
  bench_print("batch_quads_per_s", quads / frame, "quads/s");

  std::string line(100, 'x');
  for (int i = 0; i < 100; i++) line[i] = (char)('!' + i % 90);
  frame = bench_seconds_per_call([&] {
    start_draw_text();
    for (int i = 0; i < 100; i++) draw_text(line.c_str(), 100, 4, 700 - i * 7, -1, -1, D3dColor(0xFFFFFFFF));
    end_draw_text();
    flush_gpu();
  });
  bench_print("text_glyphs_per_s", 100 * 100 / frame, "glyphs/s");

  // Eight subsystems with a share in every step: the update graph's densest
  // case, 100 columns of nine segments.
  static UpdateStatsTracker trackers[8] = {
      UpdateStatsTracker("t0"), UpdateStatsTracker("t1"), UpdateStatsTracker("t2"), UpdateStatsTracker("t3"),
      UpdateStatsTracker("t4"), UpdateStatsTracker("t5"), UpdateStatsTracker("t6"), UpdateStatsTracker("t7")};
  set_update_rate(20, 5);
  for (int i = 0; i < 100; i++) {
    update_history[i] = 9000 + i * 37;
    frame_history[i] = 20000 + (i * 997) % 60000;
    gpu_load_history[i] = -1;
  }
  for (UpdateStatsTracker& t : trackers) {
    t.begin();
    t.end();
    for (int i = 0; i < 100; i++) t.history[i] = 1000 + (i * 13 + t.index * 101) % 500;
  }
  frame = bench_seconds_per_call([&] {
    draw_timing_overlay();
    flush_gpu();
  });
  bench_print("timing_overlay_ms", frame * 1000.0, "ms");
  // Its CPU share alone: building the batch without drawing it.
  RenderBatch overlay;
  frame = bench_seconds_per_call([&] {
    overlay.clear();
    batch_timing_overlay(overlay);
  });
  overlay.clear();
  bench_print("timing_overlay_build_ms", frame * 1000.0, "ms");

  gui_batch.clear();
  close_font();
  close_bench_device(dev);
  return 0;
}
