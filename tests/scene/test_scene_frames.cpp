// Whole frames through the frame sequence on the test device, read back as
// pixels: land, water, sky, the stencil marks, the targets each quality
// uses, the jitter and the world's random sequence.
#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <cmath>
#include <cstdlib>
#include <vector>
#include "base/config.h"
#include "game/camera.h"
#include "game/frame_sequence.h"
#include "render/d3d_render.h"
#include "scene/hmRender.h"
#include "scene/postfx.h"
#include "scene/sky.h"
#include "tests/render/gl_fixture.h"
#include "tests/scene/scene_fixture.h"
#include "world/heightmap.h"
#include "world/noise.h"

using namespace HeightmapData;

class SceneFrame : public testing::TestWithParam<int> {
 protected:
  void SetUp() override { clay_world_scene(GetParam()); }
  bool high() const { return GetParam() == 1; }
};

TEST_P(SceneFrame, FlatDryWorldLitFromAboveHasOneColour) {
  place_camera(v_make(128, 20, 128, 1), -1.5f);
  settle_scene();
  Rgb first = back_pixel(0, 0);
  int spread = 0;
  for (int y = 0; y < TEST_HT; y += 7)
    for (int x = 0; x < TEST_WD; x += 7) {
      Rgb p = back_pixel(x, y);
      spread = std::max({spread, abs(p.r - first.r), abs(p.g - first.g), abs(p.b - first.b)});
    }
  EXPECT_LE(spread, 3);
  // The ground's own hue, lit: red over green over blue.
  EXPECT_GT(first.r, first.g);
  EXPECT_GT(first.g, first.b);
  EXPECT_GT(first.r, 60);
}

TEST_P(SceneFrame, WaterOnlyWhereWetClearInTheShallowsBlueInTheDeep) {
  struct Case {
    float depth;
    bool wet_high, wet_low;
    bool blue;  // the water's colour outweighs the ground's
  };
  const Case cases[] = {{0.05f, true, false, false}, {0.5f, true, true, false}, {4.0f, true, true, true}};
  for (const Case& c : cases) {
    flat_world(0, CLAY);
    for (int z = 100; z < 156; z++)
      for (int x = 100; x < 156; x++) water[hmap_index(x, z)].amount = c.depth;
    // The sun aside, so that the view straight down sees no highlight.
    set_sun_dir(false, v_norm3(v_make(0, 1, 1, 0)));
    place_camera(v_make(128, 12, 128, 1), -1.5f);
    settle_scene();
    bool wet = high() ? c.wet_high : c.wet_low;
    EXPECT_EQ(hm_frame_counts.water_quads > 0, wet) << c.depth;
    Rgb mid = back_pixel(TEST_WD / 2, TEST_HT / 2);
    if (!wet || !c.blue) {
      // Dry, or shallow enough to show the ground: still the ground's hue.
      EXPECT_GT(mid.r, mid.b) << c.depth;
    } else {
      EXPECT_GT(mid.b, mid.r + 20) << c.depth;
    }
  }
}

// The same water seen in the land disc and, farther out, in the horizon
// ring (high quality) looks alike: the ground shows through the shallows
// and the deep water is blue, on both sides of the disc's rim.
TEST_P(SceneFrame, FarWaterLooksLikeNearWater) {
  struct Case {
    float depth, distance;
    bool blue;
  };
  const Case cases[] = {{0.5f, 60.0f, false}, {0.5f, 175.0f, false}, {4.0f, 60.0f, true}, {4.0f, 175.0f, true}};
  set_sun_dir(false, v_norm3(v_make(0, 1, 1, 0)));
  for (const Case& c : cases) {
    if (!high() && c.distance > 130) continue;  // no ring in low quality
    flat_world(0, CLAY);
    for (int i = 0; i < HMAP_CELLS; i++) water[i].amount = c.depth;
    // Down at the point the given distance ahead, steeply enough that the
    // water reflects little of the sky.
    const float height = 80.0f;
    place_camera(v_make(128, height, 128, 1), -atanf(height / c.distance));
    settle_scene();
    Rgb mid = back_pixel(TEST_WD / 2, TEST_HT / 2);
    if (c.blue)
      EXPECT_GT(mid.b, mid.r + 20) << c.depth << " at " << c.distance;
    else
      EXPECT_GT(mid.r, mid.b) << c.depth << " at " << c.distance;
  }
}

// Far land behind a ring-shaped ridge around the camera is left out of the
// mesh, and the picture stays the same to the last bit: from just above
// the valley floor (the ridge hides most of the far land, but peaks beyond
// it show over it) and from higher up (the far land shows over the ridge).
// Houses on the ridge and beyond leave holes in the land (the test draws
// no buildings), through which the land behind shows.
TEST_P(SceneFrame, LandHiddenBehindNearerLandIsLeftOutUnseen) {
  for (int z = 0; z < 256; z++)
    for (int x = 0; x < 256; x++) {
      float dx = (float)x - 128, dz = (float)z - 128, d = sqrtf(dx * dx + dz * dz);
      float ridge = (d - 30) / 4;
      float h = 14 * expf(-ridge * ridge) + 2 + 2 * sinf(x * 0.3f) * cosf(z * 0.25f);
      // Peaks beyond the ridge every eighth of the circle.
      float peak_dx = (float)(((x + 16) & 31) - 16), peak_dz = (float)(((z + 16) & 31) - 16);
      if (d > 80) h += 40 * expf(-(peak_dx * peak_dx + peak_dz * peak_dz) / 20);
      hmap[hmap_index(x, z)] = target_hmap[hmap_index(x, z)] = h;
    }
  for (int k = 0; k < 16; k++) {
    float a = k * 0.7854f, d = k < 8 ? 24.0f : 45.0f;
    int x = (int)lroundf(128 + d * cosf(a)), z = (int)lroundf(128 + d * sinf(a));
    surface[hmap_index(x, z)].info = info_with_ground(0, GT_HOUSE);
  }
  mark_hm_dirty();
  use_shadows_taa = false;  // each frame on its own, so that two can be compared
  auto grab = [] {
    std::vector<uint8_t> px(TEST_WD * TEST_HT * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, TEST_WD, TEST_HT, GL_BGRA, GL_UNSIGNED_BYTE, px.data());
    return px;
  };
  struct Case {
    float height, pitch;
    bool mostly_hidden;
  };
  const Case cases[] = {{4.5f, -0.05f, true}, {40.0f, -0.35f, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    place_camera(v_make(128.3f, c.height, 127.8f, 1), c.pitch);
    hm_horizon_cull = false;
    settle_scene();
    int all = hm_frame_counts.land_triangles;
    std::vector<uint8_t> whole = grab();
    hm_horizon_cull = true;
    settle_scene();
    int kept = hm_frame_counts.land_triangles;
    EXPECT_TRUE(grab() == whole);
    if (c.mostly_hidden) {
      EXPECT_LT(kept, all / 2);
    } else {
      EXPECT_LE(kept, all);
      EXPECT_GT(kept, all / 2);
    }
  }
  use_shadows_taa = true;
}

// Where the near block's patches meet the far land (its outermost ring is
// the far land's), bumpy land leaves no pixel unmarked: looking down
// steeply enough that the view's top edge meets the land well inside the
// disc, with that meeting line (32 cells out) ahead and to both sides,
// every pixel is land.
TEST_P(SceneFrame, NearBlockMeetsTheFarLandWithoutGaps) {
  for (int z = 0; z < 256; z++)
    for (int x = 0; x < 256; x++)
      hmap[hmap_index(x, z)] = target_hmap[hmap_index(x, z)] = 3 * sinf(x * 0.7f) * cosf(z * 0.9f) + 0.37f * (x % 3);
  mark_hm_dirty();
  for (float height : {12.0f, 25.0f}) {
    place_camera(v_make(128.3f, height, 127.8f, 1), -0.9f);
    update_fluid_surfaces(0.05f);
    render_scene(0.05f);
    set_render_target(scene_targets.scene_image, 0, true);
    std::vector<uint8_t> stencil(TEST_WD * TEST_HT);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, TEST_WD, TEST_HT, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, stencil.data());
    finish_frame();
    int unmarked = 0;
    for (uint8_t s : stencil) unmarked += (s & 1) == 0;
    EXPECT_EQ(unmarked, 0) << height;
  }
}

TEST_P(SceneFrame, StencilMarksLandAndHorizonRing) {
  place_camera(v_make(128, 30, 128, 1), 0.0f);
  update_fluid_surfaces(0.05f);
  render_scene(0.05f);
  set_render_target(scene_targets.scene_image, 0, true);
  EXPECT_EQ(scene_stencil(TEST_WD / 2, 2), 0);                 // sky
  EXPECT_EQ(scene_stencil(TEST_WD / 2, TEST_HT - 2) & 1, 1);   // land
  int ring = 0;
  for (int y = 0; y < TEST_HT; y++) ring += scene_stencil(TEST_WD / 2, y) == 2;
  if (high())
    EXPECT_GT(ring, 0) << "the ring beyond the land disc";
  else
    EXPECT_EQ(ring, 0) << "no ring in low quality";
  finish_frame();
}

TEST_P(SceneFrame, SkyShowsItsTimeOfDayAndTheSunDisc) {
  struct Case {
    vec4f sun;
    const char* name;
  };
  place_camera(v_make(128, 30, 128, 1), 0.6f);
  // Day: a blue sky; sunset: a warm horizon; night: dark.
  set_sun_dir(false, v_norm3(v_make(0, 1, -1, 0)));
  settle_scene(1);
  Rgb day = back_pixel(TEST_WD / 2, 4);
  EXPECT_GT(day.b, day.r + 30);
  set_sun_dir(false, v_norm3(v_make(0, 0.02f, 1, 0)));
  place_camera(v_make(128, 30, 128, 1), 0.25f);
  settle_scene(1);
  Rgb horizon = back_pixel(TEST_WD / 4, TEST_HT / 2 + 8);
  EXPECT_GT(horizon.r, horizon.b);
  set_sky_name("night");
  settle_scene(1);
  Rgb night = back_pixel(TEST_WD / 2, 4);
  EXPECT_LT(std::max({night.r, night.g, night.b}), 40);
  // Stars over the night sky (looking up): points far brighter than the
  // pixel beside them, which the smooth day sky never has.
  auto count_stars = [] {
    int stars = 0;
    for (int y = 0; y < TEST_HT; y++)
      for (int x = 1; x < TEST_WD; x++) {
        Rgb p = back_pixel(x, y), q = back_pixel(x - 1, y);
        stars += p.r + p.g + p.b > q.r + q.g + q.b + 90;
      }
    return stars;
  };
  place_camera(v_make(128, 30, 128, 1), 1.4f);
  settle_scene(1);
  EXPECT_GT(count_stars(), 0);
  set_sky_name("normal");
  set_sun_dir(false, v_norm3(v_make(0, 0.5f, 1, 0)));
  settle_scene(1);
  EXPECT_EQ(count_stars(), 0);
  // Looking at the sun: its disc outshines the sky beside it.
  vec4f s = v_norm3(v_make(0, 0.5f, 1, 0));
  set_sun_dir(false, s);
  place_camera(v_make(128, 30, 128, 1), atan2f(0.5f, 1.0f));
  settle_scene(1);
  Rgb disc = back_pixel(TEST_WD / 2, TEST_HT / 2), beside = back_pixel(4, 4);
  EXPECT_GT(disc.r + disc.g + disc.b, beside.r + beside.g + beside.b + 120);
}

// The sun's tight glow is added over a patch of the sky around it (and the
// fog below it); wherever the sun stands, the sky around it fades without a
// step, which a patch cut short would show. The sun sits ahead of the
// camera: high, near the zenith (the patch goes round it), across the
// dome's seam at -x and +x, and on the horizon with the fog below it in
// view (in low quality the land disc ends far enough down to show it).
TEST_P(SceneFrame, SunGlowFadesWithoutSteps) {
  struct Case {
    float yaw, pitch;
    const char* sky;
  };
  const Case cases[] = {{0.0f, 0.5f, "normal"},   {0.3f, 1.45f, "normal"}, {1.5708f, 0.3f, "normal"},
                        {-1.5708f, 0.3f, "normal"}, {3.1416f, 0.03f, "sunset"}};
  for (const Case& c : cases) {
    set_sky_name(c.sky);
    place_camera(v_make(128, 30, 128, 1), c.pitch);
    camera_yaw = c.yaw;
    cur_view_itm = camera_matrix(0);
    vec4f ahead = cur_view_itm.row(2);
    set_sun_dir(false, ahead);
    settle_scene(1);
    SCOPED_TRACE(testing::Message() << "yaw " << c.yaw << " pitch " << c.pitch);
    // Sky where the land cannot be: above the low quality's land disc,
    // whose edge is 13 degrees down from here; above the horizon in high
    // quality, whose ring reaches further.
    float lowest = high() ? 0.0f : -0.2f;
    float tan_half = tanf(CAMERA_FOV * 0.5f), aspect = (float)TEST_WD / TEST_HT;
    auto sky_at = [&](int x, int y) {
      float sx = (2.0f * (x + 0.5f) / TEST_WD - 1.0f) * tan_half * aspect;
      float sy = (1.0f - 2.0f * (y + 0.5f) / TEST_HT) * tan_half;
      vec4f side = v_add(v_mul(cur_view_itm.row(0), v_splat(sx)), v_mul(cur_view_itm.row(1), v_splat(sy)));
      vec4f d = v_norm3(v_add(ahead, side));
      return v_y(d) > lowest;
    };
    int steepest = 0, compared = 0;
    for (int y = 1; y < TEST_HT; y++)
      for (int x = 1; x < TEST_WD; x++) {
        // The disc's edge is sharp: the sun is at the centre.
        int dx = x - TEST_WD / 2, dy = y - TEST_HT / 2;
        if (dx * dx + dy * dy < 12 * 12 || !sky_at(x, y) || !sky_at(x - 1, y - 1)) continue;
        Rgb p = back_pixel(x, y);
        for (Rgb q : {back_pixel(x - 1, y), back_pixel(x, y - 1)}) {
          steepest = std::max({steepest, abs(p.r - q.r), abs(p.g - q.g), abs(p.b - q.b)});
          compared++;
        }
      }
    EXPECT_GT(compared, TEST_WD * TEST_HT / 2) << "mostly sky in view";
    // The sunset's own steepest step, at the horizon's blend into the fog,
    // is 9-10 levels at this size; a patch cut short steps by 100 or more.
    EXPECT_LE(steepest, 12);
  }
  set_sky_name("normal");
}

// Away from the sun the sky takes a shader without the sun's glow and
// disc, which are exactly zero there: the frame must be the same to the
// bit as with the full shader everywhere. Views with the line between the
// two parts across the screen, the sun behind, low, above and below the
// horizon, and a rolled camera; the night sky draws its starry variants.
TEST_P(SceneFrame, SkyAwayFromTheSunIsTheSameWithoutItsTerms) {
  struct Case {
    float yaw, pitch, roll;
    vec4f sun;
    const char* sky;
  };
  const Case cases[] = {
      {0.0f, 1.2f, 0.0f, v_make(0, 0.58f, -1, 0), "normal"},     // looking up, the sun behind: glow at the top
      {0.0f, 0.2f, 0.5f, v_make(1, 0.15f, 0.1f, 0), "normal"},   // the sun low at the right, rolled
      {-0.8f, 0.4f, 0.0f, v_make(1, 0.3f, 0, 0), "normal"},      // the sun far to the right
      {0.0f, 0.1f, 0.0f, v_make(0, 0.6f, -1, 0), "normal"},      // the sun behind
      {0.0f, -0.2f, 0.0f, v_make(0.3f, 0.05f, 1, 0), "sunset"},  // low ahead, looking down
      {2.0f, 0.6f, 0.0f, v_make(0.2f, -0.3f, 1, 0), "night"},    // below the horizon, stars
  };
  use_shadows_taa = false;  // each frame on its own, so that two can be compared
  int split = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "yaw " << c.yaw << " pitch " << c.pitch << " sky " << c.sky);
    set_sky_name(c.sky);
    set_sun_dir(false, v_norm3(c.sun));
    place_camera(v_make(128, 30, 128, 1), c.pitch);
    camera_yaw = c.yaw;
    camera_roll = prev_camera_roll = c.roll;
    settle_scene(1);
    std::vector<uint8_t> frames[2];
    for (int on = 0; on < 2; on++) {
      sky_split_by_sun = on == 1;
      draw_scene_frame(0);
      frames[on].resize(TEST_WD * TEST_HT * 4);
      glReadPixels(0, 0, TEST_WD, TEST_HT, GL_BGRA, GL_UNSIGNED_BYTE, frames[on].data());
    }
    EXPECT_TRUE(frames[0] == frames[1]);
    split += sky_sunless_pixels > 0 && sky_sunless_pixels < TEST_WD * TEST_HT;
  }
  EXPECT_GE(split, 3) << "most views have both parts";
  sky_split_by_sun = true;
  use_shadows_taa = true;
  camera_roll = prev_camera_roll = 0;
  set_sky_name("normal");
}

// Without post effects the back buffer shows the finished scene image
// unchanged, or mixed towards the frame's tint when the tint has weight.
TEST_P(SceneFrame, BackBufferShowsTheSceneImageOrItsTint) {
  place_camera(v_make(128, 20, 128, 1), -0.3f);  // land below, sky above
  const int at[3][2] = {{5, 5}, {TEST_WD / 2, TEST_HT / 2}, {TEST_WD - 3, TEST_HT - 3}};
  auto shown_image = [&] { return high() ? scene_targets.prev_scene_image : scene_targets.scene_image; };
  auto rgb = [](uint32_t p) { return Rgb{(int)((p >> 16) & 255), (int)((p >> 8) & 255), (int)(p & 255)}; };
  prev_frame_color = cur_frame_color = v_zero();
  draw_scene_frame(0.02f);
  for (const auto& p : at) {
    Rgb img = rgb(texture_pixel(shown_image(), p[0], p[1])), back = back_pixel(p[0], p[1]);
    SCOPED_TRACE(testing::Message() << "at " << p[0] << ", " << p[1]);
    EXPECT_EQ(back.r, img.r);
    EXPECT_EQ(back.g, img.g);
    EXPECT_EQ(back.b, img.b);
  }
  prev_frame_color = cur_frame_color = v_make(1, 0, 0, 0.5f);
  draw_scene_frame(0.02f);
  for (const auto& p : at) {
    Rgb img = rgb(texture_pixel(shown_image(), p[0], p[1])), back = back_pixel(p[0], p[1]);
    SCOPED_TRACE(testing::Message() << "tinted at " << p[0] << ", " << p[1]);
    EXPECT_NEAR(back.r, (img.r + 255) / 2, 2);
    EXPECT_NEAR(back.g, img.g / 2, 2);
    EXPECT_NEAR(back.b, img.b / 2, 2);
  }
  prev_frame_color = cur_frame_color = v_zero();
}

INSTANTIATE_TEST_SUITE_P(Qualities, SceneFrame, testing::Values(1, 0),
                         [](const testing::TestParamInfo<int>& i) { return i.param ? "high" : "low"; });

TEST(FrameTargets, LowQualityLeavesSceneTextureAndTargetsABDAlone) {
  scene_init(0);
  flat_world(0, CLAY);
  EXPECT_EQ(scene_targets.scene_tex, nullptr);
  const uint32_t marker = 0xFF123456;
  for (int i : {FX_A, FX_B, FX_D}) {
    set_render_target(scene_targets.fx[i], 0, false);
    clear_view_color(marker);
  }
  place_camera(v_make(128, 20, 128, 1), -0.5f);
  for (int f = 0; f < 3; f++) draw_scene_frame(0.02f);
  for (int i : {FX_A, FX_B, FX_D}) {
    EXPECT_EQ(texture_pixel(scene_targets.fx[i], 5, 5), marker) << i;
    EXPECT_EQ(texture_pixel(scene_targets.fx[i], TEST_WD - 3, TEST_HT - 3), marker) << i;
  }
  for (int k = 0; k < frame_pass_log.count; k++) EXPECT_EQ(frame_pass_log.targets[k], scene_targets.scene_image);
}

TEST(FrameTargets, JitterOnlyWithAntialiasingAndSixtyFourFramesPerRound) {
  scene_init(1);
  flat_world(0, CLAY);
  place_camera(v_make(128, 20, 128, 1), -0.5f);
  use_ppaa = false;
  int counter = taa_frame_counter;
  for (int f = 0; f < 3; f++) draw_scene_frame(0.02f);
  EXPECT_EQ(taa_frame_counter, counter);
  EXPECT_EQ(taa_jitter_weight, 0.0f);
  use_ppaa = true;
  taa_radius = 1.0f;
  std::vector<float> weights;
  for (int f = 0; f < 65; f++) {
    draw_scene_frame(0.02f);
    weights.push_back(taa_jitter_weight);
    EXPECT_GT(taa_jitter_weight, 0.0f);
    EXPECT_LE(taa_jitter_weight, 1.0f);
  }
  EXPECT_EQ(taa_frame_counter, (counter + 65) % 64);
  EXPECT_EQ(weights[64], weights[0]) << "the 65th frame reuses the first point";
  EXPECT_NE(weights[1], weights[0]);
  use_ppaa = false;
}

// With antialiasing on a still view, each frame's jittered picture is blended
// into the history: a pixel on the land's edge against the sky moves a little
// from one frame to the next instead of jumping between land and sky (the
// filter must find the scene's depth to reproject the history at all).
TEST(FrameTargets, AntialiasingBlendsJitteredFramesOnAStillView) {
  clay_world_scene(1);
  use_ppaa = true;
  taa_radius = 1.0f;
  place_camera(v_make(128, 20, 128, 1), -0.1f);
  auto grab = [] {
    std::vector<uint8_t> px(TEST_WD * TEST_HT * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, TEST_WD, TEST_HT, GL_BGRA, GL_UNSIGNED_BYTE, px.data());
    return px;
  };
  for (int f = 0; f < 12; f++) draw_scene_frame(0.02f);
  std::vector<uint8_t> before = grab();
  // The view holds both land and sky, far apart in colour.
  int contrast = 0;
  for (int y = 0; y < TEST_HT; y++) contrast = std::max(contrast, abs(before[y * TEST_WD * 4] - before[0]));
  EXPECT_GT(contrast, 60);
  int largest_step = 0;
  for (int f = 0; f < 6; f++) {
    draw_scene_frame(0.02f);
    std::vector<uint8_t> now = grab();
    for (size_t i = 0; i < now.size(); i++) largest_step = std::max(largest_step, abs(now[i] - before[i]));
    before = now;
  }
  EXPECT_LE(largest_step, contrast / 4);
  use_ppaa = false;
}

// The world's random sequence does not depend on how many frames are drawn
// between its steps: the frame's own random numbers come from the render
// generator.
TEST(FrameTargets, DrawingFramesLeavesTheWorldSequenceAlone) {
  scene_init(1);
  use_ppaa = true;
  use_shadows_taa = true;
  auto run = [](int frames_per_step) {
    flat_world(0, CLAY);
    for (int z = 90; z < 110; z++)
      for (int x = 90; x < 110; x++) water[hmap_index(x, z)].amount = 1.0f;
    game_rnd_seed = 4242;
    init_hm_render();
    place_camera(v_make(100, 15, 100, 1), -0.6f);
    for (int step = 0; step < 41; step++) {
      simWater(0.05f);
      update_fluid_surfaces(0.05f);
      for (int f = 0; f < (step == 20 ? frames_per_step : 1); f++) render_scene(0.02f), finish_frame();
    }
    uint64_t h = game_rnd_seed;
    for (int i = 0; i < HMAP_CELLS; i++) {
      uint32_t a;
      memcpy(&a, &water[i].amount, 4);
      h = (h ^ a) * 1099511628211ull;
    }
    return h;
  };
  uint64_t one = run(1);
  uint64_t many = run(1000);
  EXPECT_EQ(one, many);
  use_ppaa = false;
}
