// The timing overlay, built as one batch of font-state quads and text.
#include "render/timing_overlay.h"
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include "base/timing.h"
#include "platform/clock.h"
#include "render/d3d_render.h"
#include "render/font.h"
#include "render/renderBatch.h"

constexpr int HISTORY = 100;
constexpr D3dColor BOX_COLOR = D3dColor(0x40000000);

float timing_age_factor(int entry, int write_index) {
  int age = ((entry - write_index) % HISTORY + HISTORY) % HISTORY;
  return age / (float)HISTORY;
}

D3dColor hue_color(float h) {
  h -= floorf(h);
  float x = h * 6.0f;
  int sector = (int)x % 6;
  float f = x - floorf(x);
  float r = 0, g = 0, b = 0;
  switch (sector) {
    case 0: r = 1, g = f; break;
    case 1: r = 1 - f, g = 1; break;
    case 2: g = 1, b = f; break;
    case 3: g = 1 - f, b = 1; break;
    case 4: r = f, b = 1; break;
    default: r = 1, b = 1 - f; break;
  }
  return make_color(r, g, b, 1.0f);
}

// The colour with its red, green and blue channels scaled by k; alpha stays.
static D3dColor scale_rgb(D3dColor c, float k) {
  int r = (int)lroundf(c.r() * k), g = (int)lroundf(c.g() * k), b = (int)lroundf(c.b() * k);
  return D3dColor(r, g, b, c.a());
}

int other_update_time(int slot) {
  int rest = update_history[slot];
  for (int i = 0; i < update_stats_trackers.count(); i++) rest -= update_stats_trackers[i]->history[slot];
  return rest > 0 ? rest : 0;
}

static void history_stats(const int* values, int& maximum, int& average) {
  int64_t sum = 0;
  maximum = values[0];
  for (int i = 0; i < HISTORY; i++) {
    sum += values[i];
    maximum = std::max(maximum, values[i]);
  }
  average = (int)((sum + 50) / HISTORY);
}

void build_update_legend(DynArray<UpdateLegendRow>& rows) {
  rows.clear();
  float hue = 0.3f;
  for (int i = 0; i < update_stats_trackers.count(); i++) {
    UpdateStatsTracker* t = update_stats_trackers[i];
    t->color = hue_color(hue);
    hue += 0.618034f;
    hue -= floorf(hue);
    history_stats(t->history, t->maximum, t->average);
    UpdateLegendRow row;
    row.name.set(t->name.c_str());
    row.maximum = t->maximum, row.average = t->average, row.color = t->color;
    rows.push_back(row);
  }
  int other[HISTORY];
  for (int i = 0; i < HISTORY; i++) other[i] = other_update_time(i);
  UpdateLegendRow row;
  row.name.set("other");
  row.color = hue_color(hue);
  history_stats(other, row.maximum, row.average);
  rows.push_back(row);
  row.name.set("total");
  row.color = D3dColor(0xFFFFFFFF);
  history_stats(update_history, row.maximum, row.average);
  rows.push_back(row);
}

// Maximum, average and minimum of a history; entries below 0 (unknown) count
// as -1 in the average and the minimum.
static void max_avg_min(const int* values, int& maximum, int& average, int& minimum) {
  int64_t sum = 0;
  maximum = minimum = std::max(values[0], -1);
  for (int i = 0; i < HISTORY; i++) {
    int v = std::max(values[i], -1);
    sum += v;
    maximum = std::max(maximum, v);
    minimum = std::min(minimum, v);
  }
  average = (int)((sum + 50) / HISTORY);
}

static void batch_panel(RenderBatch& batch, int L) {
  int x = d3d_wd - 11 * L, vx = d3d_wd - L;
  batch_rect(batch, d3d_wd - 12 * L, d3d_ht - 14 * L, d3d_wd, d3d_ht, BOX_COLOR);
  const D3dColor white(0xFFFFFFFF);
  char text[96];
  int y = d3d_ht - L / 2;
  auto row = [&](const char* label, const char* value, int lines) {
    batch_text(batch, label, -1, x, y, -1, 1, white);
    // Each value line on its own, so that all of them end at the right edge.
    int line_y = y;
    for (const char* p = value; *p; line_y -= L) {
      const char* end = strchr(p, '\n');
      int len = end ? (int)(end - p) : (int)strlen(p);
      batch_text(batch, p, len, vx, line_y, 1, 1, white);
      p += len + (end ? 1 : 0);
    }
    y -= lines * L + L / 4;
  };
  snprintf(text, sizeof(text), "%d", fps);
  row("FPS", text, 1);
  int mx, av, mn;
  max_avg_min(frame_history, mx, av, mn);
  snprintf(text, sizeof(text), "%02d\n%02d\n%02d", mx, av, mn);
  row("frame\ntime", text, 3);
  max_avg_min(update_history, mx, av, mn);
  snprintf(text, sizeof(text), "%02d\n%02d\n%02d", mx, av, mn);
  row("update\ntime", text, 3);
  snprintf(text, sizeof(text), "%3d MB", (int)(get_free_texmem() >> 20));
  row("tex\nmem", text, 2);
  // Without a source of the GPU load every entry is unknown (-1) and the
  // rows stay out.
  max_avg_min(gpu_load_history, mx, av, mn);
  if (mx >= 0) {
    snprintf(text, sizeof(text), "%3d%%\n%3d%%\n%3d%%", mx, av, mn);
    row("GPU\nload", text, 3);
  }
}

static void batch_frame_graph(RenderBatch& batch, int L, int c, int box_ht) {
  int x0 = d3d_wd - HISTORY * c;
  int step_us = std::max(1, get_time_usec(step_ticks));
  batch_rect(batch, x0, 0, d3d_wd, box_ht, BOX_COLOR);
  batch_rect(batch, x0, 0, d3d_wd, box_ht / 2, D3dColor(0x20008000));
  int largest = 0, largest_at = 0;
  for (int i = 0; i < HISTORY; i++) {
    int v = frame_history[i];
    if (v > largest) largest = v, largest_at = i;
    int h = (int)std::min<int64_t>((int64_t)v * box_ht / (2 * step_us), box_ht);
    if (h <= 0) continue;
    D3dColor base = v < step_us ? D3dColor(0, 128, 0, 255) : D3dColor(128, 0, 0, 255);
    batch_rect(batch, x0 + i * c, 0, x0 + (i + 1) * c, h, scale_rgb(base, timing_age_factor(i, frame_history_index)));
  }
  char text[32];
  snprintf(text, sizeof(text), "%d", largest);
  int top = (int)std::min<int64_t>((int64_t)largest * box_ht / (2 * step_us), box_ht);
  batch_text(batch, text, -1, x0 + largest_at * c + c / 2, std::max(top, box_ht / 2), 0, -1, D3dColor(0xFFFFFFFF));
}

static void batch_update_graph(RenderBatch& batch, int L, int c, int box_ht, const DynArray<UpdateLegendRow>& rows) {
  batch_rect(batch, 0, 0, HISTORY * c, box_ht, BOX_COLOR);
  int n = update_stats_trackers.count();
  int largest = 1;
  for (int i = 0; i < HISTORY; i++) largest = std::max(largest, update_history[i]);
  const D3dColor other_color = rows[n].color;
  for (int i = 0; i < HISTORY; i++) {
    float age = timing_age_factor(i, update_history_index);
    int64_t below = 0;
    auto segment = [&](int us, D3dColor color) {
      if (us <= 0) return;
      int y0 = (int)(below * box_ht / largest);
      below += us;
      int y1 = (int)std::min<int64_t>(below * box_ht / largest, box_ht);
      if (y1 > y0) batch_rect(batch, i * c, y0, (i + 1) * c, y1, scale_rgb(color, age));
    };
    segment(other_update_time(i), other_color);
    for (int k = n - 1; k >= 0; k--) segment(update_stats_trackers[k]->history[i], update_stats_trackers[k]->color);
  }
  char text[32];
  int y = box_ht + L * (n + 3);
  for (int r = 0; r < rows.count(); r++, y -= L) {
    const UpdateLegendRow& row = rows[r];
    snprintf(text, sizeof(text), "%d", row.maximum);
    batch_text(batch, text, -1, 7 * L, y, 1, 1, row.color);
    snprintf(text, sizeof(text), "%d", row.average);
    batch_text(batch, text, -1, 14 * L, y, 1, 1, row.color);
    batch_text(batch, row.name.c_str(), -1, 15 * L, y, -1, 1, row.color);
  }
}

void batch_timing_overlay(RenderBatch& batch) {
  if (d3d_wd < 1 || d3d_ht < 1 || font_cell_ht < 1) return;
  push_text_style();
  text_style = TextStyle();
  text_style.scale = std::max(1, d3d_ht / (font_cell_ht * 40));
  int L = font_cell_ht * text_style.scale;
  int c = std::max(1, d3d_wd / 200), box_ht = d3d_ht / 4;
  DynArray<UpdateLegendRow> rows;
  build_update_legend(rows);
  batch_panel(batch, L);
  batch_frame_graph(batch, L, c, box_ht);
  batch_update_graph(batch, L, c, box_ht, rows);
  pop_text_style();
}

void draw_timing_overlay() {
  static RenderBatch overlay_batch;
  overlay_batch.clear();
  batch_timing_overlay(overlay_batch);
  overlay_batch.render();
  overlay_batch.clear();
}
