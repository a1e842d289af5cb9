// The same seed gives the same world, bit for bit: a fixed sequence of
// generator calls, erosion, then 200 world steps of land morphing and
// fluids. Saved games and replays rely on this; the recorded hash changes
// only when the world's arithmetic is meant to change.
#include <gtest/gtest.h>
#include <cstdio>
#include "tests/world/sample_world.h"
#include "render/view.h"
#include "world/hmErosion.h"

using namespace HeightmapData;

static uint64_t fnv1a(uint64_t h, const void* data, size_t n) {
  const unsigned char* p = (const unsigned char*)data;
  for (size_t i = 0; i < n; i++) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

static uint64_t world_hash() {
  uint64_t h = 14695981039346656037ull;
  h = fnv1a(h, hmap, HMAP_CELLS * sizeof(float));
  h = fnv1a(h, target_hmap, HMAP_CELLS * sizeof(float));
  h = fnv1a(h, water, HMAP_CELLS * sizeof(Water));
  h = fnv1a(h, tmpw, HMAP_CELLS * sizeof(Water));
  h = fnv1a(h, surface, HMAP_CELLS * sizeof(Surface));
  return fnv1a(h, &game_rnd_seed, sizeof(game_rnd_seed));
}

static uint64_t generate_and_run() {
  make_sample_world(20240607);
  ColorRamp ramp;
  ramp.fadeInOut(v_make(0.4f, 0.3f, 0.2f, 1), v_make(0.8f, 0.7f, 0.5f, 1), v_make(0.3f, 0.3f, 0.3f, 1),
                 0.3f, 0.3f);
  genFault(Point2(40, 200), Point2(-1, 0.5f), 6.0f, 0.3f, 8.0f, &ramp, GT_ROCK, 255, hmap);
  placeHouse(90, 150, 1, hmap, false);
  placeHouse(91, 151, 2, hmap, false);  // on the first one's marks: not built
  circle_brush(30, 30, 9.0f, 4.0f, 1.5f, hmap);
  flatten_circle(180, 180, 6.0f, 2.0f, 0.5f, 2.0f, hmap);
  ErosionParams params;
  params.Kq = 0.1f;
  params.Kd = 0.9f;
  params.reactions.push_back(make_erosion_reaction(v_make(1, 0, 0, 0), v_make(0, 0.5f, 0, 0), 0.2f));
  testing::internal::CaptureStdout();
  genDropletErosion(4000, params);
  testing::internal::GetCapturedStdout();
  // The land then morphs from the old heights to the eroded ones.
  for (int i = 0; i < HMAP_CELLS; i++) {
    float t = target_hmap[i];
    target_hmap[i] = hmap[i];
    hmap[i] = t;
  }
  cur_view_itm = Matrix44::identity();
  cur_view_itm.m[3][0] = 128.0f;
  cur_view_itm.m[3][2] = 64.0f;
  for (int step = 0; step < 200; step++) {
    updateHmap(0.05f);
    simWater(0.05f);
  }
  return world_hash();
}

TEST(Determinism, FixedSeedGivesTheRecordedWorld) {
  uint64_t first = generate_and_run();
  uint64_t second = generate_and_run();
  EXPECT_EQ(first, second);
  printf("world hash %016llx\n", (unsigned long long)first);
  // Changed once when packed colours began to decode as an exact division by
  // 255 (they were multiplied by 1/255 before).
  EXPECT_EQ(first, 0xa3ac5976e53028b8ull);
}
