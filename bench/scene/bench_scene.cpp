// Frames of the sandbox world from the player's start at 1280 x 720, in low
// and high quality (each in a process of its own, since the quality is fixed
// at start-up), with the CPU cost of the terrain's frame preparation and of
// the per-step fluid surfaces, and where a high-quality frame's time goes.
#include <epoxy/gl.h>
#include <unistd.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>
#include "app/app.h"
#include "base/config.h"
#include "bench/bench.h"
#include "game/frame_sequence.h"
#include "game/game_mode.h"
#include "platform/paths.h"
#include "objects/gameobj_ops.h"
#include "platform/window.h"
#include "render/d3d_render.h"
#include "render/font.h"
#include "render/instRender.h"
#include "render/renderBatch.h"
#include "scene/hmRender.h"
#include "scene/postfx.h"
#include "scene/sky.h"
#include "world/heightmap.h"
#include "world/noise.h"

static double frame_ms(int frames) {
  glFinish();
  double t0 = bench_now_sec();
  for (int i = 0; i < frames; i++) {
    render_d3d_frame(0.025f);
    present_d3d_frame();
  }
  glFinish();
  return (bench_now_sec() - t0) * 1000.0 / frames;
}

// The profile: GPU-complete time of each stage of the scene, summed over
// frames, and its process CPU time in each frame (whose median a busy
// machine disturbs less).
struct StageTime {
  const char* name;
  double sec;
  double cpu_ms[64];
  int cpu_count;
};
static StageTime stage_times[32];
static int stage_count = 0;
static double stage_mark = 0, stage_cpu_mark = 0;
static double cpu_now_ms();
static void on_stage(const char* name) {
  glFinish();
  double now = bench_now_sec(), cpu = cpu_now_ms();
  int i = 0;
  while (i < stage_count && strcmp(stage_times[i].name, name)) i++;
  if (i == stage_count && stage_count < 32) stage_times[stage_count++] = {name, 0, {}, 0};
  if (i < 32) {
    StageTime& s = stage_times[i];
    s.sec += now - stage_mark;
    if (s.cpu_count < 64) s.cpu_ms[s.cpu_count++] = cpu - stage_cpu_mark;
  }
  stage_mark = now;
  stage_cpu_mark = cpu;
}

static double clock_ms(clockid_t clock) {
  timespec t;
  clock_gettime(clock, &t);
  return (double)t.tv_sec * 1000.0 + (double)t.tv_nsec * 1e-6;
}
// Process CPU time: the main thread and the software GL's threads together,
// which a busy shared machine disturbs less than the wall clock.
static double cpu_now_ms() { return clock_ms(CLOCK_PROCESS_CPUTIME_ID); }

// The median of a stage's per-frame CPU times.
static double median_cpu_ms(StageTime& s) {
  if (s.cpu_count == 0) return 0;
  std::sort(s.cpu_ms, s.cpu_ms + s.cpu_count);
  return s.cpu_ms[s.cpu_count / 2];
}

// The main thread's CPU time alone: the least over several calls.
template <class F>
static double least_thread_cpu_ms(F&& body, int calls) {
  double best = 1e30;
  for (int i = 0; i < calls; i++) {
    timespec a, b;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
    body();
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
    best = fmin(best, (double)(b.tv_sec - a.tv_sec) * 1000.0 + (double)(b.tv_nsec - a.tv_nsec) * 1e-6);
  }
  return best;
}

// The CPU time of one prepare_hm_render and the GPU work it queued, at a
// frame time that moves each call (as frames between steps do).
static double prepare_cpu_ms() {
  static int call = 0;
  float t = 0.01f + 0.01f * (float)(call++ % 4);
  glFinish();
  double t0 = cpu_now_ms();
  prepare_hm_render(t);
  glFinish();
  return cpu_now_ms() - t0;
}

// The least of several: one frame preparation with no step before it, one
// after a land change of one cell, and one after a simulation step.
struct RefreshCpu {
  double clean, cell_change, step;
};
static RefreshCpu measure_refresh_cpu() {
  RefreshCpu best = {1e30, 1e30, 1e30};
  for (int i = 0; i < bench_count(5); i++) {
    prepare_cpu_ms();
    best.clean = fmin(best.clean, prepare_cpu_ms());
    HeightmapData::hmap[0] += 0.25f;
    mark_hm_dirty();
    best.cell_change = fmin(best.cell_change, prepare_cpu_ms());
    prepare_cpu_ms();
    update_app(0.05f);
    best.step = fmin(best.step, prepare_cpu_ms());
  }
  return best;
}

// The terrain's per-frame preparation between steps, as play sees it: after
// each simulation step, frames at times that move through the step (the
// step's own refresh, in its first frame, left out). The mean process CPU
// time of those frames.
static double frames_between_steps_cpu_ms() {
  double sum = 0;
  int n = 0;
  for (int i = 0; i < bench_count(6); i++) {
    update_app(0.05f);
    prepare_hm_render(0.005f);
    glFinish();
    for (float t : {0.015f, 0.025f, 0.035f, 0.045f}) {
      double t0 = cpu_now_ms();
      prepare_hm_render(t);
      glFinish();
      sum += cpu_now_ms() - t0;
      n++;
    }
  }
  return sum / n;
}

// The module's object passes of a frame: process CPU time (the main thread,
// which shades vertices, and the GL's threads) of each pass waited for
// with glFinish, and what each pass drew. Pass 0 is the scene, 1..5 the
// shadow maps (four cascades, then the top-down map).
struct ObjectPass {
  double cpu_ms;
  int draws, instances;
  int64_t vertices, triangles;
};
static ObjectPass object_passes[6];
static int object_pass_index = 0;
static void (*scene_objects)(float) = nullptr;
static void (*shadow_objects)(float) = nullptr;
static void timed_pass(void (*draw)(float), float t) {
  glFinish();
  inst_draw_counts = {};
  double t0 = cpu_now_ms();
  draw(t);
  glFinish();
  ObjectPass& p = object_passes[object_pass_index < 5 ? object_pass_index++ : 5];
  p.cpu_ms += cpu_now_ms() - t0;
  p.draws += inst_draw_counts.draws;
  p.instances += inst_draw_counts.instances;
  p.vertices += inst_draw_counts.vertices;
  p.triangles += inst_draw_counts.triangles;
}
static void timed_scene_objects(float t) {
  object_pass_index = 0;
  timed_pass(scene_objects, t);
}
static void timed_shadow_objects(float t) { timed_pass(shadow_objects, t); }

static void measure_object_passes(bool high, int frames) {
  scene_objects = render_gameobj, shadow_objects = render_gameobj_shadow_map;
  render_gameobj = timed_scene_objects, render_gameobj_shadow_map = timed_shadow_objects;
  memset(object_passes, 0, sizeof(object_passes));
  for (int i = 0; i < frames; i++) {
    render_d3d_frame(0.025f);
    present_d3d_frame();
  }
  render_gameobj = scene_objects, render_gameobj_shadow_map = shadow_objects;
  static const char* names[6] = {"scene", "cascade0", "cascade1", "cascade2", "cascade3", "top"};
  for (int i = 0; i < (high ? 6 : 1); i++) {
    const ObjectPass& p = object_passes[i];
    char name[96];
    const char* q = high ? "high" : "low";
    snprintf(name, sizeof(name), "%s_objects_%s_cpu_ms", q, names[i]);
    bench_print(name, p.cpu_ms / frames, "ms");
    snprintf(name, sizeof(name), "%s_objects_%s_draws", q, names[i]);
    bench_print(name, (double)p.draws / frames, "1");
    snprintf(name, sizeof(name), "%s_objects_%s_instances", q, names[i]);
    bench_print(name, (double)p.instances / frames, "1");
    snprintf(name, sizeof(name), "%s_objects_%s_vertices", q, names[i]);
    bench_print(name, (double)p.vertices / frames, "1");
    snprintf(name, sizeof(name), "%s_objects_%s_triangles", q, names[i]);
    bench_print(name, (double)p.triangles / frames, "1");
  }
}

// The world map as the frames' refreshes left it, as a PNG at path (to
// compare the pictures of two builds).
static void write_world_map(const char* path) {
  std::vector<uint8_t> bgra(512 * 512 * 4);
  glGetTextureImage(HeightmapRenderer::mapTex->texture, 0, GL_BGRA, GL_UNSIGNED_BYTE, (GLsizei)bgra.size(), bgra.data());
  DynArray<uint8_t> png;
  FILE* f = encode_screenshot_png(bgra.data(), 512, 512, 512 * 4, png) ? fopen(path, "wb") : nullptr;
  if (!f || fwrite(png.data(), 1, (size_t)png.count(), f) != (size_t)png.count()) fprintf(stderr, "can't write %s\n", path);
  if (f) fclose(f);
}

static int run_quality(bool high) {
  const char* argv[] = {"bench_scene", "-win", "-720", high ? "-gfx-high" : "-gfx-low", "-start", "sandbox"};
  // Another game folder (QV_BENCH_GAME_DIR) and frame count (QV_BENCH_FRAMES)
  // for comparing shaders and data side by side.
  const char* game_dir = getenv("QV_BENCH_GAME_DIR") ? getenv("QV_BENCH_GAME_DIR") : QV_BENCH_GAME_DIR;
  snprintf(app_path, sizeof(app_path), "%s/", game_dir);
  read_app_config(6, (char**)argv);
  isFullscreen = false;
  game_rnd_seed = 12345;
  if (!open_main_window() || !check_d3d_device()) {
    fprintf(stderr, "no window or GL device\n");
    return 1;
  }
  common_vb_writer.init(65536, 4);
  init_font();
  init_game_systems();
  // Warm up: shaders built, the first dirty refresh done, a few steps.
  for (int i = 0; i < 3; i++) update_app(0.05f);
  frame_ms(3);
  // Frames as play sees them: a simulation step every other frame.
  int frames = high ? 12 : 24;
  if (getenv("QV_BENCH_FRAMES") && atoi(getenv("QV_BENCH_FRAMES")) > 0) frames = atoi(getenv("QV_BENCH_FRAMES"));
  // Also the CPU they take: all threads', and the recording thread's (the
  // rest is the software rasteriser's threads).
  double total = 0, cpu = 0, recording = 0;
  for (int i = 0; i < frames; i++) {
    if (i % 2 == 0) update_app(0.05f);
    double cpu0 = cpu_now_ms(), thread0 = clock_ms(CLOCK_THREAD_CPUTIME_ID);
    total += frame_ms(1);
    cpu += cpu_now_ms() - cpu0;
    recording += clock_ms(CLOCK_THREAD_CPUTIME_ID) - thread0;
  }
  bench_print(high ? "frame_ms_high_1280x720" : "frame_ms_low_1280x720", total / frames, "ms");
  bench_print(high ? "cpu_high_frame_ms" : "cpu_low_frame_ms", cpu / frames, "ms");
  bench_print(high ? "cpu_high_frame_recording_thread_ms" : "cpu_low_frame_recording_thread_ms", recording / frames,
              "ms");
  // Where the frame's time goes: the same frames again, waiting at each stage.
  frame_stage_hook = on_stage;
  double frame_total = 0;
  for (int i = 0; i < frames; i++) {
    if (i % 2 == 0) update_app(0.05f);
    glFinish();
    stage_mark = bench_now_sec();
    stage_cpu_mark = cpu_now_ms();
    double t0 = stage_mark;
    render_d3d_frame(0.025f);
    on_stage("final pass and text");
    present_d3d_frame();
    on_stage("present");
    frame_total += bench_now_sec() - t0;
  }
  frame_stage_hook = nullptr;
  // QV_BENCH_MAP_PNG: the world map written to <value>_<quality>.png.
  if (getenv("QV_BENCH_MAP_PNG")) {
    std::string path = std::string(getenv("QV_BENCH_MAP_PNG")) + (high ? "_high.png" : "_low.png");
    write_world_map(path.c_str());
  }
  measure_object_passes(high, frames);
  for (int i = 0; i < stage_count; i++) {
    char name[96];
    snprintf(name, sizeof(name), "%s_stage_%s", high ? "high" : "low", stage_times[i].name);
    for (char* c = name; *c; c++)
      if (*c == ' ') *c = '_';
    bench_print(name, stage_times[i].sec * 1000.0 / frames, "ms");
    snprintf(name, sizeof(name), "%s_cpu_stage_%s", high ? "high" : "low", stage_times[i].name);
    for (char* c = name; *c; c++)
      if (*c == ' ') *c = '_';
    bench_print(name, median_cpu_ms(stage_times[i]), "ms");
  }
  bench_print(high ? "cpu_high_terrain_frame_between_steps_ms" : "cpu_low_terrain_frame_between_steps_ms",
              frames_between_steps_cpu_ms(), "ms");
  if (!high) {
    RefreshCpu cpu = measure_refresh_cpu();
    bench_print("cpu_low_terrain_refresh_cell_change_ms", cpu.cell_change - cpu.clean, "ms");
    bench_print("cpu_low_terrain_refresh_step_ms", cpu.step - cpu.clean, "ms");
  }
  if (high) {
    // The terrain's CPU work per frame (the GPU passes it queues are waited for apart).
    mark_hm_dirty();
    prepare_hm_render(0.02f);
    glFinish();
    double prep = bench_seconds_per_call([] {
      prepare_hm_render(0.02f);
    }, 0.5);
    glFinish();
    bench_print("prepare_hm_render_ms", prep * 1000.0, "ms");
    uint64_t seed = game_rnd_seed;
    double fluid = bench_seconds_per_call([] { update_fluid_surfaces(0.05f); }, 0.5);
    game_rnd_seed = seed;
    bench_print("update_fluid_surfaces_ms", fluid * 1000.0, "ms");
    bench_print("cpu_thread_prepare_hm_render_ms", least_thread_cpu_ms([] { prepare_hm_render(0.02f); }, bench_count(50)),
                "ms");
    bench_print("cpu_thread_update_fluid_surfaces_ms",
                least_thread_cpu_ms([] { update_fluid_surfaces(0.05f); }, bench_count(50)), "ms");
    game_rnd_seed = seed;
    // The refresh of a step whose land changed in one cell at the world's
    // corner (normals, aperture, sun shadows and world map redrawn within
    // its reach) against a frame without one.
    HeightmapData::hmap[0] += 0.25f;
    mark_hm_dirty();
    glFinish();
    double t0 = bench_now_sec();
    prepare_hm_render(0.02f);
    glFinish();
    double dirty = bench_now_sec() - t0;
    t0 = bench_now_sec();
    prepare_hm_render(0.02f);
    glFinish();
    double clean = bench_now_sec() - t0;
    bench_print("frame_part_terrain_refresh_ms", (dirty - clean) * 1000.0, "ms");
    bench_print("frame_part_terrain_prepare_ms", clean * 1000.0, "ms");
    // The same in process CPU time, the least of several tries.
    RefreshCpu cpu = measure_refresh_cpu();
    bench_print("cpu_terrain_prepare_ms", cpu.clean, "ms");
    bench_print("cpu_terrain_refresh_cell_change_ms", cpu.cell_change - cpu.clean, "ms");
    bench_print("cpu_terrain_refresh_step_ms", cpu.step - cpu.clean, "ms");
  }
  close_all_systems();
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 2 && !strcmp(argv[1], "low")) return run_quality(false);
  if (argc == 2 && !strcmp(argv[1], "high")) return run_quality(true);
  // Each quality in a fresh process; their output is this program's.
  std::string self = argv[0];
  int status = 0;
  for (const char* q : {"low", "high"}) {
    std::string cmd = "'" + self + "' " + q + " 2>/dev/null | grep -E '^[a-z_0-9]+ [-0-9.e+]+ [a-z]+$'";
    if (system(cmd.c_str()) != 0) status = 1;
  }
  return status;
}
