// Pictures of the world on screen, for looking at the renderer: one world
// of a given type (as the sandbox mode makes them) drawn from the player's
// start or from high above, in either quality, or the world map texture,
// saved as a PNG. The view "fx" looks from the start at a camp fire of
// particles with sparks and smoke, a trail circling it and lightning
// striking beside it.
// Usage: scene_shot <world type> <low|high> <start|above|map|fx> <out.png> [seed]
#include <epoxy/gl.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "app/app.h"
#include "base/config.h"
#include "fx/trailFx.h"
#include "game/camera.h"
#include "game/game_mode.h"
#include "game/world_session.h"
#include "platform/paths.h"
#include "platform/window.h"
#include "render/d3d_render.h"
#include "render/font.h"
#include "render/renderBatch.h"
#include "scene/hmRender.h"
#include "script/sqbind.h"
#include "world/heightmap.h"
#include "world/noise.h"
#include "world/worldGen.h"

// The map texture as it stands, rows of increasing z from the top.
static bool save_world_map_png(const char* path) {
  Texture* t = HeightmapRenderer::mapTex;
  if (!t || !t->texture) return false;
  std::vector<uint8_t> bgra((size_t)t->width * t->height * 4);
  glGetTextureImage(t->texture, 0, GL_BGRA, GL_UNSIGNED_BYTE, (GLsizei)bgra.size(), bgra.data());
  DynArray<uint8_t> png;
  if (!encode_screenshot_png(bgra.data(), t->width, t->height, t->width * 4, png)) return false;
  FILE* f = fopen(path, "wb");
  if (!f) return false;
  bool ok = fwrite(png.data(), 1, (size_t)png.num, f) == (size_t)png.num;
  return fclose(f) == 0 && ok;
}


// ---- the effects scene: everything is spawned per step, as objects would

static uint32_t demo_rnd_state = 12345;
static float demo_rnd() {  // 0..1
  demo_rnd_state = demo_rnd_state * 1664525u + 1013904223u;
  return (float)(demo_rnd_state >> 8) / 16777216.0f;
}
static float demo_sym() { return demo_rnd() * 2 - 1; }

static float land_at(float x, float z) {
  int ix = ((int)floorf(x) % 256 + 256) % 256, iz = ((int)floorf(z) % 256 + 256) % 256;
  float h = HeightmapData::hmap[hmap_index(ix, iz)];
  float w = HeightmapData::water[hmap_index(ix, iz)].amount;
  return h + (w > 0 ? w : 0);
}

struct FxDemo {
  vec4f fire;
  int trail = -1;
  int step = 0;
  ColorRamp flame_ramp, smoke_ramp, spark_ramp;
  FloatRamp flame_size, smoke_size;
};

static void init_fx_demo(FxDemo& d, vec4f fire) {
  d.fire = fire;
  // Flames: yellow-white at birth, deep orange, then gone.
  d.flame_ramp.fadeInOut(v_make(1, 1, 0.8f, 0), v_make(1, 0.8f, 0.5f, 0.55f), v_make(0.9f, 0.3f, 0.1f, 0), 0.15f, 0.5f);
  d.flame_size.linear(1.0f, 0.35f);
  d.smoke_ramp.fadeInOut(v_make(1, 1, 1, 0), v_make(1, 1, 1, 0.4f), v_make(1, 1, 1, 0), 0.3f, 0.7f);
  d.smoke_size.linear(0.6f, 2.6f);
  d.spark_ramp.fadeInOut(v_make(1, 1, 1, 1), v_make(1, 0.8f, 0.5f, 1), v_make(1, 0.3f, 0.1f, 0), 0.05f, 0.4f);
}

static void step_fx_demo(FxDemo& d) {
  vec4f base = d.fire;
  for (int i = 0; i < 6; i++) {
    ParticleParams p{};
    p.pos = v_add(base, v_make(demo_sym() * 0.5f, 0.1f + demo_rnd() * 0.3f, demo_sym() * 0.5f));
    p.vel = v_make(demo_sym() * 0.2f, 1.6f + demo_rnd(), demo_sym() * 0.2f, 1.2f);
    p.acc = v_make(0, 1.5f, 0);
    p.life = 0.6f + demo_rnd() * 0.5f;
    p.delay = demo_rnd() * 0.05f;
    p.size = 0.6f + demo_rnd() * 0.35f;
    p.color = 0xFFFFFFFFu;
    int cell = (int)(demo_rnd() * 4) & 3;
    p.map_u = 256.0f + 64.0f * (float)cell, p.map_v = 0, p.map_size = 64;
    p.roll = demo_sym() * 0.3f;
    p.color_ramp = &d.flame_ramp;
    p.size_ramp = &d.flame_size;
    add_blend_particle(p);
  }
  if (d.step % 2 == 0) {
    ParticleParams p{};
    p.pos = v_add(base, v_make(demo_sym() * 0.4f, 1.6f, demo_sym() * 0.4f));
    p.vel = v_make(0.6f + demo_sym() * 0.3f, 1.4f + demo_rnd() * 0.5f, 0.2f + demo_sym() * 0.3f, 0.3f);
    p.acc = v_make(0.3f, 0.2f, 0);
    p.life = 2.5f + demo_rnd();
    p.delay = demo_rnd() * 0.05f;
    p.size = 0.8f;
    p.color = 0xFFA8A39Cu;
    int cell = (int)(demo_rnd() * 4) & 3;
    p.map_u = 64.0f * (float)cell, p.map_v = 0, p.map_size = 64;
    p.roll = demo_sym() * 3.14f;
    p.roll_scale = demo_sym();
    p.color_ramp = &d.smoke_ramp;
    p.size_ramp = &d.smoke_size;
    p.roll_ramp = &size_05_2_anim;
    add_blend_particle(p);
  }
  for (int i = 0; i < 6; i++) {
    ParticleParams p{};
    p.pos = v_add(base, v_make(demo_sym() * 0.3f, 0.4f, demo_sym() * 0.3f));
    p.vel = v_make(demo_sym() * 1.5f, 3.0f + demo_rnd() * 3.0f, demo_sym() * 1.5f, 0.4f);
    p.acc = v_make(0, -2.0f, 0);
    p.life = 0.8f + demo_rnd() * 0.8f;
    p.delay = demo_rnd() * 0.05f;
    p.size = 0.06f + demo_rnd() * 0.05f;
    p.color = 0xFFFFC070u;
    p.map_u = 448, p.map_v = 64, p.map_size = 64;  // the hard dot
    p.color_ramp = &d.spark_ramp;
    add_glow_particle(p);
  }
  // The flames' hot heart: soft glows rising through them.
  for (int i = 0; i < 2; i++) {
    ParticleParams p{};
    p.pos = v_add(base, v_make(demo_sym() * 0.3f, 0.3f, demo_sym() * 0.3f));
    p.vel = v_make(0, 1.5f + demo_rnd(), 0, 1.0f);
    p.life = 0.5f + demo_rnd() * 0.2f;
    p.delay = demo_rnd() * 0.05f;
    p.size = 0.7f + demo_rnd() * 0.3f;
    p.color = 0xFFFFA040u;
    p.map_u = 64, p.map_v = 64, p.map_size = 64;  // the soft disc
    p.color_ramp = &glow_std_fade_anim;
    add_glow_particle(p);
  }
  // The fire's light on the ground around it: one wide soft glow a step.
  if (d.step % 2 == 0) {
    ParticleParams p{};
    p.pos = v_add(base, v_make(0, 0.6f, 0));
    p.life = 0.1f;
    p.size = 2.6f;
    p.color = 0x60FF7020u;
    p.map_u = 256, p.map_v = 128, p.map_size = 128;
    add_glow_particle(p);
  }
  // A spirit circling the fire, trailing a ribbon.
  float a = (float)d.step * 0.22f;
  vec4f head = v_add(base, v_make(cosf(a) * 3.5f, 2.2f + 0.6f * sinf(a * 2.3f), sinf(a) * 3.5f));
  vec4f side = v_make(0, 0.25f, 0);
  if (d.trail < 0) {
    d.trail = add_trail_fx(head, v_make(0, 0.3f, 0), side, 0.35f, 0xFF60C0FFu);
    set_trail_tc(d.trail, 1, -1.5f, 0, 0, 0.25f);
  } else {
    add_trail_point(d.trail, head, v_make(0, 0.3f, 0), side);
  }
  // Lightning striking the ground beside the fire, again and again.
  if (d.step % 8 == 0) {
    vec4f to = v_add(base, v_make(-3.5f, 0, 2.5f));
    to = v_make(v_x(to), land_at(v_x(to), v_z(to)), v_z(to), 1);
    vec4f from = v_add(to, v_make(4, 22, 6));
    add_lightning_fx(from, to, v_make(0, -6, 0), 0.4f, 12, 1.5f, 0.5f, 0xFFD0E0FFu, 48);
  }
  d.step++;
}

int main(int argc, char** argv) {
  if (argc < 5) {
    fprintf(stderr, "usage: scene_shot <world type> <low|high> <start|above|map|fx> <out.png> [seed]\n");
    return 2;
  }
  std::string type = argv[1];
  bool high = !strcmp(argv[2], "high");
  bool map = !strcmp(argv[3], "map");
  bool above = map || !strcmp(argv[3], "above");
  bool fx = !strcmp(argv[3], "fx");
  const char* args[] = {"scene_shot", "-win", "-720", high ? "-gfx-high" : "-gfx-low", "-start", "sandbox"};
  snprintf(app_path, sizeof(app_path), "%s/", QV_SHOT_GAME_DIR);
  read_app_config(6, (char**)args);
  isFullscreen = false;
  game_rnd_seed = argc > 5 ? strtoull(argv[5], nullptr, 10) : 12345;
  if (!open_main_window() || !check_d3d_device()) {
    fprintf(stderr, "no window or GL device\n");
    return 1;
  }
  common_vb_writer.init(65536, 4);
  init_font();
  init_game_systems();
  // The sandbox's world of the asked type.
  std::string script = "function generate_world(name) { build_world(\"" + type + "\"); }";
  if (!sqbind::run_buffer(world_script.vm, script.c_str(), (int)script.size(), "scene_shot")) {
    fprintf(stderr, "can't set the world type\n");
    return 1;
  }
  world_script_funcs.generate_world.set(world_script.vm, sqbind::SqObject::root(world_script.vm), "generate_world");
  game_rnd_seed = argc > 5 ? strtoull(argv[5], nullptr, 10) : 12345;
  generate_world("game");
  vec4f start = player_start_pos;
  if (above) {
    set_camera_pos(v_make(v_x(start), 150.0f, v_z(start), 1));
    camera_pitch = -1.1f;
  } else {
    set_camera_pos(v_add(start, v_make(0, 2.5f, 0, 0)));
    camera_pitch = -0.25f;
  }
  set_game_mode(dev_mode);
  FxDemo demo;
  if (fx) {
    // The fire 10 units ahead (the camera looks along +z), on the land.
    float fx_x = v_x(start), fx_z = v_z(start) + 10.0f;
    init_fx_demo(demo, v_make(fx_x, land_at(fx_x, fx_z), fx_z, 1));
    camera_pitch = -0.15f;
  }
  // Some steps and frames, so that the fluids settle into their surfaces
  // and the temporal filters fill.
  int frames = fx ? 60 : 24;
  for (int i = 0; i < frames; i++) {
    if (fx) step_fx_demo(demo);
    update_app(0.05f);
    if (above) set_camera_pos(v_make(v_x(start), 150.0f, v_z(start), 1));
    else set_camera_pos(v_add(start, v_make(0, 2.5f, 0, 0)));
    render_d3d_frame(0.05f);
    present_d3d_frame();
  }
  bool ok = map ? save_world_map_png(argv[4]) : save_screenshot_png(argv[4]);
  close_all_systems();
  return ok ? 0 : 1;
}
