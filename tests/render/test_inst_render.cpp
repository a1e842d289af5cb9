// Instanced mesh renderers on the real device: managed renderers and their
// fatal texts, draws per buffer-full, the layout limit, and meshes drawn
// where their instances put them, by the game's own mesh shaders.
#include <gtest/gtest.h>
#include <unistd.h>
#include <cfloat>
#include <cstring>
#include <vector>
#include "base/config.h"
#include "render/d3d_shaders.h"
#include "render/instRender.h"
#include "render/mesh.h"
#include "tests/render/gl_fixture.h"
#include "tools/r3d_writer.h"

namespace {

// A cube of side 2 around the origin, position, normal and colour, wound
// clockwise seen from outside like every mesh of the game.
R3dMeshDesc cube_mesh(const char* cls, const char* shader = "instMesh.sh") {
  R3dMeshDesc m;
  m.shader = shader;
  m.class_name = cls;
  m.elements = {{0, 0, VSDT_FLOAT3, VSDU_POSITION, 0}, {12, 0, VSDT_FLOAT3, VSDU_NORMAL, 0},
                {24, 0, VSDT_D3DCOLOR, VSDU_COLOR, 0}};
  m.stride = 28;
  for (int axis = 0; axis < 3; axis++)
    for (int sign = -1; sign <= 1; sign += 2) {
      float n[3] = {0, 0, 0};
      n[axis] = (float)sign;
      int u = (axis + 1) % 3, v = (axis + 2) % 3;
      uint16_t first = (uint16_t)(m.vertices.size() / 28);
      for (int k = 0; k < 4; k++) {
        float p[3];
        p[axis] = (float)sign;
        p[u] = (k & 1) ? 1.0f : -1.0f;
        p[v] = (k & 2) ? 1.0f : -1.0f;
        uint32_t white = 0xFFFFFFFFu;
        uint8_t bytes[28];
        memcpy(bytes, p, 12);
        memcpy(bytes + 12, n, 12);
        memcpy(bytes + 24, &white, 4);
        m.vertices.insert(m.vertices.end(), bytes, bytes + 28);
      }
      // (0,1,2) and (1,3,2) turn around u x v, the axis: the front side of
      // the positive faces; the negative ones take the other order.
      if (sign > 0)
        m.indices.insert(m.indices.end(), {first, (uint16_t)(first + 1), (uint16_t)(first + 2), (uint16_t)(first + 1),
                                           (uint16_t)(first + 3), (uint16_t)(first + 2)});
      else
        m.indices.insert(m.indices.end(), {first, (uint16_t)(first + 2), (uint16_t)(first + 1), (uint16_t)(first + 1),
                                           (uint16_t)(first + 2), (uint16_t)(first + 3)});
    }
  return m;
}

void write_mesh(const std::string& name, const R3dMeshDesc& m) {
  std::vector<uint8_t> f = build_r3d(m);
  write_app_file(name, std::string(f.begin(), f.end()));
}

class InstRenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The game's mesh shaders, read from the application folder.
    std::string link = test_app_dir().file("shaders");
    if (access(link.c_str(), F_OK) != 0) {
      ASSERT_EQ(symlink(QV_SHADER_DIR, link.c_str()), 0);
    }
    // And the generated meshes.
    link = test_app_dir().file("meshes");
    if (access(link.c_str(), F_OK) != 0) {
      ASSERT_EQ(symlink(QV_GAME_DIR "/meshes", link.c_str()), 0);
    }
    gfx_quality = 0;
    inst_draw_counts = {};
    InstRender::renderShadow = false;
  }
  void TearDown() override {
    close_inst_render_internals();
    EXPECT_EQ(mesh_cache_count(), 0);
  }
};

void queue_simple(InstRender* r, int count, float x, float y, uint32_t color) {
  for (int i = 0; i < count; i++) {
    SimpleInstance* s = (SimpleInstance*)r->add_instances(1);
    *s = SimpleInstance{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {x, y, 5}, color};
  }
}

// World x, y in -10..10 fill the target; z 0..100 maps to depth 0..1.
void flat_view() {
  float c[16] = {0.1f, 0, 0, 0, 0, 0.1f, 0, 0, 0, 0, 0.01f, 0, 0, 0, 0, 1};
  set_vs_consts(0, c, 4);
  float nofog[4] = {0, 0, 0, 0};
  set_vs_consts(8, nofog, 1);
  // Sky rows of the lit shaders: white sun, no ambient light; the light
  // comes from the viewer's side.
  float sky[12][4] = {};
  sky[0][0] = sky[0][1] = sky[0][2] = 1;
  set_ps_consts(1, &sky[0][0], 12);
  set_vs_consts(31, &sky[0][0], 12);
  float light[4] = {0, 0, -1, 0};
  set_ps_consts(13, light, 1);
  set_vs_consts(43, light, 1);  // shaders that light their vertices
  float cam[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, -50, 1}};
  set_vs_consts(4, &cam[0][0], 4);
}

// The back buffer cleared to black, depth tested and written, back faces
// culled, under flat_view.
void opaque_view() {
  set_render_target(nullptr, 0, true);
  set_viewport(0, 0, TEST_WD, TEST_HT);
  clear_view(0xFF000000);
  set_zenable(true);
  set_zwrite(true);
  set_cull_mode(1);
  flat_view();
}

}  // namespace

TEST_F(InstRenderTest, ManagedRenderersAreSharedPerMesh) {
  write_mesh("tree1.r3d", cube_mesh("Simple"));
  write_mesh("rock.r3d", cube_mesh("Simple"));
  InstRender* a = get_inst_renderer("tree1", "Simple");
  InstRender* b = get_inst_renderer("tree1", "Simple");
  InstRender* c = get_inst_renderer("rock", "Simple");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_EQ(a->mesh->refs, 1);
  EXPECT_EQ(managed_inst_renderer_count(), 2);
  EXPECT_EQ(get_inst_renderer("", "Simple"), nullptr);
  EXPECT_EQ(get_inst_renderer(nullptr, "Simple"), nullptr);
  close_inst_render_internals();
  EXPECT_EQ(managed_inst_renderer_count(), 0);
}

TEST_F(InstRenderTest, ClassMismatchesStopTheProgram) {
  write_mesh("tree1.r3d", cube_mesh("Spline"));
  write_mesh("blob.r3d", cube_mesh("Blob"));
  struct Case {
    const char* name;
    const char* expected;
    const char* message;
  } cases[] = {
      {"tree1", "Simple", "Expected class 'Simple' for 'tree1', got 'Spline'"},
      {"blob", "Blob", "Unknown instance renderer class 'Blob' in 'blob'"},
      {"missing", "Simple", "Error reading mesh file '.*missing.r3d':\nCan't open file \\(offset -1\\)"},
  };
  for (const Case& c : cases)
    EXPECT_DEATH(get_inst_renderer(c.name, c.expected), c.message) << c.name;
}

TEST_F(InstRenderTest, OneDrawPerBufferFullOfRecords) {
  write_mesh("s.r3d", cube_mesh("Simple"));
  write_mesh("m.r3d", cube_mesh("Morph"));
  write_mesh("p.r3d", cube_mesh("Spline"));
  write_mesh("b.r3d", cube_mesh("Building"));
  struct Case {
    const char* mesh;
    int records;
    std::vector<int> draws;
  } cases[] = {
      {"s", 3000, {1260, 1260, 480}},
      {"m", 1171, {1170, 1}},
      {"p", 910, {910}},
      {"b", 2731, {2730, 1}},
      {"s", 0, {}},
  };
  set_render_target(nullptr, 0, true);
  flat_view();
  for (const Case& c : cases) {
    InstRender* r = get_inst_renderer(c.mesh, c.mesh[0] == 's' ? "Simple" : c.mesh[0] == 'm' ? "Morph" : c.mesh[0] == 'p' ? "Spline" : "Building");
    int size = r->getInstanceSize();
    // Records queued in pieces of up to 100, like a producer filling chunks.
    for (int left = c.records; left > 0;) {
      int n = left < 100 ? left : 100;
      memset(r->add_instances(n), 0, (size_t)n * size);
      left -= n;
    }
    int free_before = inst_free_chunk_count();
    int chunks_used = 0, queued = 0;
    for (InstChunk* k = r->first_chunk; k; k = k->next) chunks_used++, queued += k->used;
    EXPECT_EQ(queued, c.records * size);
    inst_draw_counts = {};
    start_inst_render();
    r->render();
    end_inst_render();
    EXPECT_EQ(inst_draw_counts.draws, (int)c.draws.size()) << c.mesh << " " << c.records;
    for (size_t i = 0; i < c.draws.size() && i < INST_DRAW_LOG; i++)
      EXPECT_EQ(inst_draw_counts.instances_per_draw[i], c.draws[i]) << c.mesh << " draw " << i;
    // Every chunk is back in the free list and the queue is empty.
    EXPECT_EQ(inst_free_chunk_count(), free_before + chunks_used) << c.mesh;
    EXPECT_EQ(r->first_chunk, nullptr);
    inst_draw_counts = {};
    r->render();
    EXPECT_EQ(inst_draw_counts.draws, 0);
  }
}

// Ordering by distance: each kind's records come out nearest first, all of
// them, also when they fill more than one chunk, with the nearest squared
// distance returned. Each record carries its rank by distance in a field
// the ordering does not read.
TEST_F(InstRenderTest, RecordsComeOutNearestFirst) {
  SimpleInstRender simple;
  MorphInstRender morph;
  SplineInstRender spline;
  BuildingInstRender building;
  struct Case {
    InstRender* r;
    int records;
    // Writes a record standing `rank` units along +x from (0.5, 2, 0.5) and marks it with rank.
    void (*put)(uint8_t* rec, int rank);
    uint32_t (*mark)(const uint8_t* rec);
  } cases[] = {
      {&simple, 400,
       [](uint8_t* rec, int rank) {
         *(SimpleInstance*)rec = SimpleInstance{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.5f + rank, 2, 0.5f}, (uint32_t)rank};
       },
       [](const uint8_t* rec) { return ((const SimpleInstance*)rec)->color; }},
      {&morph, 300,
       [](uint8_t* rec, int rank) {
         *(MorphInstance*)rec = MorphInstance{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.5f + rank, 2, 0.5f}, 0}, (uint32_t)rank};
       },
       [](const uint8_t* rec) { return ((const MorphInstance*)rec)->morph; }},
      {&spline, 300,
       [](uint8_t* rec, int rank) {
         SplineInstance s = {};
         s.p0[0] = rank - 0.5f, s.p1[0] = rank + 1.5f;  // the middle at 0.5 + rank
         s.p0[1] = s.p1[1] = 2, s.p0[2] = s.p1[2] = 0.5f;
         s.color0 = (uint32_t)rank;
         *(SplineInstance*)rec = s;
       },
       [](const uint8_t* rec) { return ((const SplineInstance*)rec)->color0; }},
      {&building, 1500,
       [](uint8_t* rec, int rank) {
         *(BuildingInstance*)rec = BuildingInstance{(int16_t)rank, 0, {1, 3, 1, 3}, (uint32_t)rank};
       },
       [](const uint8_t* rec) { return ((const BuildingInstance*)rec)->packed; }},
  };
  const float eye[3] = {0.5f, 2, 0.5f};
  for (const Case& c : cases) {
    int size = c.r->getInstanceSize();
    EXPECT_EQ(c.r->sortNearToFar(eye), FLT_MAX);
    // Queued in a scrambled order: rank 7919 * i modulo the count (a prime
    // that divides none of the counts).
    for (int i = 0; i < c.records; i++) c.put((uint8_t*)c.r->add_instances(1), (int)((7919LL * i) % c.records));
    int chunks = 0;
    for (InstChunk* k = c.r->first_chunk; k; k = k->next) chunks++;
    EXPECT_EQ(c.r->sortNearToFar(eye), 0.0f) << size;
    std::vector<uint32_t> marks;
    int chunks_after = 0;
    for (InstChunk* k = c.r->first_chunk; k; k = k->next, chunks_after++)
      for (int at = 0; at < k->used; at += size) marks.push_back(c.mark(k->mem + at));
    EXPECT_EQ(chunks_after, chunks) << size;
    ASSERT_EQ((int)marks.size(), c.records) << size;
    for (int i = 0; i < c.records; i++) ASSERT_EQ(marks[i], (uint32_t)i) << size << " at " << i;
    c.r->close();
  }
  EXPECT_GT(building.getInstanceSize() * 1500, INST_CHUNK_BYTES);  // the tiles filled more than one chunk
}

// A mesh lit at its vertices shows a flat face in the colour the per-pixel
// shader gives it; in high quality the renderer keeps its shaders.
TEST_F(InstRenderTest, LightingAtVerticesLooksTheSameOnFlatFaces) {
  write_mesh("cube.r3d", cube_mesh("Simple"));
  uint32_t seen[2] = {};
  for (int at_vertices = 0; at_vertices < 2; at_vertices++) {
    InstRender* r = get_inst_renderer("cube", "Simple");
    if (at_vertices) r->lightAtVertices();
    opaque_view();
    // Half the sun's light on the face turned to the viewer.
    float light[4] = {0, 0.8660254f, -0.5f, 0};
    set_ps_consts(13, light, 1);
    set_vs_consts(43, light, 1);
    queue_simple(r, 1, 0, 0, 0xFF40C0FFu);
    start_inst_render();
    r->render();
    end_inst_render();
    set_zenable(false);
    seen[at_vertices] = target_pixel(80, 60) & 0xFFFFFF;
    close_inst_render_internals();
  }
  EXPECT_NE(seen[0], 0u);
  for (int sh = 0; sh < 24; sh += 8)
    EXPECT_NEAR((int)((seen[1] >> sh) & 255), (int)((seen[0] >> sh) & 255), 2) << std::hex << seen[0] << " " << seen[1];
  gfx_quality = 1;
  InstRender* r = get_inst_renderer("cube", "Simple");
  Shader* before = r->shader;
  r->lightAtVertices();
  EXPECT_EQ(r->shader, before);
  gfx_quality = 0;
}

// The limit is a count: 26 mesh elements and the simple kind's 5 pass it
// (the device then refuses 26 elements sharing its 16 attributes), 27 are
// refused by the renderer before the device sees them.
TEST_F(InstRenderTest, LayoutOfAtMost31Elements) {
  EXPECT_EQ(inst_layout_limit(), 31);
  struct Case {
    int elements;
    const char* message;
  } cases[] = {
      {26, "failed to create vertex declaration"},
      {27, "'.*e27.r3d' has 27 vertex elements; with the 5 instance elements that is more than 31"},
  };
  for (const Case& c : cases) {
    R3dMeshDesc m = cube_mesh("Simple");
    while ((int)m.elements.size() < c.elements) m.elements.push_back({0, 0, VSDT_FLOAT2, VSDU_TEXCOORD, 0});
    std::string name = "e" + std::to_string(c.elements);
    write_mesh(name + ".r3d", m);
    EXPECT_DEATH(get_inst_renderer(name.c_str(), "Simple"), c.message) << c.elements;
  }
}

// Two cubes, red on the right and green on the left, drawn in one draw by
// the low quality shader; the instance colour tints the white mesh.
TEST_F(InstRenderTest, InstancesAppearWhereTheirRecordsPutThem) {
  write_mesh("cube.r3d", cube_mesh("Simple"));
  InstRender* r = get_inst_renderer("cube", "Simple");
  opaque_view();
  queue_simple(r, 1, 5, 0, 0xFFFF0000u);
  queue_simple(r, 1, -5, 5, 0xFF00FF00u);
  start_inst_render();
  r->render();
  end_inst_render();
  set_zenable(false);
  // x = 5 -> clip 0.5 -> pixel 120; y = 0 -> row 60; y = 5 -> row 30.
  struct Probe {
    int x, y;
    uint32_t rgb;
  } probes[] = {{120, 60, 0xFF0000}, {40, 30, 0x00FF00}, {40, 60, 0}, {120, 30, 0}, {80, 60, 0}};
  for (const Probe& p : probes) {
    uint32_t c = target_pixel(p.x, p.y) & 0xFFFFFF;
    for (int sh = 0; sh < 24; sh += 8)
      EXPECT_NEAR((int)((c >> sh) & 255), (int)((p.rgb >> sh) & 255), 8) << p.x << "," << p.y << " " << std::hex << c;
  }
  EXPECT_EQ(inst_draw_counts.draws, 1);
}

// Every global renderer takes its generated mesh, of its own kind, with the
// forward and the "dr_" shaders and their shadow variants; the house tiles
// are the building renderers in order.
TEST_F(InstRenderTest, EveryGlobalRendererTakesItsGeneratedMesh) {
  for (int quality : {0, 1}) {
    gfx_quality = quality;
    for (int i = 0; i < NUM_GLOBAL_INST_RENDERERS; i++) {
      InstRender* r = all_global_inst_renderers[i];
      std::string name = all_global_inst_renderer_names[i];
      name = "meshes/" + name.substr(0, name.size() - 5) + ".r3d";
      r->init(name.c_str());
      const char* kind = i < 13 ? "Simple" : i < 14 ? "Morph" : i < 19 ? "Spline" : "Building";
      ASSERT_TRUE(r->isReady()) << name;
      EXPECT_STREQ(r->mesh->class_name.c_str(), kind) << name;
      EXPECT_NE(r->shader, nullptr);
      EXPECT_NE(r->shadow_shader, r->shader);
      EXPECT_EQ(strncmp(r->shader->file.c_str(), "shaders/dr_", 11) == 0, quality == 1) << r->shader->file.c_str();
      if (i >= 19) {
        EXPECT_EQ(r, house_tile_info[i - 19]);
      }
    }
    for (InstRender* r : all_global_inst_renderers) r->close();
    EXPECT_EQ(mesh_cache_count(), 0);
  }
  EXPECT_STREQ(all_global_inst_renderer_names[19], "roof_corner_inst");
  EXPECT_STREQ(all_global_inst_renderer_names[37], "castle_corner2_inst");
}

// A body segment bent between two points and a house tile on its cell,
// each seen where its record puts it: the tube along y = 0 from x = -5 to
// 5 (radius 1), seen from the front; the tile on cell (3, 2), seen from
// above.
TEST_F(InstRenderTest, SegmentsAndTilesStandWhereTheirRecordsPutThem) {
  set_render_target(nullptr, 0, true);
  set_viewport(0, 0, TEST_WD, TEST_HT);
  set_cull_mode(0);
  SplineInstRender tube;
  tube.init("meshes/ctrplr_body04.r3d");
  BuildingInstRender tile;
  tile.init("meshes/castle_walk.r3d");
  struct Probe {
    int x, y;
    bool covered;
  };
  struct Case {
    InstRender* r;
    std::vector<Probe> probes;
  } cases[] = {
      {&tube, {{80, 60, true}, {42, 60, true}, {118, 60, true}, {80, 45, false}, {80, 75, false}, {130, 60, false}}},
      {&tile, {{108, 45, true}, {105, 47, true}, {111, 43, true}, {96, 45, false}, {108, 36, false}, {80, 60, false}}},
  };
  for (const Case& c : cases) {
    clear_view(0xFF000000);
    set_zenable(true);
    flat_view();
    if (c.r == &tile) {
      // World x across, z up the screen, y into it; light from above.
      float top[16] = {0.1f, 0, 0, 0, 0, 0, 0.01f, 0, 0, 0.1f, 0, 0, 0, 0, 0.5f, 1};
      set_vs_consts(0, top, 4);
      float light[4] = {0, 1, 0, 0};
      set_ps_consts(13, light, 1);
      set_vs_consts(43, light, 1);
      BuildingInstance* b = (BuildingInstance*)tile.add_instances(1);
      *b = BuildingInstance{3, 2, {2, 2, 2, 2}, 0xFF000400u};
    } else {
      SplineInstance* s = (SplineInstance*)tube.add_instances(1);
      *s = SplineInstance{{-5, 0, 5}, {5, 0, 5}, {10, 0, 0, 1}, {10, 0, 0, 1}, 0xFF80FF80u, 0xFF80FF80u,
                          0xFFFFFFFFu, 0xFFFFFFFFu};
    }
    start_inst_render();
    c.r->render();
    end_inst_render();
    set_zenable(false);
    for (const Probe& p : c.probes)
      EXPECT_EQ((target_pixel(p.x, p.y) & 0xFFFFFF) != 0, p.covered)
          << c.r->mesh->path.c_str() << " " << p.x << "," << p.y << " " << std::hex << target_pixel(p.x, p.y);
  }
  set_cull_mode(1);
}

// In the shadow passes every renderer draws with its shadow shader, which
// writes the light-space depth (the row in vs_c[9], growing towards the
// light) instead of a colour; the maps keep the largest, the surface nearest
// the light: the cube's face at z = 6 gives 0.6, whatever the instance
// colour and the face at 0.4 in front of it.
TEST_F(InstRenderTest, ShadowPassWritesLightDepth) {
  write_mesh("cube.r3d", cube_mesh("Simple"));
  InstRender* r = get_inst_renderer("cube", "Simple");
  set_render_target(nullptr, 0, true);
  set_viewport(0, 0, TEST_WD, TEST_HT);
  clear_view(0xFF000000);
  set_zenable(false);
  set_cull_mode(0);
  set_blend_max();
  flat_view();
  float depth_row[4] = {0, 0, 0.1f, 0};
  set_vs_consts(9, depth_row, 1);
  InstRender::renderShadow = true;
  queue_simple(r, 1, 5, 0, 0xFFFF0000u);
  start_inst_render();
  r->render();
  end_inst_render();
  InstRender::renderShadow = false;
  set_blend_none();
  set_cull_mode(1);
  uint32_t c = target_pixel(120, 60);
  EXPECT_NEAR((int)((c >> 16) & 255), 153, 2) << std::hex << c;
  EXPECT_NEAR((int)((c >> 8) & 255), 153, 2) << std::hex << c;
  EXPECT_EQ(target_pixel(40, 60) & 0xFFFFFF, 0u);
}

// High quality draws with the "dr_" shader into the geometry targets the
// lighting pass reads: colour (target 0), normal packed 0..1 (1) and the
// depth along the view in 512ths, in two 8-bit parts (2).
TEST_F(InstRenderTest, DeferredShaderWritesTheGeometryTargets) {
  gfx_quality = 1;
  write_mesh("cube.r3d", cube_mesh("Simple"));
  InstRender* r = get_inst_renderer("cube", "Simple");
  ASSERT_STREQ(r->shader->file.c_str(), "shaders/dr_instMesh.sh");
  Texture* rt[3];
  for (int i = 0; i < 3; i++) {
    rt[i] = create_render_texture(TEST_WD, TEST_HT, 1);
    set_render_target(rt[i], i, i == 0);
    set_viewport(0, 0, TEST_WD, TEST_HT);
    clear_view(0);
  }
  set_zenable(true);
  set_zwrite(true);
  set_cull_mode(1);
  flat_view();
  queue_simple(r, 1, 5, 0, 0xFFFF0000u);
  start_inst_render();
  r->render();
  end_inst_render();
  set_zenable(false);
  for (int i = 2; i >= 0; i--) set_render_target(i ? nullptr : rt[0], i, false);
  set_back_buffer_target();
  // The face towards the viewer at z = 4; the camera at z = -50 looks
  // along +z: depth 54 / 512 = 0.1055 -> 26 / 255, then 0.9 of the next step.
  struct Probe {
    int target;
    uint32_t rgb;
  } probes[] = {{0, 0xFF0000}, {1, 0x808000}, {2, 0x1AE600}};
  for (const Probe& p : probes) {
    uint32_t c = texture_pixel(rt[p.target], 120, 60) & 0xFFFFFF;
    for (int sh = 0; sh < 24; sh += 8)
      EXPECT_NEAR((int)((c >> sh) & 255), (int)((p.rgb >> sh) & 255), 3) << "target " << p.target << " " << std::hex << c;
    EXPECT_EQ(texture_pixel(rt[p.target], 40, 60) & 0xFFFFFF, 0u) << "target " << p.target;
  }
  for (Texture* t : rt) release_texture(t);
}

// The morph weights (red: the first target) move the mesh by its vertices'
// offsets, and a tile's rotation code turns where it reads the land: a
// castle wall on a cell whose far corners stand 6 high rises to 6 with code
// 0 (outside towards -z) and stays at the ground turned round (code 6).
TEST_F(InstRenderTest, MorphWeightsAndRotationCodesShapeTheMesh) {
  R3dMeshDesc morph = cube_mesh("Morph", "instMorph.sh");
  morph.elements.push_back({28, 0, VSDT_FLOAT3, VSDU_TEXCOORD, 0});
  morph.elements.push_back({40, 0, VSDT_FLOAT3, VSDU_TEXCOORD, 1});
  std::vector<uint8_t> v;
  for (size_t i = 0; i < morph.vertices.size(); i += 28) {
    float offsets[6] = {4, 0, 0, 0, -8, 0};
    v.insert(v.end(), morph.vertices.begin() + i, morph.vertices.begin() + i + 28);
    v.insert(v.end(), (uint8_t*)offsets, (uint8_t*)offsets + 24);
  }
  morph.vertices = v;
  morph.stride = 52;
  write_mesh("blob.r3d", morph);
  InstRender* blob = get_inst_renderer("blob", "Morph");
  BuildingInstRender wall;
  wall.init("meshes/castle_wall1.r3d");
  set_render_target(nullptr, 0, true);
  set_viewport(0, 0, TEST_WD, TEST_HT);
  set_cull_mode(0);
  struct Case {
    uint32_t morph;     // morph case: the weights
    uint32_t rotation;  // wall case: the code
    int x, y;
    bool covered;
  } cases[] = {
      {0xFF000000u, 99, 40, 60, true},  {0xFF000000u, 99, 72, 60, false},
      {0xFFFF0000u, 99, 72, 60, true},  {0xFFFF0000u, 99, 40, 60, false},
      {0xFF00FF00u, 99, 40, 108, true}, {0xFF00FF00u, 99, 40, 60, false},
      {0, 0, 84, 30, true},             {0, 6, 84, 30, false},
  };
  for (const Case& c : cases) {
    clear_view(0xFF000000);
    set_zenable(true);
    flat_view();
    InstRender* r;
    if (c.rotation == 99) {
      MorphInstance* m = (MorphInstance*)blob->add_instances(1);
      *m = MorphInstance{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-5, 0, 5}, 0xFFFFFFFFu}, c.morph};
      r = blob;
    } else {
      // The cell (0, 10): x 0..1 on screen, z behind the camera's plane.
      BuildingInstance* b = (BuildingInstance*)wall.add_instances(1);
      *b = BuildingInstance{0, 10, {0, 0, 6, 6}, 0xFF000000u | c.rotation};
      r = &wall;
    }
    start_inst_render();
    r->render();
    end_inst_render();
    set_zenable(false);
    EXPECT_EQ((target_pixel(c.x, c.y) & 0xFFFFFF) != 0, c.covered)
        << std::hex << c.morph << " " << std::dec << c.rotation << " at " << c.x << "," << c.y;
  }
  set_cull_mode(1);
}
