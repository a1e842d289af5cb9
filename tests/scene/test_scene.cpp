// The terrain renderer's per-step and per-frame data, the sky and the
// shadow and TAA arithmetic, on the real device.
#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <cmath>
#include <algorithm>
#include <cstring>
#include <unordered_set>
#include <vector>
#include "base/log.h"
#include "game/camera.h"
#include "game/frame_sequence.h"
#include "render/d3d_render.h"
#include "render/view.h"
#include "scene/hmRender.h"
#include "scene/postfx.h"
#include "scene/sky.h"
#include "tests/scene/scene_fixture.h"
#include "world/heightmap.h"
#include "world/noise.h"

using namespace HeightmapData;

static void camera_at(float x, float y, float z) {
  cur_view_itm = Matrix44::identity();
  cur_view_itm.m[3][0] = x, cur_view_itm.m[3][1] = y, cur_view_itm.m[3][2] = z;
  cur_view_tm = mat_inverse_rigid(cur_view_itm);
}

template <class T>
static std::vector<T> read_buffer(unsigned name, size_t count) {
  std::vector<T> out(count);
  glGetNamedBufferSubData(name, 0, (GLsizeiptr)(count * sizeof(T)), out.data());
  return out;
}

TEST(HalfFloat, RoundsToNearestEven) {
  struct Case {
    float v;
    uint16_t half;
  };
  const Case cases[] = {
      {0.0f, 0x0000},
      {-0.0f, 0x8000},
      {1.0f, 0x3C00},
      {-2.5f, 0xC100},
      {65504.0f, 0x7BFF},
      {65520.0f, 0x7C00},                      // rounds past the largest half: infinity
      {1.0f + 1.0f / 2048, 0x3C00},            // halfway, to the even mantissa
      {1.0f + 3.0f / 2048, 0x3C02},            // halfway, to the even mantissa (up)
      {1.0f + 1.0f / 2048 + 1.0f / 65536, 0x3C01},  // past halfway
      {ldexpf(1.0f, -24), 0x0001},             // smallest subnormal
      {ldexpf(1.0f, -25), 0x0000},             // halfway to it: even (zero)
      {ldexpf(1.5f, -24), 0x0002},             // halfway between 1 and 2 ulps: even
      {ldexpf(1.0f, -14), 0x0400},             // smallest normal
      {ldexpf(1023.5f, -24), 0x0400},          // subnormal rounding up into the normals
  };
  for (const Case& c : cases) EXPECT_EQ(float_to_half(c.v), c.half) << c.v;
}

class TerrainData : public testing::Test {
 protected:
  void SetUp() override {
    scene_init(1);
    flat_world(0, 0xFF808080);
    hm_frustum_cull = false;
    camera_at(128, 5, 128);
  }
  void TearDown() override { hm_frustum_cull = true; }
};

TEST_F(TerrainData, WetnessThresholdAndShoreSurfaces) {
  // Shore: a dry cell between water surfaces 1.0 and 0.5 takes their
  // average, capped at its own land height.
  water[hmap_index(49, 50)].amount = 1.0f;
  water[hmap_index(51, 50)].amount = 0.5f;
  struct Case {
    float land;
    float surface;
  };
  for (Case c : {Case{0.3f, 0.3f}, Case{2.0f, 0.75f}}) {
    hmap[hmap_index(50, 50)] = c.land;
    EXPECT_FLOAT_EQ(fluid_surface_at(50, 50, true, 0.01f), c.surface) << c.land;
  }
  EXPECT_EQ(fluid_surface_at(200, 200, true, 0.01f), NO_FLUID_SURFACE);  // nothing wet near
  EXPECT_EQ(fluid_surface_at(50, 50, false, 0.01f), NO_FLUID_SURFACE);   // no lava anywhere
  // 0.05 deep counts as wet with the high threshold only.
  water[hmap_index(120, 120)].amount = 0.05f;
  EXPECT_FLOAT_EQ(fluid_surface_at(120, 120, true, 0.01f), 0.05f);
  EXPECT_EQ(fluid_surface_at(120, 120, true, 0.1f), NO_FLUID_SURFACE);
  // Lava is negative: its surface is land minus the amount.
  water[hmap_index(10, 10)].amount = -0.5f;
  EXPECT_FLOAT_EQ(fluid_surface_at(10, 10, false, 0.01f), 0.5f);
}

TEST_F(TerrainData, FirstFrameAfterResetDrawsNoWater) {
  for (int z = 100; z < 140; z++)
    for (int x = 100; x < 140; x++) water[hmap_index(x, z)].amount = 1.0f;
  reset_fluid_surfaces();
  prepare_hm_render(0.02f);
  EXPECT_EQ(hm_frame_counts.water_quads, 0);
  update_fluid_surfaces(0.05f);
  prepare_hm_render(0.02f);
  // The lake's 39 x 39 quads and the shore ring half a cell under the land around it.
  EXPECT_EQ(hm_frame_counts.water_quads, 41 * 41);
  EXPECT_EQ(hm_frame_counts.lava_quads, 0);
}

TEST_F(TerrainData, WindowWrapsAtTheCameraCell) {
  for (int z = 0; z < 256; z++)
    for (int x = 0; x < 256; x++) hmap[hmap_index(x, z)] = target_hmap[hmap_index(x, z)] = x * 0.01f + z * 0.0001f;
  camera_at(10, 5, 250);
  prepare_hm_render(0.0f);
  EXPECT_EQ(hm_frame_counts.origin_x, -118);
  EXPECT_EQ(hm_frame_counts.origin_z, 122);
  struct LandVertex {
    int16_t x, z;
    float h;
  };
  std::vector<LandVertex> v = read_buffer<LandVertex>(hm_buffers().land->buffer, 65536);
  EXPECT_EQ(v[0].x, -118);
  EXPECT_EQ(v[0].z, 122);
  EXPECT_EQ(v[65535].x, 137);
  EXPECT_EQ(v[65535].z, 377);
  int wrong = 0;
  for (int r = 0; r < 256; r++)
    for (int c = 0; c < 256; c++) {
      const LandVertex& p = v[r * 256 + c];
      wrong += p.x != -118 + c || p.z != 122 + r || p.h != hmap[hmap_index(p.x, p.z)];
    }
  EXPECT_EQ(wrong, 0);
}

// The far land's triangles as window positions (x = column, y = row),
// with a lookup of which of them reach into a cell.
struct FarLandMesh {
  std::vector<uint16_t> ib;
  std::vector<std::vector<int>> by_cell = std::vector<std::vector<int>>(256 * 256);

  FarLandMesh() {
    ib = read_buffer<uint16_t>(hm_buffers().land_ib->buffer, (size_t)hm_frame_counts.land_triangles * 3);
    for (size_t t = 0; t * 3 < ib.size(); t++) {
      int c0 = 255, c1 = 0, r0 = 255, r1 = 0;
      for (int k = 0; k < 3; k++) {
        int c = ib[t * 3 + k] & 255, r = ib[t * 3 + k] >> 8;
        c0 = std::min(c0, c), c1 = std::max(c1, c), r0 = std::min(r0, r), r1 = std::max(r1, r);
      }
      for (int r = r0; r < r1; r++)
        for (int c = c0; c < c1; c++) by_cell[r * 256 + c].push_back((int)t);
    }
  }
  static float cross(float ax, float ay, float bx, float by) { return ax * by - ay * bx; }
  // Whether a point lies in (or on the edge of) any triangle.
  bool covers(float x, float y) const {
    int c = (int)floorf(x), r = (int)floorf(y);
    if (c < 0 || r < 0 || c > 255 || r > 255) return false;
    for (int t : by_cell[r * 256 + c]) {
      float px[3], py[3];
      for (int k = 0; k < 3; k++) px[k] = (float)(ib[t * 3 + k] & 255), py[k] = (float)(ib[t * 3 + k] >> 8);
      float e0 = cross(px[1] - px[0], py[1] - py[0], x - px[0], y - py[0]);
      float e1 = cross(px[2] - px[1], py[2] - py[1], x - px[1], y - py[1]);
      float e2 = cross(px[0] - px[2], py[0] - py[2], x - px[2], y - py[2]);
      if ((e0 >= 0 && e1 >= 0 && e2 >= 0) || (e0 <= 0 && e1 <= 0 && e2 <= 0)) return true;
    }
    return false;
  }
};

TEST_F(TerrainData, HouseCellGivesNoLandAndOneBuildingCall) {
  static int calls;
  static int last_x, last_z;
  hm_render_building_call = [](int x, int z) {
    calls++;
    last_x = x, last_z = z;
  };
  prepare_hm_render(0);
  int triangles = hm_frame_counts.land_triangles, instances = hm_frame_counts.instances;
  EXPECT_EQ(instances, 64 * 64);
  struct Case {
    int c, r;  // window offsets
    bool near;
  };
  // A near cell, a far cell drawn cell by cell and a far cell among the 2 x 2 blocks.
  for (Case k : {Case{120, 130, true}, Case{90, 128, false}, Case{30, 128, false}}) {
    flat_world(0, 0xFF808080);
    surface[hmap_index(k.c, k.r)].info = info_with_ground(0, GT_HOUSE);
    calls = 0;
    prepare_hm_render(0);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(last_x, k.c);
    EXPECT_EQ(last_z, k.r);
    EXPECT_EQ(hm_frame_counts.instances, k.near ? instances - 1 : instances);
    FarLandMesh mesh;
    EXPECT_FALSE(mesh.covers(k.c + 0.5f, k.r + 0.5f)) << k.c;
    if (k.near) {
      EXPECT_EQ(hm_frame_counts.land_triangles, triangles);
    } else {
      EXPECT_TRUE(mesh.covers(k.c - 0.5f, k.r + 0.5f)) << k.c;  // only the house's cell is left out
    }
  }
  hm_render_building_call = nullptr;
}

// The far land drawn partly cell by cell, partly in 2 x 2 and (in low
// quality) partly in 4 x 4 blocks covers every cell of the disc outside the
// near block, and wherever two pieces meet they share the whole
// edge (an edge that only one side has would open a crack when the heights
// differ). The four camera cells put the blocks at every offset of the
// window on both axes; a house among each size of block makes a hole with
// finer land around it.
TEST_F(TerrainData, FarLandCoversTheDiscWithoutCracks) {
  for (int z = 0; z < 256; z++)
    for (int x = 0; x < 256; x++)
      hmap[hmap_index(x, z)] = target_hmap[hmap_index(x, z)] = (float)((x * 7 + z * 13) % 5);
  const int houses[2][2] = {{40, 100}, {20, 150}};  // window cells among the 2 x 2 and the 4 x 4 blocks
  for (int run = 0; run < 8; run++) {
    int quality = run / 4, cam = run % 4;
    SCOPED_TRACE(testing::Message() << "quality " << quality << ", camera offset " << cam);
    scene_init(quality);
    int ox = cam, oz = (cam * 3) & 3;
    camera_at((float)(128 + ox), 5, (float)(128 + oz));
    for (auto& h : houses) surface[hmap_index(ox + h[0], oz + h[1])].info = info_with_ground(0, GT_HOUSE);
    prepare_hm_render(0);
    ASSERT_EQ(hm_frame_counts.origin_x, ox);
    ASSERT_EQ(hm_frame_counts.origin_z, oz);
    FarLandMesh mesh;
    int uncovered = 0;
    for (int r = 0; r < 255; r++)
      for (int c = 0; c < 255; c++) {
        int a = 2 * c - 255, b = 2 * r - 255;
        bool near_block = c >= 95 && c <= 158 && r >= 95 && r <= 158;
        bool house = false;
        for (auto& h : houses) house |= c == h[0] && r == h[1];
        bool covered = mesh.covers(c + 0.5f, r + 0.5f);
        if (house) {
          EXPECT_FALSE(covered) << c << " " << r;
        } else if (a * a + b * b <= 67600 && !near_block) {
          uncovered += !covered;
        }
      }
    EXPECT_EQ(uncovered, 0);
    // Every edge is either shared by a triangle running it the other way or
    // has no land across it.
    std::unordered_set<uint32_t> edges;
    for (size_t t = 0; t < mesh.ib.size(); t += 3)
      for (int k = 0; k < 3; k++) edges.insert((uint32_t)mesh.ib[t + k] << 16 | mesh.ib[t + (k + 1) % 3]);
    int cracks = 0, misaligned = 0, edges_by_length[5] = {};
    for (size_t t = 0; t < mesh.ib.size(); t += 3)
      for (int k = 0; k < 3; k++) {
        int a = mesh.ib[t + k], b = mesh.ib[t + (k + 1) % 3], o = mesh.ib[t + (k + 2) % 3];
        float ax = (float)(a & 255), ay = (float)(a >> 8), bx = (float)(b & 255), by = (float)(b >> 8);
        int length = (int)std::max(fabsf(bx - ax), fabsf(by - ay));
        if (length <= 4) edges_by_length[length]++;
        // A block's sides start on world cells that are multiples of their
        // length, whatever the window's offset, so blocks do not swim.
        if (length >= 2 && (ax == bx || ay == by)) misaligned += (ox + (int)ax) % length || (oz + (int)ay) % length;
        if (edges.count((uint32_t)b << 16 | (uint32_t)a)) continue;
        // Look just across the edge's middle, away from the triangle.
        float mx = (ax + bx) * 0.5f, my = (ay + by) * 0.5f, nx = ay - by, ny = bx - ax;
        if (nx * ((float)(o & 255) - mx) + ny * ((float)(o >> 8) - my) > 0) nx = -nx, ny = -ny;
        float len = sqrtf(nx * nx + ny * ny);
        cracks += mesh.covers(mx + 0.1f * nx / len, my + 0.1f * ny / len);
      }
    EXPECT_EQ(cracks, 0);
    EXPECT_EQ(misaligned, 0);
    // The outer land is drawn in blocks; high quality, without the fog
    // over the outer ring, keeps them at 2 x 2.
    EXPECT_GT(edges_by_length[2], 0);
    EXPECT_EQ(edges_by_length[4] > 0, quality == 0);
    for (auto& h : houses) surface[hmap_index(ox + h[0], oz + h[1])].info = info_with_ground(0, GT_SOIL);
  }
}

TEST_F(TerrainData, FlowPairsResetAtTheTwentiethAndFortiethStep) {
  // No flow: the coordinates stay put except at the resets, which draw
  // three numbers each from the game's generator.
  init_hm_render();  // flow grids and phase from the start
  const float* grid = nullptr;
  auto coords = [&](int x, int z) {
    grid = renderer_grids.flow_coords[hm_state.flow_latest];
    const float* c = grid + (size_t)hmap_index(x, z) * 4;
    return std::vector<float>(c, c + 4);
  };
  EXPECT_EQ(coords(5, 7), (std::vector<float>{5, 7, 7, 5}));
  game_rnd_seed = 777;
  for (int step = 1; step <= 40; step++) {
    uint64_t seed_before = game_rnd_seed;
    update_fluid_surfaces(0.05f);
    std::vector<float> c = coords(128, 128);
    if (step < 20) {
      EXPECT_EQ(game_rnd_seed, seed_before);
      EXPECT_EQ(c, (std::vector<float>{128, 128, 128, 128}));
    } else if (step == 20 || step == 40) {
      // The camera's cell sits at (128, 128) of the rotated pattern.
      uint64_t s = seed_before;
      auto draw = [&] {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return (double)(uint32_t)(s >> 32) / 4294967296.0;
      };
      float theta = (float)(draw() * 6.283185307179586), o1 = (float)(draw() * 256.0), o2 = (float)(draw() * 256.0);
      float px = 128 * cosf(theta) + 128 * sinf(theta) + o1, pz = -128 * sinf(theta) + 128 * cosf(theta) + o2;
      EXPECT_EQ(game_rnd_seed, s);
      int pair = step == 20 ? 0 : 1;
      EXPECT_FLOAT_EQ(c[pair * 2], px);
      EXPECT_FLOAT_EQ(c[pair * 2 + 1], pz);
      if (step == 20) {
        EXPECT_EQ(c[2], 128);
        EXPECT_EQ(c[3], 128);
        EXPECT_NEAR(1.0f - hm_flow_fade_weight(0), 0.0f, 1e-6f);  // the first pair jumps hidden
      } else {
        EXPECT_NEAR(hm_flow_fade_weight(0), 0.0f, 1e-6f);  // the second pair jumps hidden
      }
    } else {
      EXPECT_EQ(game_rnd_seed, seed_before);
    }
  }
  EXPECT_EQ(hm_state.flow_phase, 0);
}

// The sky's pieces cover every pixel once, and in each piece marked
// sunless every pixel, wherever the jitter moves it, looks at least a
// little more than a right angle away from the sun (below 0.05 down: its
// raised direction does), where the glow and the disc are exactly zero.
TEST(Sky, SunlessPiecesTileTheScreenAndFaceAwayFromTheSun) {
  struct Case {
    float yaw, pitch, roll;
    vec4f sun;
    float jitter;
  };
  const Case cases[] = {
      {0.0f, 0.1f, 0.0f, v_make(0, 0.6f, -1, 0), 0},       // the sun behind: the sky above the horizon
      {0.0f, 1.2f, 0.0f, v_make(0, 0.58f, -1, 0), 1},      // looking up, the sun behind: the line across
      {0.0f, 0.2f, 0.5f, v_make(1, 0.15f, 0.1f, 0), 1},    // to the right, rolled
      {-0.8f, -0.4f, -0.3f, v_make(1, 0.3f, 0, 0), 2},     // far right, looking down
      {2.0f, 0.6f, 0.0f, v_make(0.2f, -0.3f, 1, 0), 0},    // below the horizon
      {0.7f, -1.3f, 0.0f, v_make(-0.3f, -1, 0.2f, 0), 1},  // under the world, looking down
  };
  const int w = 320, h = 180;
  const float fov = 1.2f, aspect = (float)w / h;
  int sunless_cases = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "yaw " << c.yaw << " pitch " << c.pitch << " roll " << c.roll);
    camera_yaw = c.yaw, camera_pitch = c.pitch, camera_roll = prev_camera_roll = c.roll;
    Matrix44 view = camera_matrix(0);
    Matrix44 proj;
    memset(&proj, 0, sizeof(proj));
    proj.m[1][1] = 1.0f / tanf(fov * 0.5f), proj.m[0][0] = proj.m[1][1] / aspect;
    proj.m[2][2] = 1.0f, proj.m[2][3] = 1.0f, proj.m[3][2] = -0.1f;
    vec4f s = v_norm3(c.sun);
    SkyPiece pieces[MAX_SKY_PIECES];
    int n = sky_pieces(view, proj, s, c.jitter, w, h, pieces);
    std::vector<int> cover(w * h, 0);
    int worst = 0, sunless = 0;
    double highest = -1;  // the largest cosine to the sun of a sunless pixel
    for (int i = 0; i < n; i++) {
      const SkyRect& r = pieces[i].r;
      for (int y = r.y0; y < r.y1; y++)
        for (int x = r.x0; x < r.x1; x++) {
          worst = std::max(worst, ++cover[y * w + x]);
          if (!pieces[i].sunless) continue;
          sunless++;
          for (float jx : {-c.jitter, c.jitter})
            for (float jy : {-c.jitter, c.jitter}) {
              double nx = 2.0 * (x + 0.5 + jx) / w - 1, ny = 1 - 2.0 * (y + 0.5 + jy) / h;
              double d[3];
              for (int k = 0; k < 3; k++)
                d[k] = view.m[2][k] + view.m[0][k] * nx / proj.m[0][0] + view.m[1][k] * ny / proj.m[1][1];
              double len = sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
              double vy = d[1] / len, low = std::max(vy, -0.05);
              double cos_sun = (d[0] * v_x(s) + d[1] * v_y(s) + d[2] * v_z(s)) / len;
              double cos_low = (cos_sun + (low - vy) * v_y(s)) / sqrt(1 - vy * vy + low * low);
              highest = std::max(highest, cos_low);
            }
        }
    }
    EXPECT_EQ(worst, 1);
    EXPECT_EQ(std::count(cover.begin(), cover.end(), 1), w * h);
    EXPECT_LT(highest, -5e-5);
    sunless_cases += sunless > w * h / 10;
  }
  EXPECT_GE(sunless_cases, 3) << "half the views leave the sun out of a good part";
  camera_yaw = camera_pitch = camera_roll = prev_camera_roll = 0;
}

TEST(Sky, ZenithAngleGivenToTheScript) {
  scene_init(1);
  set_sky_name("echo");
  struct Case {
    vec4f dir;
    float zenith;
  };
  for (Case c : {Case{v_make(0, 1, 0, 0), 0}, Case{v_make(1, 0, 0, 0), 90}, Case{v_make(0, -1, 1, 0), 135}}) {
    set_sun_dir(false, c.dir);
    EXPECT_NEAR(sky.target_colors[9][0], c.zenith, 1e-3f);
  }
  set_sky_name("normal");
}

TEST(Sky, LightRisesByHalfTheShortfall) {
  float c = cosf(0.3490658f), m = -0.1413925f;
  // Elevation -30 degrees: the disc's lower edge at -50, the minimum at about -8.05.
  vec4f sun = v_make(cosf(-0.5235988f), sinf(-0.5235988f), 0, 0);
  vec4f l = sky_light_dir(sun, c, m);
  float lower = -0.5235988f - 0.3490658f, shortfall = atanf(m) - lower;
  EXPECT_NEAR(atan2f(v_y(l), v_x(l)), -0.5235988f + shortfall * 0.5f, 1e-4f);
  EXPECT_NEAR(v_length3(l), 1.0f, 1e-5f);
  // A sun high enough is its own light.
  vec4f high = v_norm3(v_make(0, 1, 3, 0));
  vec4f same = sky_light_dir(high, c, m);
  EXPECT_FLOAT_EQ(v_y(same), v_y(high));
}

TEST(Sky, InterpolatedSunTakesExactlyOneStep) {
  scene_init(1);
  vec4f a = v_norm3(v_make(0, 1, 1, 0)), b = v_norm3(v_make(1, 1, 0, 0));
  set_sun_dir(false, a);
  set_sun_dir(true, b);
  update_sky(0);
  EXPECT_NEAR(v_x(sky.sun_dir), v_x(a), 1e-6f);
  update_sky(0.5f);
  vec4f mid = v_norm3(v_add(a, b));
  EXPECT_NEAR(v_x(sky.sun_dir), v_x(mid), 1e-5f);
  EXPECT_NEAR(v_z(sky.sun_dir), v_z(mid), 1e-5f);
  update_sky(1);
  EXPECT_NEAR(v_x(sky.sun_dir), v_x(b), 1e-6f);
  step_sky();
  update_sky(0);
  EXPECT_NEAR(v_x(sky.sun_dir), v_x(b), 1e-6f);
  EXPECT_EQ(memcmp(sky.prev_colors, sky.target_colors, sizeof(sky.prev_colors)), 0);
}

TEST(Sky, ThrowingScriptGivesDefaultsAndTheError) {
  scene_init(1);
  set_error_message(nullptr);
  set_sky_name("broken");
  EXPECT_EQ(memcmp(sky.target_colors, sky_default_colors, sizeof(sky.target_colors)), 0);
  EXPECT_EQ(strncmp(get_error_message(), "Error in sky script:\n", 21), 0) << get_error_message();
  EXPECT_NE(strstr(get_error_message(), "broken sky"), nullptr) << get_error_message();
  set_error_message(nullptr);
  set_sky_name("normal");
  EXPECT_FALSE(has_error_message());
}

TEST(ShadowMaps, SizesFollowTheResolutionSetting) {
  scene_init(1);
  struct Case {
    int q, atlas, top;
  };
  for (Case c : {Case{0, 1024, 256}, Case{1, 2048, 512}, Case{2, 4096, 512}, Case{-3, 1024, 256}}) {
    set_shadow_map_quality(c.q);
    EXPECT_EQ(shadow_maps.atlas_size, c.atlas) << c.q;
    EXPECT_EQ(shadow_maps.top_size, c.top) << c.q;
    ASSERT_NE(shadow_maps.atlas, nullptr);
    EXPECT_EQ(shadow_maps.atlas->width, c.atlas) << "recreated at the new size";
    EXPECT_EQ(shadow_maps.top->width, c.top);
  }
  set_shadow_map_quality(1);
}

TEST(ShadowMaps, LastCascadeReachesFurtherLookingDown) {
  struct Case {
    vec4f dir;
    float far;
  };
  for (Case c : {Case{v_make(0, -1, 0, 0), 192}, Case{v_make(0, 0, 1, 0), 128}, Case{v_make(0, 1, 0, 0), 192},
                 Case{v_norm3(v_make(0, -1, 1, 0)), 173.254834f}})
    EXPECT_NEAR(shadow_far_distance(c.dir), c.far, 1e-3f);
}

TEST(ShadowMaps, NearVerticalLightKeepsAWellDefinedBasis) {
  vec4f corners[8];
  for (int i = 0; i < 8; i++) corners[i] = v_make((float)(i & 1) * 10, (float)((i >> 1) & 1) * 3, (float)(i >> 2) * 20, 1);
  vec4f bx, by;
  shadow_cascade_basis(corners, v_make(0, 1, 0, 0), bx, by);
  EXPECT_NEAR(v_length3(bx), 1.0f, 1e-5f);
  EXPECT_NEAR(v_length3(by), 1.0f, 1e-5f);
  EXPECT_NEAR(v_dot3(bx, by), 0.0f, 1e-5f);
  EXPECT_NEAR(v_y(bx), 0.0f, 1e-5f);  // both axes lie in the ground plane
  EXPECT_NEAR(v_y(by), 0.0f, 1e-5f);
}

TEST(Taa, BlendFactorAndWrappedMoves) {
  EXPECT_FLOAT_EQ(taa_blend_factor(0, 1), 0);      // still and unjittered: all history
  EXPECT_FLOAT_EQ(taa_blend_factor(0, 0), 0.1f);
  EXPECT_FLOAT_EQ(taa_blend_factor(0.01f, 1), 0.02f);
  EXPECT_FLOAT_EQ(taa_blend_factor(3.0f, 0.5f), 0.5f);  // a fast move: capped at 0.5
  struct Case {
    float v, w;
  };
  for (Case c : {Case{250, -6}, Case{-250, 6}, Case{128, 128}, Case{-128, 128}, Case{300, 44}, Case{3, 3}})
    EXPECT_FLOAT_EQ(wrap_world_delta(c.v), c.w) << c.v;
}

TEST(Jitter, HaltonPointsRepeatEverySixtyFour) {
  struct Case {
    int i;
    float x, y;
  };
  for (Case c : {Case{0, 0.5f, 1.0f / 3}, Case{1, 0.25f, 2.0f / 3}, Case{2, 0.75f, 1.0f / 9}, Case{64, 0.5f, 1.0f / 3}}) {
    Point2 p = halton_point(c.i);
    EXPECT_FLOAT_EQ(p.x, c.x) << c.i;
    EXPECT_FLOAT_EQ(p.y, c.y) << c.i;
  }
}

// A small land change redraws only its rectangle of normals; the result is
// the same as a refresh of the whole map.
TEST_F(TerrainData, LocalLandChangeGivesTheNormalsOfAFullRefresh) {
  for (int z = 0; z < 256; z++)
    for (int x = 0; x < 256; x++)
      hmap[hmap_index(x, z)] = target_hmap[hmap_index(x, z)] = sinf(x * 0.2f) * 3 + cosf(z * 0.13f) * 2;
  init_hm_render();
  prepare_hm_render(0.05f);
  std::vector<uint32_t> before(1024 * 1024);
  glGetTextureImage(HeightmapRenderer::normTex->texture, 0, GL_BGRA, GL_UNSIGNED_BYTE, 4 * 1024 * 1024, before.data());
  for (int z = 60; z < 70; z++)
    for (int x = 100; x < 108; x++) hmap[hmap_index(x, z)] = target_hmap[hmap_index(x, z)] += 1.5f;
  mark_hm_dirty();
  prepare_hm_render(0.05f);  // u = 1: the shown normals are the latest
  std::vector<uint32_t> local(1024 * 1024), full(1024 * 1024);
  glGetTextureImage(HeightmapRenderer::normTex->texture, 0, GL_BGRA, GL_UNSIGNED_BYTE, 4 * 1024 * 1024, local.data());
  init_hm_render();
  prepare_hm_render(0.05f);
  glGetTextureImage(HeightmapRenderer::normTex->texture, 0, GL_BGRA, GL_UNSIGNED_BYTE, 4 * 1024 * 1024, full.data());
  int differ = 0;
  for (size_t i = 0; i < full.size(); i++) differ += local[i] != full[i];
  EXPECT_EQ(differ, 0);
  // And the change did show: the normals at its edge are not those of before.
  int changed = 0;
  for (int z = 58 * 4; z < 72 * 4; z++)
    for (int x = 98 * 4; x < 110 * 4; x++) changed += local[(size_t)z * 1024 + x] != before[(size_t)z * 1024 + x];
  EXPECT_GT(changed, 100);
}

// The maps a refresh leaves shown: normals and the world map, and in high
// quality the aperture and sun shadows.
struct TerrainMaps {
  std::vector<uint32_t> norm, aper;
  std::vector<uint16_t> sun;  // two halves per texel
  std::vector<uint32_t> world_map;
};

static TerrainMaps read_terrain_maps() {
  TerrainMaps m{std::vector<uint32_t>(1024 * 1024), {}, {}, std::vector<uint32_t>(512 * 512)};
  glGetTextureImage(HeightmapRenderer::normTex->texture, 0, GL_BGRA, GL_UNSIGNED_BYTE, 4 * 1024 * 1024, m.norm.data());
  glGetTextureImage(HeightmapRenderer::mapTex->texture, 0, GL_BGRA, GL_UNSIGNED_BYTE, 4 * 512 * 512,
                    m.world_map.data());
  if (HeightmapRenderer::aperTex) {
    m.aper.resize(256 * 256);
    m.sun.resize(256 * 256 * 2);
    glGetTextureImage(HeightmapRenderer::aperTex->texture, 0, GL_BGRA, GL_UNSIGNED_BYTE, 4 * 256 * 256, m.aper.data());
    glGetTextureImage(HeightmapRenderer::sunMap->texture, 0, GL_RG, GL_HALF_FLOAT, 4 * 256 * 256, m.sun.data());
  }
  return m;
}

template <class V>
static int count_differ(const V& a, const V& b) {
  int n = 0;
  for (size_t i = 0; i < a.size(); i++) n += a[i] != b[i];
  return n;
}

// Redraws every map whole from the same world and expects the maps the
// partial refreshes left (local) to equal them texel for texel.
static void expect_maps_of_a_full_refresh(const TerrainMaps& local) {
  init_hm_render();
  prepare_hm_render(0.05f);
  TerrainMaps full = read_terrain_maps();
  EXPECT_EQ(count_differ(local.norm, full.norm), 0);
  EXPECT_EQ(count_differ(local.aper, full.aper), 0);
  EXPECT_EQ(count_differ(local.sun, full.sun), 0);
  EXPECT_EQ(count_differ(local.world_map, full.world_map), 0);
}

// Hills with a lake, and a low sun from a slant, so that every map varies.
static void hills_with_a_lake() {
  flat_world(0, 0xFF808080);
  for (int z = 0; z < 256; z++)
    for (int x = 0; x < 256; x++) {
      int i = hmap_index(x, z);
      hmap[i] = target_hmap[i] = sinf(x * 0.11f) * 6 + cosf(z * 0.07f) * 5 + sinf((x + z) * 0.31f);
      if (x > 20 && x < 60 && z > 100 && z < 140) water[i].amount = 0.8f;
    }
  set_sun_dir(false, v_make(0.6f, 0.35f, -0.72f, 0));
}

// Successive steps that change a cell or two near the world's wrap redraw
// only the tiles within reach of each change (across the wrap): the shown
// normals, aperture, sun shadows and the world map then equal those of a
// full refresh.
TEST_F(TerrainData, ChangesAcrossTheWrapGiveTheMapsOfAFullRefresh) {
  // The corner x, z < 16 lies across the wrap from both changed cells.
  auto corner_differ = [](const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int size) {
    int n = 0, k = size / 256;
    for (int z = 0; z < 16 * k; z++)
      for (int x = 0; x < 16 * k; x++) n += a[(size_t)z * size + x] != b[(size_t)z * size + x];
    return n;
  };
  for (int q : {1, 0}) {
    SCOPED_TRACE(q ? "high quality" : "low quality");
    scene_init(q);
    hills_with_a_lake();
    init_hm_render();
    prepare_hm_render(0.05f);
    TerrainMaps before = read_terrain_maps();

    // A cell at the corner, then one at the far edge, then a step with no
    // change, with frames part-way through the steps between them.
    hmap[hmap_index(255, 1)] = target_hmap[hmap_index(255, 1)] += 4.0f;
    mark_hm_dirty();
    prepare_hm_render(0.02f);
    prepare_hm_render(0.03f);
    water[hmap_index(0, 254)].amount = 3.0f;
    mark_hm_dirty();
    prepare_hm_render(0.01f);
    mark_hm_dirty();
    prepare_hm_render(0.02f);
    prepare_hm_render(0.05f);  // u = 1: the shown maps are the latest
    TerrainMaps local = read_terrain_maps();
    expect_maps_of_a_full_refresh(local);
    // The changes did show, on the far side of the wrap too.
    EXPECT_GT(corner_differ(local.norm, before.norm, 1024), 0);
    EXPECT_GT(corner_differ(local.world_map, before.world_map, 512), 0);
    if (q) {
      EXPECT_GT(corner_differ(local.aper, before.aper, 256), 0);
      EXPECT_GT(count_differ(local.sun, before.sun), 10);
    }
  }
}

// A pool spreading down a gentle slope, under a low sun from uphill: its
// edge raises the heights of texels far around it a little. Lower down, a
// still pond in a pit whose waves calm: its turbulence changes, its depth
// does not.
static void pool_on_a_slope() {
  flat_world(0, 0xFF808080);
  for (int z = 0; z < 256; z++)
    for (int x = 0; x < 256; x++) {
      int i = hmap_index(x, z);
      hmap[i] = target_hmap[i] = (float)x * 0.02f;
      if (x >= 150 && x < 156 && z >= 120 && z < 126) water[i].amount = 0.4f;
      if (x >= 40 && x < 60 && z >= 40 && z < 60) {
        hmap[i] = target_hmap[i] = -2.0f;
        water[i].amount = 1.0f;
        water[i].turbulence = 0.5f;
      }
    }
  set_sun_dir(false, v_make(1.0f, 0.2f, 0.3f, 0));
}

// One deep cell of water on flat land, spreading: the aperture and sun
// shadows change only along the reads that reach its few cells.
static void water_column_on_flat_land() {
  flat_world(0, 0xFF808080);
  water[hmap_index(100, 100)].amount = 3.0f;
  set_sun_dir(false, v_make(1.0f, 0.2f, 0.3f, 0));
}

// Water running down the land: each step changes the fluid heights of many
// cells, most a little, and the turbulence of dry cells around them. The
// maps the steps' refreshes leave equal those of a full refresh.
TEST_F(TerrainData, FlowingWaterStepsGiveTheMapsOfAFullRefresh) {
  struct Case {
    const char* name;
    void (*make_world)();
  };
  for (Case c : {Case{"lake draining down hills", hills_with_a_lake}, Case{"pool on a slope", pool_on_a_slope},
                 Case{"water column on flat land", water_column_on_flat_land}}) {
    for (int q : {1, 0}) {
      SCOPED_TRACE(c.name);
      SCOPED_TRACE(q ? "high quality" : "low quality");
      scene_init(q);
      c.make_world();
      init_hm_render();
      prepare_hm_render(0.05f);
      TerrainMaps before = read_terrain_maps();
      for (int step = 0; step < 8; step++) {
        simWater(0.05f);
        mark_hm_dirty();
        prepare_hm_render(0.02f);
        prepare_hm_render(0.035f);
      }
      prepare_hm_render(0.05f);
      TerrainMaps local = read_terrain_maps();
      expect_maps_of_a_full_refresh(local);
      // The water did move.
      EXPECT_GT(count_differ(local.world_map, before.world_map), 100);
      if (q) {
        EXPECT_GT(count_differ(local.aper, before.aper), 10);
        EXPECT_GT(count_differ(local.sun, before.sun), 10);
      }
    }
  }
}

// Changes of a cell or of rectangles of cells, many sizes and places (the
// wrap too), on land of varied colours: the world map, redrawn only over the
// blocks they reach, equals a full redraw pixel for pixel.
TEST_F(TerrainData, ScatteredChangesGiveTheWorldMapOfAFullRefresh) {
  struct Change {
    int x, z, nx, nz;
  };
  const Change changes[] = {{7, 9, 1, 1},   {30, 11, 3, 5},   {61, 40, 7, 2},  {100, 3, 11, 9}, {250, 120, 9, 3},
                            {140, 250, 5, 9}, {201, 77, 13, 1}, {90, 180, 1, 6}, {255, 255, 1, 1}, {170, 200, 21, 17}};
  uint32_t seed = 1;
  auto next = [&seed]() { return seed = seed * 1664525u + 1013904223u; };
  for (int q : {1, 0}) {
    SCOPED_TRACE(q ? "high quality" : "low quality");
    scene_init(q);
    hills_with_a_lake();
    for (int i = 0; i < HMAP_CELLS; i++) {
      surface[i].color = D3dColor(0xFF000000 | (next() >> 8));
      surface[i].top_color = D3dColor(next());
    }
    init_hm_render();
    prepare_hm_render(0.05f);
    for (const Change& c : changes) {
      for (int z = c.z; z < c.z + c.nz; z++)
        for (int x = c.x; x < c.x + c.nx; x++) {
          int i = hmap_index(x, z);
          surface[i].color = D3dColor(0xFF000000 | (next() >> 8));
          water[i].amount = (float)(next() >> 24) / 64.0f - 1.0f;  // water and lava
          water[i].turbulence = (float)(next() >> 24) / 255.0f;
        }
      mark_hm_dirty();
      prepare_hm_render(0.05f);
      EXPECT_GT(world_map_counts.cover_quads, 0) << "a partial redraw";
    }
    // A land change too, which redraws tiles of the light the map multiplies in.
    hmap[hmap_index(120, 130)] = target_hmap[hmap_index(120, 130)] += 3.0f;
    mark_hm_dirty();
    prepare_hm_render(0.05f);
    expect_maps_of_a_full_refresh(read_terrain_maps());
  }
}

// A device reset makes the render textures anew and empty; with the app's
// resize notice the next frame draws the maps whole again, even though
// neither the land nor the water changed.
TEST_F(TerrainData, DeviceResetRedrawsTheMaps) {
  for (int z = 0; z < 256; z++)
    for (int x = 0; x < 256; x++) {
      int i = hmap_index(x, z);
      hmap[i] = target_hmap[i] = sinf(x * 0.11f) * 6 + cosf(z * 0.07f) * 5;
    }
  init_hm_render();
  prepare_hm_render(0.05f);
  auto read = [](Texture* t, int size) {
    std::vector<uint32_t> px((size_t)size * size);
    glGetTextureImage(t->texture, 0, GL_BGRA, GL_UNSIGNED_BYTE, (GLsizei)(px.size() * 4), px.data());
    return px;
  };
  std::vector<uint32_t> norm = read(HeightmapRenderer::normTex, 1024), aper = read(HeightmapRenderer::aperTex, 256),
                        world_map = read(HeightmapRenderer::mapTex, 512);
  void (*app_notice)() = d3d_resize_callback;
  d3d_resize_callback = hm_render_textures_lost;
  ASSERT_TRUE(resize_d3d(d3d_wd, d3d_ht, d3d_fullscreen, true));
  d3d_resize_callback = app_notice;
  mark_hm_dirty();  // the next step
  prepare_hm_render(0.05f);
  EXPECT_EQ(read(HeightmapRenderer::normTex, 1024), norm);
  EXPECT_EQ(read(HeightmapRenderer::aperTex, 256), aper);
  EXPECT_EQ(read(HeightmapRenderer::mapTex, 512), world_map);
}
