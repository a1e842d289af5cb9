// Update-step trackers (registration on first use, per-step histories) and
// the timing overlay: legend rows, colours by age, the frame graph's columns
// on the real device, the GPU rows only with a measured load.
#include <sys/stat.h>
#include <cstring>
#include <vector>
#include "base/timing.h"
#include "platform/clock.h"
#include "render/font.h"
#include "render/renderBatch.h"
#include "render/timing_overlay.h"
#include "tests/render/gl_fixture.h"

// An empty font grid (no ink): text takes room but leaves no pixels.
static std::string empty_font_tga() {
  std::string f(18, '\0');
  f[2] = 2, f[12] = 0, f[13] = 1, f[14] = (char)128, f[16] = 32;
  return f + std::string(256 * 128 * 4, '\0');
}

class TimingOverlay : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    test_window();
    std::string sh;
    ASSERT_TRUE(read_file(std::string(test_folder("QV_SOURCE_DIR")) + "/data/shaders/font.sh", sh));
    mkdir(test_app_dir().file("shaders").c_str(), 0755);
    write_app_file("shaders/font.sh", sh);
    write_app_file("font.tga", empty_font_tga());
    init_font();
  }
  static void TearDownTestSuite() { close_font(); }
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() {
    // The trackers here live on the stack of each case: the registry is
    // emptied without touching them.
    update_stats_trackers.clear();
    memset(update_history, 0, sizeof(update_history));
    memset(frame_history, 0, sizeof(frame_history));
    for (int& g : gpu_load_history) g = -1;
    update_history_index = frame_history_index = 0;
    set_update_rate(20, 5);
  }
};

// Registration: null and repeats change nothing; a tracker joins when it
// first measures, in the order of first use, and one that never runs stays out.
TEST_F(TimingOverlay, TrackersRegisterOnFirstUse) {
  UpdateStatsTracker a("a"), b("b"), idle("idle");
  register_update_stats_tracker(nullptr);
  EXPECT_EQ(update_stats_trackers.count(), 0);
  { UpdateStatsSection s(b); }
  { UpdateStatsSection s(a); }
  { UpdateStatsSection s(b); }
  register_update_stats_tracker(&a);
  ASSERT_EQ(update_stats_trackers.count(), 2);
  EXPECT_EQ(update_stats_trackers[0], &b);
  EXPECT_EQ(update_stats_trackers[1], &a);
  EXPECT_EQ(b.index, 0);
  EXPECT_EQ(a.index, 1);
  EXPECT_EQ(idle.index, -1);

  // The step's accumulated time lands at the slot; the clear starts a new step.
  b.accumulated = msec_to_ticks(3);
  a.accumulated = 0;
  store_update_stats(7);
  EXPECT_EQ(b.history[7], 3000);
  EXPECT_EQ(a.history[7], 0);
  clear_update_stats();
  EXPECT_EQ(b.accumulated, 0);
  store_update_stats(8);
  EXPECT_EQ(b.history[8], 0);
  EXPECT_EQ(b.history[7], 3000);  // other slots are kept

  DynArray<UpdateLegendRow> rows;
  build_update_legend(rows);
  std::vector<std::string> names;
  for (int i = 0; i < rows.count(); i++) names.push_back(rows[i].name.c_str());
  EXPECT_EQ(names, (std::vector<std::string>{"b", "a", "other", "total"}));
}

// Legend figures: maximum and rounded average over the 100 slots; "other" is
// what the trackers did not measure, never below 0.
TEST_F(TimingOverlay, LegendRowsAndOtherTime) {
  struct Case {
    const char* what;
    int trackers;      // 0..2
    int total;         // every slot's update time
    int share[2];      // every slot's tracker times
    int other_max, other_avg;
  };
  const Case cases[] = {
      {"no trackers: everything is other", 0, 250, {0, 0}, 250, 250},
      {"one tracker", 1, 250, {100, 0}, 150, 150},
      {"two trackers", 2, 250, {100, 140}, 10, 10},
      {"shares beyond the total", 2, 250, {200, 140}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    UpdateStatsTracker t0("first"), t1("second");
    UpdateStatsTracker* ts[2] = {&t0, &t1};
    for (int k = 0; k < c.trackers; k++) {
      register_update_stats_tracker(ts[k]);
      for (int i = 0; i < 100; i++) ts[k]->history[i] = c.share[k];
    }
    for (int i = 0; i < 100; i++) update_history[i] = c.total;
    DynArray<UpdateLegendRow> rows;
    build_update_legend(rows);
    ASSERT_EQ(rows.count(), c.trackers + 2);
    const UpdateLegendRow& other = rows[c.trackers];
    const UpdateLegendRow& total = rows[c.trackers + 1];
    EXPECT_STREQ(other.name.c_str(), "other");
    EXPECT_EQ(other.maximum, c.other_max);
    EXPECT_EQ(other.average, c.other_avg);
    EXPECT_STREQ(total.name.c_str(), "total");
    EXPECT_EQ(total.maximum, c.total);
    EXPECT_EQ(total.color.u, 0xFFFFFFFFu);
    for (int k = 0; k < c.trackers; k++) EXPECT_EQ(rows[k].average, c.share[k]);
    // Hues: 0.3 for the first row, each next one 0.618034 further, "other"
    // the one after the last tracker.
    EXPECT_EQ(rows[0].color.u, hue_color(0.3f).u);
    EXPECT_EQ(other.color.u, hue_color(0.3f + 0.618034f * c.trackers).u);
  }
  // The average rounds: one slot of 150 µs in 100 is 1.5, shown as 2.
  reset();
  update_history[42] = 150;
  DynArray<UpdateLegendRow> rows;
  build_update_legend(rows);
  EXPECT_EQ(rows[1].average, 2);
  EXPECT_EQ(rows[1].maximum, 150);
}

TEST_F(TimingOverlay, AgeFactorsAndHues) {
  struct Case {
    int entry, write_index;
    float factor;
  };
  const Case ages[] = {{5, 5, 0.0f}, {4, 5, 0.99f}, {6, 5, 0.01f}, {0, 99, 0.01f}, {99, 0, 0.99f}};
  for (const Case& c : ages) EXPECT_FLOAT_EQ(timing_age_factor(c.entry, c.write_index), c.factor) << c.entry;
  struct Hue {
    float h;
    uint32_t color;
  };
  const Hue hues[] = {{0.0f, 0xFFFF0000u}, {1.0f / 3, 0xFF00FF00u}, {2.0f / 3, 0xFF0000FFu},
                      {1.5f, 0xFF00FFFFu}, {-0.5f, 0xFF00FFFFu}};
  for (const Hue& c : hues) EXPECT_EQ(hue_color(c.h).u, c.color) << c.h;
}

static int batch_prims(RenderBatch& batch) {
  int n = 0;
  for (int g = 0; g < batch.groups.count(); g++)
    for (RenderBatch::Entry* e = batch.groups[g].first; e; e = e->next) n += e->prims;
  return n;
}

// Without a measured GPU load the panel has no GPU rows; one known entry
// brings them (label and three values).
TEST_F(TimingOverlay, GpuRowsOnlyWithAMeasuredLoad) {
  ASSERT_TRUE(resize_d3d(400, 300, false, false));
  RenderBatch without, with;
  batch_timing_overlay(without);
  gpu_load_history[3] = 40;
  batch_timing_overlay(with);
  // "GPU", "load", maximum " 40%", average "  0%" ((40 - 99 + 50) / 100,
  // the unknown entries counting -1) and minimum " -1%": 15 glyphs of two
  // quads (shadow and glyph), two triangles each.
  EXPECT_EQ(batch_prims(with) - batch_prims(without), 15 * 4);
  ASSERT_TRUE(resize_d3d(TEST_WD, TEST_HT, false, false));
}

// The frame graph on the device: a frame of a whole step or more is a red
// column reaching the box top, a shorter one green and as high as its share
// of two steps, both dimmed by age; the newest entry is the brightest.
TEST_F(TimingOverlay, FrameGraphColumnsOnTheDevice) {
  ASSERT_TRUE(resize_d3d(400, 300, false, false));
  int step_us = get_time_usec(step_ticks);
  frame_history[10] = 3 * step_us;  // beyond the scale: clipped to the box
  frame_history[20] = step_us / 2;  // a quarter of the box
  frame_history_index = 21;         // entry 20 is the newest
  set_back_buffer_target();
  clear_view(D3dColor(0xFFFFFFFF));
  draw_timing_overlay();
  flush_gpu();
  // The box is 75 px high at the bottom right; c = 2 px columns from x = 200.
  int bottom = 299, box_ht = 75;
  uint32_t old_red = target_pixel(200 + 10 * 2, bottom - 5);
  uint32_t new_green = target_pixel(200 + 20 * 2, bottom - 5);
  EXPECT_EQ(old_red, D3dColor((int)lroundf(128 * 0.89f), 0, 0, 255).u);
  EXPECT_EQ(new_green, D3dColor(0, (int)lroundf(128 * 0.99f), 0, 255).u);
  EXPECT_EQ(target_pixel(200 + 10 * 2, bottom - box_ht + 2), old_red);       // reaches the top
  EXPECT_EQ(target_pixel(200 + 20 * 2, bottom - box_ht / 4 + 2), new_green);  // a quarter high
  EXPECT_NE(target_pixel(200 + 20 * 2, bottom - box_ht / 4 - 2), new_green);  // and no more
  ASSERT_TRUE(resize_d3d(TEST_WD, TEST_HT, false, false));
}
