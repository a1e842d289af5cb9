// The world map: which water quads it emits and into which of its two draws,
// and the picture it draws of a small known world, read back from the GPU.
#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <cstdlib>
#include <vector>
#include "render/d3d_render.h"
#include "render/view.h"
#include "scene/hmRender.h"
#include "tests/scene/scene_fixture.h"
#include "world/heightmap.h"

using namespace HeightmapData;

namespace {
class WorldMap : public testing::Test {
 protected:
  void SetUp() override {
    scene_init(1);
    flat_world(0, 0xFF808080);
    cur_view_itm = Matrix44::identity();
    cur_view_tm = Matrix44::identity();
  }
  void wet(int x, int z, float amount) { water[hmap_index(x, z)].amount = amount; }
  // Redraws the map the way a step that changed the world does.
  void redraw() {
    mark_hm_dirty();
    prepare_hm_render(0.0f);
  }
};

struct Quad {
  int x, z;  // the vertex row z counts from the part's base vertex row
};

// The quads a run of indices describes, checking each quad's triangle pattern.
std::vector<Quad> quads_of(const uint16_t* ip, int count) {
  std::vector<Quad> out;
  for (int q = 0; q < count; q++, ip += 6) {
    int v = ip[0];
    const int want[6] = {v, v + 1, v + 257, v + 1, v + 258, v + 257};
    for (int k = 0; k < 6; k++) EXPECT_EQ(ip[k], want[k]) << "quad " << q;
    out.push_back({v % 257, v / 257});
  }
  return out;
}

struct Rgba {
  int r, g, b, a;
};

// The map texture's pixel for the middle of world cell (x, z).
Rgba map_pixel_of_cell(const std::vector<uint8_t>& bgra, int x, int z) {
  int px = x * 2 + 1, row = z * 2 + 1;
  const uint8_t* p = &bgra[((size_t)row * 512 + px) * 4];
  return {p[2], p[1], p[0], p[3]};
}
}  // namespace

TEST_F(WorldMap, WaterQuadsGoToTheDrawThatCoversTheirRows) {
  struct Case {
    const char* name;
    int x, z;
    float amount;
    std::vector<Quad> first, second;  // quads per part, in emission order: column by column
  };
  const Case cases[] = {
      {"dry world", -1, -1, 0, {}, {}},
      {"too little to count", 100, 100, 0.01f, {}, {}},
      {"one wet cell", 100, 100, 0.5f, {{99, 99}, {99, 100}, {100, 99}, {100, 100}}, {}},
      {"lava counts as fluid", 100, 100, -0.5f, {{99, 99}, {99, 100}, {100, 99}, {100, 100}}, {}},
      {"wet cell at the left edge wraps in x", 0, 50, 1, {{0, 49}, {0, 50}, {255, 49}, {255, 50}}, {}},
      {"row 254", 30, 254, 1, {{29, 253}, {30, 253}}, {{29, 0}, {30, 0}}},
      {"row 255", 30, 255, 1, {}, {{29, 0}, {29, 1}, {30, 0}, {30, 1}}},
      {"row 0 wraps to row 255", 30, 0, 1, {{29, 0}, {30, 0}}, {{29, 1}, {30, 1}}},
  };
  static uint16_t indices[MAP_WATER_IB_COUNT];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    flat_world(0, 0xFF808080);
    if (c.x >= 0) wet(c.x, c.z, c.amount);
    MapWaterIndexCounts n = build_map_water_indices(indices);
    ASSERT_EQ(n.first_quads, (int)c.first.size());
    ASSERT_EQ(n.second_quads, (int)c.second.size());
    std::vector<Quad> first = quads_of(indices, n.first_quads);
    std::vector<Quad> second = quads_of(indices + n.first_quads * 6, n.second_quads);
    for (size_t i = 0; i < first.size(); i++) {
      EXPECT_EQ(first[i].x, c.first[i].x) << i;
      EXPECT_EQ(first[i].z, c.first[i].z) << i;
    }
    for (size_t i = 0; i < second.size(); i++) {
      EXPECT_EQ(second[i].x, c.second[i].x) << i;
      EXPECT_EQ(second[i].z, c.second[i].z) << i;
      // The second draw starts at vertex row 254 and has three rows.
      EXPECT_LT(indices[n.first_quads * 6 + i * 6 + 4], 3 * 257);
    }

    // The same through the renderer: a dry world skips the water draw.
    redraw();
    EXPECT_EQ(world_map_counts.first_quads, n.first_quads);
    EXPECT_EQ(world_map_counts.second_quads, n.second_quads);
    EXPECT_EQ(world_map_counts.water_draws, (n.first_quads > 0) + (n.second_quads > 0));
  }
}

// The map draws fluid amounts in steps of 1/2048 and turbulence in steps of
// 1/256: a step that moves a lake by less redraws nothing, one that moves it
// by more, or makes a cell wet or dry, redraws the blocks around the cell.
TEST_F(WorldMap, FluidChangesRedrawOnlyWhatTheMapShows) {
  struct Case {
    const char* name;
    float amount, turbulence;  // the cell's new values
    bool redrawn;
  };
  const Case cases[] = {
      {"the same", 1.0f, 0.25f, false},
      {"turbulence by a tenth of its step", 1.0f, 0.25f + 0.0004f, false},
      {"amount by a tenth of its step", 1.0f + 0.00005f, 0.25f, false},
      {"turbulence by a step", 1.0f, 0.25f + 1.0f / 256, true},
      {"amount by a step", 1.0f + 1.0f / 2048, 0.25f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    flat_world(0, 0xFF808080);
    for (int z = 40; z < 50; z++)
      for (int x = 40; x < 50; x++) water[hmap_index(x, z)] = Water{1.0f, 0, 0, 0.25f};
    redraw();
    water[hmap_index(45, 45)].amount = c.amount;
    water[hmap_index(45, 45)].turbulence = c.turbulence;
    redraw();
    if (c.redrawn) {
      // The cell and those before it (44 and 45 in x and z): one block and
      // its four water quads.
      EXPECT_EQ(world_map_counts.blocks, 1);
      EXPECT_EQ(world_map_counts.first_quads, 4);
    } else {
      EXPECT_EQ(world_map_counts.blocks, 0);
    }
  }
  // A cell turning dry by less than a step, next to a wet one, on high land
  // where its height texel keeps its value too: the water quads only it kept
  // wet go, so its blocks are redrawn.
  flat_world(100, 0xFF808080);
  water[hmap_index(101, 100)].amount = 1.0f;
  water[hmap_index(100, 100)].amount = 0.010005f;
  redraw();
  water[hmap_index(100, 100)].amount = 0.0099f;
  redraw();
  EXPECT_GT(world_map_counts.blocks, 0);
}

TEST_F(WorldMap, EveryCellWetFillsTheIndexBufferExactly) {
  for (int i = 0; i < HMAP_CELLS; i++) water[i].amount = 1;
  static uint16_t indices[MAP_WATER_IB_COUNT];
  MapWaterIndexCounts n = build_map_water_indices(indices);
  EXPECT_EQ(n.first_quads, 254 * 256);
  EXPECT_EQ(n.second_quads, 2 * 256);
  EXPECT_EQ((n.first_quads + n.second_quads) * 6, MAP_WATER_IB_COUNT);
}

TEST_F(WorldMap, PictureOfASmallKnownWorld) {
  for (int q : {1, 0}) {
    SCOPED_TRACE(q ? "high quality" : "low quality");
    scene_init(q);
    flat_world(0, 0xFF808080);
    // Red ground in the quarter x < 128, z < 128; a lake at x 160..199,
    // z 40..79; lava at x 40..59, z 180..199; water across the wrap at
    // x 100..109, z 254..1.
    for (int z = 0; z < 128; z++)
      for (int x = 0; x < 128; x++) surface[hmap_index(x, z)].color = D3dColor(0xFFC02020);
    for (int z = 40; z < 80; z++)
      for (int x = 160; x < 200; x++) wet(x, z, 2.0f);
    for (int z = 180; z < 200; z++)
      for (int x = 40; x < 60; x++) wet(x, z, -1.0f);
    for (int z = 254; z < 258; z++)
      for (int x = 100; x < 110; x++) wet(x, z & 255, 2.0f);
    redraw();
    ASSERT_TRUE(HeightmapRenderer::mapTex);
    std::vector<uint8_t> px(512 * 512 * 4);
    glGetTextureImage(HeightmapRenderer::mapTex->texture, 0, GL_BGRA, GL_UNSIGNED_BYTE, (GLsizei)px.size(),
                      px.data());

    Rgba red = map_pixel_of_cell(px, 60, 60);
    Rgba grey = map_pixel_of_cell(px, 220, 140);
    Rgba lake = map_pixel_of_cell(px, 180, 60);
    Rgba lava = map_pixel_of_cell(px, 50, 190);
    Rgba wrap_low = map_pixel_of_cell(px, 105, 0);
    Rgba wrap_high = map_pixel_of_cell(px, 105, 255);
    // Flat land is lit evenly: grey stays neutral and not black.
    EXPECT_GT(grey.r, 60);
    EXPECT_LE(std::abs(grey.r - grey.g), 8);
    EXPECT_LE(std::abs(grey.r - grey.b), 8);
    // The red quarter is where the world has it.
    EXPECT_GT(red.r, red.g + 60);
    EXPECT_GT(red.r, red.b + 60);
    // Water is blue over the grey ground, lava orange over the red.
    EXPECT_GT(lake.b, lake.r + 40);
    EXPECT_GT(lava.r, lava.b + 60);
    EXPECT_GT(lava.g, lava.b + 10);
    // Both sides of the wrap show water, drawn by the two water draws.
    EXPECT_GT(wrap_low.b, wrap_low.r + 40);
    EXPECT_GT(wrap_high.b, wrap_high.r + 40);
    EXPECT_EQ(world_map_counts.water_draws, 2);
    for (Rgba c : {red, grey, lake, lava}) EXPECT_EQ(c.a, 255);
  }
}
