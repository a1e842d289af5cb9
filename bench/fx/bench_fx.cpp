// Per-step cost of the common effects: 20,000 live particles (half in each
// pool, moving with drag and gravity), and 1,000 trails of 16 points each.
#include "bench/bench.h"
#include "fx/trailFx.h"

static void fill_particles(int count) {
  reset_common_fx();
  ParticleParams p{};
  p.acc = v_make(0, -9.8f, 0);
  p.life = 1e6f;  // nobody expires while measured
  p.size = 0.5f;
  p.color = 0xFFFFFFFFu;
  p.map_size = 32;
  for (int i = 0; i < count; i++) {
    p.pos = v_make((float)(i % 256), 10, (float)(i / 256));
    p.vel = v_make(0.5f, 3, -0.25f, 0.8f);
    p.delay = (float)(i % 7) * 0.01f;
    if (i & 1)
      add_glow_particle(p);
    else
      add_blend_particle(p);
  }
}

static void fill_trails(int count) {
  reset_common_fx();
  for (int t = 0; t < count; t++) {
    float x = (float)(t % 256) + 0.5f, z = (float)(t / 4);
    int idx = add_trail_fx(v_make(x, 5, z), v_make(0, 0.2f, 0), v_make(0, 0.3f, 0), 0.5f, 0xFFFFC080u);
    for (int k = 1; k < TRAIL_POINTS; k++) add_trail_point(idx, v_make(x + 0.4f * (float)k, 5, z), v_make(0, 0.2f, 0), v_make(0, 0.3f, 0));
  }
}

int main() {
  fill_particles(20000);
  double per = bench_seconds_per_call([] { update_common_fx(FX_STEP); });
  bench_print("particles_20k_update_ms", per * 1000, "ms");

  fill_trails(1000);
  // Each step lays a new head point on every trail, as moving objects do.
  float x = 0;
  per = bench_seconds_per_call([&] {
    x += 0.1f;
    for (int t = 0; t < 1000; t++) add_trail_point(t, v_make((float)(t % 256) + x, 5, (float)(t / 4)), v_make(0, 0.2f, 0), v_make(0, 0.3f, 0));
    update_common_fx(FX_STEP);
  });
  bench_print("trails_1k_update_ms", per * 1000, "ms");
  reset_common_fx();
  return 0;
}
