// The common effects through the frame sequence on the test device: a
// particle lights the pixels where the camera sees it and no others, on both
// effects paths (one floating-point target, or two 8-bit targets).
#include <gtest/gtest.h>
#include <cstdlib>
#include "base/config.h"
#include "fx/trailFx.h"
#include "game/frame_sequence.h"
#include "render/view.h"
#include "scene/postfx.h"
#include "scene/sky.h"
#include "tests/render/gl_fixture.h"
#include "tests/scene/scene_fixture.h"

namespace {

const vec4f CAMERA = v_make(128, 20, 128, 1);

struct PixelPos {
  int x, y;
};

// Where the scene's camera puts a world point, in back-buffer pixels (row 0 at the top).
PixelPos project(vec4f p) {
  vec4f c = mat_transform(v_make(v_x(p), v_y(p), v_z(p), 1), cur_glob_tm);
  float nx = v_x(c) / v_w(c), ny = v_y(c) / v_w(c);
  return {(int)((nx * 0.5f + 0.5f) * TEST_WD), (int)((0.5f - ny * 0.5f) * TEST_HT)};
}

ParticleParams still_particle(vec4f pos, float size, D3dColor color, float map_u, float map_v) {
  ParticleParams p{};
  p.pos = pos;
  p.life = 10;
  p.size = size;
  p.color = color;
  p.map_u = map_u, p.map_v = map_v, p.map_size = 64;
  return p;
}

class SceneFx : public testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    clay_world_scene(GetParam());
    saved_fp = scene_targets.fp_fx;
    static bool fx_ready = false;
    if (!fx_ready) {
      init_common_fx();
      fx_ready = true;
    }
    reset_common_fx();
    place_camera(CAMERA, -1.5f);
  }
  void TearDown() override {
    reset_common_fx();
    scene_targets.fp_fx = saved_fp;
  }
  // Two frames, so that the shadow filtering has settled.
  void frames() {
    draw_scene_frame(0.05f);
    draw_scene_frame(0.05f);
  }
  void use_fp_target(bool on) { scene_targets.fp_fx = on ? saved_fp : nullptr; }
  Texture* saved_fp = nullptr;
};

TEST_P(SceneFx, GlowParticleLightsItsPlaceOnEitherSideOfTheSeam) {
  ASSERT_NE(scene_targets.fp_fx, nullptr) << "llvmpipe blends into half floats";
  frames();
  const vec4f at = v_make(134, 1, 131, 1);
  PixelPos p = project(at);
  PixelPos mirror = {TEST_WD - 1 - p.x, TEST_HT - 1 - p.y};
  ASSERT_GT(p.x, TEST_WD / 2 + 10);  // right of the middle: the camera's right is +x
  Rgb ground = back_pixel(p.x, p.y), ground_mirror = back_pixel(mirror.x, mirror.y);
  struct Case {
    float dx;  // the particle's x moved by whole repeats of the world
    bool fp;
    bool below_ground;
  } cases[] = {{0, true, false}, {-256, true, false}, {512, true, false}, {0, false, false},
               {-256, false, false}, {0, true, true}, {0, false, true}};
  for (const Case& c : cases) {
    reset_common_fx();
    use_fp_target(c.fp);
    vec4f pos = v_add(at, v_make(c.dx, c.below_ground ? -4.0f : 0.0f, 0));
    add_glow_particle(still_particle(pos, 1.0f, D3dColor(0xFF30FF30u), 64, 64));  // the soft disc
    frames();
    Rgb lit = back_pixel(p.x, p.y), other = back_pixel(mirror.x, mirror.y);
    SCOPED_TRACE(testing::Message() << "dx " << c.dx << " fp " << c.fp << " below " << c.below_ground);
    if (c.below_ground) {
      EXPECT_NEAR(lit.g, ground.g, 3) << "hidden by the land";
    } else {
      EXPECT_GT(lit.g, ground.g + 60);
      EXPECT_LT(lit.r, ground.r + 40);  // green light: red barely moves
      // The disc is brightest at its centre: the particle's own pixel.
      PixelPos best = p;
      int best_g = -1;
      for (int y = p.y - 8; y <= p.y + 8; y++)
        for (int x = p.x - 8; x <= p.x + 8; x++)
          if (back_pixel(x, y).g > best_g) best_g = back_pixel(x, y).g, best = {x, y};
      EXPECT_LE(abs(best.x - p.x), 2);
      EXPECT_LE(abs(best.y - p.y), 2);
    }
    EXPECT_NEAR(other.r, ground_mirror.r, 3);
    EXPECT_NEAR(other.g, ground_mirror.g, 3);
    EXPECT_NEAR(other.b, ground_mirror.b, 3);
  }
}

// A pile of blended particles sums its colours and covers past 1: both
// paths must keep those sums (the two-target path as far as 8), so the pile
// shows its own colour, not white.
TEST_P(SceneFx, PileOfSmokeShowsItsColourOnBothPaths) {
  const vec4f at = v_make(128, 1, 128, 1);
  Rgb seen[2];
  for (int fp = 0; fp < 2; fp++) {
    reset_common_fx();
    use_fp_target(fp == 1);
    for (int i = 0; i < 6; i++) add_blend_particle(still_particle(at, 3.0f, D3dColor(0xFF6080A0u), 128, 0));  // a smoke puff
    frames();
    PixelPos p = project(at);
    seen[fp] = back_pixel(p.x, p.y);
  }
  for (const Rgb& c : seen) {
    EXPECT_LT(c.r, 170);
    EXPECT_GT(c.b, c.r + 15);  // the particles' blue, not the clay's red
  }
  EXPECT_NEAR(seen[0].r, seen[1].r, 10);
  EXPECT_NEAR(seen[0].g, seen[1].g, 10);
  EXPECT_NEAR(seen[0].b, seen[1].b, 10);
}

// Effects far apart on screen are cleared and blended only around each:
// what lies between them shows the plain scene, even where the last frame
// left an effect in the effects target; a trail across the screen lights
// its whole length, not only the places of its points.
TEST_P(SceneFx, ScatteredEffectsLightTheirOwnPlacesOnly) {
  frames();
  const vec4f left = v_make(119, 1, 131, 1), mid = v_make(128, 1, 131, 1), right = v_make(137, 1, 131, 1);
  PixelPos pl = project(left), pm = project(mid), pr = project(right);
  ASSERT_GT(pm.x - pl.x, TEST_WD / 5);
  ASSERT_GT(pr.x - pm.x, TEST_WD / 5);
  Rgb ground_l = back_pixel(pl.x, pl.y), ground_m = back_pixel(pm.x, pm.y), ground_r = back_pixel(pr.x, pr.y);
  const D3dColor green(0xFF30FF30u);
  for (int fp = 0; fp < 2; fp++) {
    SCOPED_TRACE(testing::Message() << "fp " << fp);
    use_fp_target(fp == 1);
    reset_common_fx();
    add_glow_particle(still_particle(mid, 1.0f, green, 64, 64));
    frames();
    EXPECT_GT(back_pixel(pm.x, pm.y).g, ground_m.g + 60);
    reset_common_fx();
    add_glow_particle(still_particle(left, 1.0f, green, 64, 64));
    add_glow_particle(still_particle(right, 1.0f, green, 64, 64));
    frames();
    EXPECT_GT(back_pixel(pl.x, pl.y).g, ground_l.g + 60);
    EXPECT_GT(back_pixel(pr.x, pr.y).g, ground_r.g + 60);
    Rgb between = back_pixel(pm.x, pm.y);
    EXPECT_NEAR(between.r, ground_m.r, 3);
    EXPECT_NEAR(between.g, ground_m.g, 3);
    EXPECT_NEAR(between.b, ground_m.b, 3);
    // A trail whose lit middle segment (its end points fade out) reaches
    // from just right of the left place to just left of the right one: two
    // long triangles with no corner near the middle.
    reset_common_fx();
    const vec4f side = v_make(0, 0, 0.5f, 0);
    int t = add_trail_fx(left, v_zero(), side, 0, 0xFFFFFFFFu);
    ASSERT_GE(t, 0);
    add_trail_point(t, v_add(left, v_make(0.5f, 0, 0, 0)), v_zero(), side);
    add_trail_point(t, v_sub(right, v_make(0.5f, 0, 0, 0)), v_zero(), side);
    add_trail_point(t, right, v_zero(), side);
    frames();
    Rgb lit = back_pixel(pm.x, pm.y);
    EXPECT_GT(lit.r + lit.g + lit.b, ground_m.r + ground_m.g + ground_m.b + 60);
  }
}

INSTANTIATE_TEST_SUITE_P(Qualities, SceneFx, testing::Values(1, 0),
                         [](const testing::TestParamInfo<int>& i) { return i.param ? "high" : "low"; });

}  // namespace
