// Drawing cost of the common effects on the real device (llvmpipe when
// headless), at 1280 x 720, each frame drawn and waited for:
//   particles_20k_draw_ms  20,000 particles (10,000 in each pool) in view,
//                          drawn into the effects target and blended over
//                          the scene image
//   particles_20k_build_ms the CPU's share: their 40-byte instances built
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include "bench/bench.h"
#include "bench/bench_device.h"
#include "fx/trailFx.h"
#include "render/d3d_render.h"
#include "render/renderBatch.h"
#include "render/view.h"

static Matrix44 perspective(float fov, float aspect, float zn, float zf) {
  Matrix44 m;
  memset(&m, 0, sizeof(m));
  float ys = 1.0f / tanf(fov * 0.5f);
  m.m[0][0] = ys / aspect;
  m.m[1][1] = ys;
  m.m[2][2] = zf / (zf - zn);
  m.m[2][3] = 1.0f;
  m.m[3][2] = -zn * zf / (zf - zn);
  return m;
}

int main() {
  // A private application folder holding the shaders and the atlases.
  BenchDevice dev;
  if (!make_bench_app_folder(dev)) return 1;
  bool linked = link_into_bench_app(dev, QV_BENCH_SOURCE_DIR "/data/shaders", "shaders");
  for (const char* t : {"blendfx.dds", "glowfx.dds", "lightning.dds"})
    linked = linked && link_into_bench_app(dev, std::string(QV_BENCH_GAME_DIR) + "/" + t, t);
  if (!linked) {
    fprintf(stderr, "bench_fx_draw: can't link the shaders and atlases (build the fx_textures target)\n");
    return 1;
  }
  if (!open_bench_device(dev)) return 1;

  // The scene image and the effects target(s), as the scene layer makes them.
  Texture* scene = create_screen_render_texture();
  Texture* a = create_screen_render_texture();
  Texture* b = create_screen_render_texture();
  Texture* fp = check_rt_blending(8) ? create_render_texture(0, 0, 8) : nullptr;
  Matrix44 vp;
  fx_render_targets = {&fp, &a, &b, &scene, &vp};
  init_common_fx();

  // A camera 30 units south of the particles' block, looking north at it.
  cur_view_itm = Matrix44::identity();
  cur_view_itm.setRow(3, v_make(128, 12, 98, 1));
  cur_view_tm = mat_inverse_rigid(cur_view_itm);
  vp = mat_mul(cur_view_tm, perspective(1.2f, 1280.0f / 720.0f, 0.25f, 512.0f));
  set_vs_consts(0, &vp.m[0][0], 4);
  set_vs_consts(4, &cur_view_itm.m[0][0], 4);

  // 20,000 particles in a block 40 x 20 x 20 in front of it, with ramps as
  // spells use them.
  ParticleParams p{};
  p.life = 1e6f;
  p.color = 0xFFFFC080u;
  p.map_size = 64;
  p.color_ramp = &glow_std_fade_anim;
  p.size_ramp = &size_05_2_anim;
  for (int i = 0; i < 20000; i++) {
    p.pos = v_make(108.0f + (float)(i % 40), 2.0f + (float)(i / 40 % 20), 118.0f + (float)(i / 800));
    p.vel = v_make(0.2f, 0.5f, 0, 0.5f);
    p.size = 0.3f + 0.01f * (float)(i % 13);
    p.roll = (float)i;
    p.map_u = (float)(i % 4) * 64.0f;
    if (i & 1)
      add_glow_particle(p);
    else
      add_blend_particle(p);
  }
  update_common_fx(FX_STEP);

  set_render_target(scene, 0, true);
  double frame = bench_seconds_per_call([&] {
    set_render_target(scene, 0, true);
    clear_view(0xFF406080u);
    render_common_fx(0.025f, 0.5f);
    flush_gpu();
  });
  bench_print("particles_20k_draw_ms", frame * 1000.0, "ms");
  static ParticleInstance out[10000];
  vec4f camera = cur_view_itm.row(3);
  double build = bench_seconds_per_call([&] {
    build_particle_instances(blend_particles, 0.025f, 0.5f, camera, out, 10000);
    build_particle_instances(glow_particles, 0.025f, 0.5f, camera, out, 10000);
  });
  bench_print("particles_20k_build_ms", build * 1000.0, "ms");

  close_common_fx();
  for (Texture* t : {scene, a, b, fp})
    if (t) release_texture(t);
  fx_render_targets = {};
  close_bench_device(dev);
  return 0;
}
