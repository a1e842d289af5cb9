#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include "render/mesh.h"
#include "tests/render/gl_fixture.h"
#include "tools/r3d_writer.h"

namespace {

// A small valid mesh: one quad of two triangles, position and colour.
R3dMeshDesc quad_mesh() {
  R3dMeshDesc m;
  m.shader = "quad.sh";
  m.class_name = "Simple";
  m.textures = {"grass.dds", "spare.dds"};
  m.num_entries = 2;
  m.floats[0] = 1.5f, m.floats[3] = -2.0f;
  m.elements = {{0, 0, VSDT_FLOAT3, VSDU_POSITION, 0}, {12, 0, VSDT_D3DCOLOR, VSDU_COLOR, 0}};
  m.stride = 16;
  for (int i = 0; i < 4; i++) {
    float p[3] = {(float)(i & 1), (float)(i >> 1), 0};
    uint32_t c = 0xFF000000u + (uint32_t)i;
    uint8_t v[16];
    memcpy(v, p, 12);
    memcpy(v + 12, &c, 4);
    m.vertices.insert(m.vertices.end(), v, v + 16);
  }
  m.indices = {0, 1, 2, 2, 1, 3};
  return m;
}

bool parse(const std::vector<uint8_t>& file, Mesh& m, MeshError& err) {
  MeshPayloadData payload;
  // An exactly sized copy, so a read past the end is caught by the sanitizers.
  std::vector<uint8_t> exact(file);
  return parse_mesh_file(exact.data(), (int64_t)exact.size(), m, payload, err);
}

void put_u32(std::vector<uint8_t>& f, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) f[at + i] = (uint8_t)(v >> (8 * i));
}

}  // namespace

TEST(MeshFile, ReadsEveryField) {
  std::vector<uint8_t> file = build_r3d(quad_mesh());
  Mesh m;
  MeshError err;
  MeshPayloadData payload;
  ASSERT_TRUE(parse_mesh_file(file.data(), (int64_t)file.size(), m, payload, err)) << err.reason.c_str();
  EXPECT_STREQ(m.shader_name, "quad.sh");
  EXPECT_STREQ(m.class_name, "Simple");
  ASSERT_EQ(m.textures.count(), 2);
  EXPECT_STREQ(m.textures[1], "spare.dds");
  EXPECT_EQ(m.entries.count(), 2);
  EXPECT_EQ(m.floats[0], 1.5f);
  EXPECT_EQ(m.floats[3], -2.0f);
  ASSERT_EQ(m.decl.count(), 2);
  EXPECT_EQ(m.decl[1].offset, 12);
  EXPECT_EQ(m.decl[1].type, VSDT_D3DCOLOR);
  EXPECT_EQ(m.stride, 16);
  EXPECT_EQ(m.num_vertices, 4);
  EXPECT_EQ(m.num_triangles, 2);
  uint32_t c3;
  memcpy(&c3, payload.vertices + 3 * 16 + 12, 4);
  EXPECT_EQ(c3, 0xFF000003u);
  EXPECT_EQ(payload.indices[10], 3);
}

// The bounding sphere the module culls instances by: around the middle of
// the positions' box, through the farthest vertex; unknown (never culled)
// without a float position.
TEST(MeshFile, BoundsTheVertexPositions) {
  Mesh m;
  MeshError err;
  R3dMeshDesc quad = quad_mesh();
  ASSERT_TRUE(parse(build_r3d(quad), m, err)) << err.reason.c_str();
  EXPECT_FLOAT_EQ(m.bound_center[0], 0.5f);
  EXPECT_FLOAT_EQ(m.bound_center[1], 0.5f);
  EXPECT_FLOAT_EQ(m.bound_center[2], 0.0f);
  EXPECT_FLOAT_EQ(m.bound_radius, sqrtf(0.5f));

  // Positions after the colour: the element's offset is followed.
  R3dMeshDesc moved = quad;
  moved.elements = {{4, 0, VSDT_FLOAT3, VSDU_POSITION, 0}, {0, 0, VSDT_D3DCOLOR, VSDU_COLOR, 0}};
  for (size_t v = 0; v < 4; v++) {
    uint8_t* at = &moved.vertices[v * 16];
    uint8_t color[4], pos[12];
    memcpy(pos, at, 12);
    memcpy(color, at + 12, 4);
    float p[3];
    memcpy(p, pos, 12);
    p[2] = v == 3 ? 4.0f : 0.0f;
    memcpy(at, color, 4);
    memcpy(at + 4, p, 12);
  }
  Mesh mm;
  ASSERT_TRUE(parse(build_r3d(moved), mm, err)) << err.reason.c_str();
  EXPECT_FLOAT_EQ(mm.bound_center[2], 2.0f);
  EXPECT_FLOAT_EQ(mm.bound_radius, sqrtf(0.25f + 0.25f + 4.0f));

  R3dMeshDesc shorts = quad;
  shorts.elements[0].type = VSDT_SHORT2;
  Mesh ms;
  ASSERT_TRUE(parse(build_r3d(shorts), ms, err)) << err.reason.c_str();
  EXPECT_LT(ms.bound_radius, 0.0f);
}

TEST(MeshFile, RefusesBadInputWithTheFieldAndItsOffset) {
  const std::vector<uint8_t> good = build_r3d(quad_mesh());
  // Offsets in the file: header 8, shader string 1+7+1 = 9 → class at 17.
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    const char* reason;
    int offset;
  };
  std::vector<Case> cases;
  for (uint32_t bit = 0; bit < 32; bit += 7) {
    std::vector<uint8_t> f = good;
    put_u32(f, 0, 0x14030200u ^ (1u << bit));
    cases.push_back({"version bit", f, "Invalid mesh file version", -1});
  }
  {
    std::vector<uint8_t> f = good;
    put_u32(f, 4, (uint32_t)(good.size() - 8 + 1));
    cases.push_back({"payload size past the file", f, "File is shorter than its payload size", 4});
  }
  {
    std::vector<uint8_t> f = good;
    f[17] = 200;  // class name length past the payload
    cases.push_back({"class name past the payload", f, "Class name runs past the payload", 17});
  }
  {
    std::vector<uint8_t> f = good;
    f[8 + 1 + 7] = 'x';  // shader name's terminating zero
    cases.push_back({"unterminated string", f, "String is not terminated by a zero byte", 8});
  }
  {
    R3dMeshDesc m = quad_mesh();
    m.textures[0] = std::string(64, 't');
    cases.push_back({"texture name of 64", build_r3d(m), "Name is too long", 8 + 9 + 8 + 1});
  }
  {
    R3dMeshDesc m = quad_mesh();
    m.indices[4] = 4;
    std::vector<uint8_t> f = build_r3d(m);
    cases.push_back({"index past the vertices", f, "Index past the last vertex", (int)f.size() - 4});
  }
  {
    R3dMeshDesc m = quad_mesh();
    m.elements[1].offset = 13;  // a colour reaching past the 16-byte vertex
    cases.push_back({"element past the stride", build_r3d(m), "Invalid vertex element", -2});
  }
  {
    R3dMeshDesc m = quad_mesh();
    m.elements[0].stream = 1;
    cases.push_back({"element of stream 1", build_r3d(m), "Invalid vertex element", -2});
  }
  {
    // The payload size cut short: the last index runs past it, though the
    // file's bytes are still there.
    std::vector<uint8_t> f = good;
    put_u32(f, 4, (uint32_t)(good.size() - 8 - 1));
    cases.push_back({"indices past the payload", f, "Indices run past the payload", (int)good.size() - 12});
  }
  {
    // A huge vertex count with few bytes behind it is refused without allocating.
    R3dMeshDesc m = quad_mesh();
    std::vector<uint8_t> f = build_r3d(m);
    size_t counts = f.size() - 6 * 2 - 16 * 4 - 12;
    put_u32(f, counts + 4, 65535);
    cases.push_back({"vertex count past the payload", f, "Vertices run past the payload", (int)counts + 12});
    put_u32(f, counts + 4, 65536);
    cases.push_back({"vertex count over the limit", f, "Invalid vertex count", (int)counts + 4});
    put_u32(f, counts + 4, 4);
    put_u32(f, counts, 0);
    cases.push_back({"zero stride", f, "Invalid vertex stride", (int)counts});
  }
  for (const Case& c : cases) {
    Mesh m;
    MeshError err;
    EXPECT_FALSE(parse(c.file, m, err)) << c.what;
    EXPECT_STREQ(err.reason, c.reason) << c.what;
    if (c.offset != -2) {
      EXPECT_EQ(err.offset, c.offset) << c.what;
    }
  }
  // Every truncation of a good file is refused.
  for (size_t n = 0; n < good.size(); n++) {
    std::vector<uint8_t> f(good.begin(), good.begin() + (long)n);
    Mesh m;
    MeshError err;
    EXPECT_FALSE(parse(f, m, err)) << n;
  }
  // Bytes after the payload are not read.
  std::vector<uint8_t> longer = good;
  longer.push_back(0xEE);
  Mesh m;
  MeshError err;
  EXPECT_TRUE(parse(longer, m, err)) << err.reason.c_str();
}

// ---- the cache, with real buffers on the GL device

class MeshCache : public ::testing::Test {
 protected:
  void SetUp() override {
    test_window();
    std::vector<uint8_t> f = build_r3d(quad_mesh());
    write_app_file("quad.r3d", std::string(f.begin(), f.end()));
  }
  void TearDown() override { free_all_meshes(); }
};

TEST_F(MeshCache, SharesByPathIgnoringCaseAndFreesAtZero) {
  Mesh* a = get_mesh("quad.r3d", true);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->refs, 1);
  ASSERT_NE(a->vb, nullptr);
  ASSERT_NE(a->ib, nullptr);
  EXPECT_EQ(a->vb->size, 64);
  EXPECT_EQ(a->ib->size, 12);
  EXPECT_NE(strstr(a->path.c_str(), "/quad.r3d"), nullptr);
  Mesh* b = get_mesh("QUAD.r3D", true);
  EXPECT_EQ(b, a);
  EXPECT_EQ(a->refs, 2);
  EXPECT_EQ(mesh_cache_count(), 1);
  release_mesh(b);
  EXPECT_EQ(mesh_cache_count(), 1);
  release_mesh(a);
  EXPECT_EQ(mesh_cache_count(), 0);
  release_mesh(nullptr);
}

TEST_F(MeshCache, LoadErrorsNameTheFile) {
  std::vector<uint8_t> f = build_r3d(quad_mesh());
  put_u32(f, 0, 0x14030201u);
  write_app_file("badver.r3d", std::string(f.begin(), f.end()));
  EXPECT_EQ(get_mesh("badver.r3d", false), nullptr);
  EXPECT_EQ(get_mesh("missing.r3d", false), nullptr);
  EXPECT_EQ(mesh_cache_count(), 0);
  EXPECT_EXIT(get_mesh("badver.r3d", true), testing::ExitedWithCode(100),
              "Error reading mesh file '[^']*/badver\\.r3d':\nInvalid mesh file version \\(offset -1\\)");
  EXPECT_EXIT(get_mesh("missing.r3d", true), testing::ExitedWithCode(100),
              "Error reading mesh file '[^']*/missing\\.r3d':\nCan't open file \\(offset -1\\)");
  f = build_r3d(quad_mesh());
  f[17] = 250;
  write_app_file("short.r3d", std::string(f.begin(), f.end()));
  EXPECT_EXIT(get_mesh("short.r3d", true), testing::ExitedWithCode(100),
              "'[^']*/short\\.r3d':\nClass name runs past the payload \\(offset 17\\)");
}

TEST_F(MeshCache, GeneratedMeshesLoad) {
  const char* names[] = {"tree1", "tree1f", "tree_palm", "tree_dead", "stone1", "menhir1", "menhir2", "stone_cup1"};
  for (const char* n : names) {
    std::string path = std::string(QV_GAME_DIR) + "/meshes/" + n + ".r3d";
    Mesh* m = get_mesh(path.c_str(), false);
    ASSERT_NE(m, nullptr) << n;
    EXPECT_STREQ(m->class_name, "Simple");
    EXPECT_GT(m->num_triangles, 40) << n;
    EXPECT_LT(m->num_triangles, 1000) << n;
  }
  EXPECT_EQ(mesh_cache_count(), 8);
}

// ---- the generated tree crowns: the triangles hidden inside another part
// of the crown are left out of the files, and no hole may show where they
// were. Seen from outside, a line's first hit on a solid whose faces turn
// outwards is a face turned towards it; through a hole, the line meets the
// inside of the far wall (a face turned away) first.

namespace {

struct TriangleSoup {
  std::vector<float> pos;  // x, y, z a vertex
  std::vector<uint16_t> idx;
};

TriangleSoup read_generated_mesh(const char* name) {
  TriangleSoup soup;
  std::string path = std::string(QV_GAME_DIR) + "/meshes/" + name + ".r3d";
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return soup;
  std::vector<uint8_t> bytes;
  uint8_t buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof(buf), f)) > 0;) bytes.insert(bytes.end(), buf, buf + n);
  fclose(f);
  Mesh m;
  MeshPayloadData payload;
  MeshError err;
  if (!parse_mesh_file(bytes.data(), (int64_t)bytes.size(), m, payload, err)) return soup;
  for (int v = 0; v < m.num_vertices; v++) {
    float p[3];
    memcpy(p, payload.vertices + (size_t)v * m.stride, 12);
    soup.pos.insert(soup.pos.end(), p, p + 3);
  }
  soup.idx.resize((size_t)m.num_triangles * 3);
  memcpy(soup.idx.data(), payload.indices, soup.idx.size() * 2);
  return soup;
}

// Whether the first triangle the line o + t * d meets, coming from t = -inf,
// faces the line's start (true also when it meets none).
bool first_hit_faces_line(const TriangleSoup& s, const double o[3], const double d[3]) {
  double nearest = 1e30, facing = -1;
  for (size_t i = 0; i < s.idx.size(); i += 3) {
    double a[3], e1[3], e2[3];
    for (int k = 0; k < 3; k++) {
      a[k] = s.pos[s.idx[i] * 3 + k];
      e1[k] = s.pos[s.idx[i + 1] * 3 + k] - a[k];
      e2[k] = s.pos[s.idx[i + 2] * 3 + k] - a[k];
    }
    double h[3] = {d[1] * e2[2] - d[2] * e2[1], d[2] * e2[0] - d[0] * e2[2], d[0] * e2[1] - d[1] * e2[0]};
    double det = e1[0] * h[0] + e1[1] * h[1] + e1[2] * h[2];
    if (fabs(det) < 1e-15) continue;
    double sv[3] = {o[0] - a[0], o[1] - a[1], o[2] - a[2]};
    double u = (sv[0] * h[0] + sv[1] * h[1] + sv[2] * h[2]) / det;
    double q[3] = {sv[1] * e1[2] - sv[2] * e1[1], sv[2] * e1[0] - sv[0] * e1[2], sv[0] * e1[1] - sv[1] * e1[0]};
    double v = (d[0] * q[0] + d[1] * q[1] + d[2] * q[2]) / det;
    if (u < 0 || v < 0 || u + v > 1) continue;
    double t = (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) / det;
    // det is the face normal (e1 x e2) against -d: above 0 when it faces the start.
    if (t < nearest) nearest = t, facing = det;
  }
  return facing > 0 || nearest == 1e30;
}

// Lines in a grid across the tree (y 0..7, within 2.5 of the axis) along
// a few slanted directions, each taken from both ends; how many of them
// first meet a face turned away.
int lines_through_holes(const TriangleSoup& s) {
  const double dirs[3][3] = {{0.31, 0.12, 0.94}, {0.93, -0.21, 0.30}, {0.17, 0.97, -0.16}};
  int holes = 0;
  for (const auto& dir : dirs)
    for (double sign : {1.0, -1.0}) {
      double d[3] = {dir[0] * sign, dir[1] * sign, dir[2] * sign};
      double side[3] = {d[2], 0, -d[0]};
      double up[3] = {d[1] * side[2] - d[2] * side[1], d[2] * side[0] - d[0] * side[2], d[0] * side[1] - d[1] * side[0]};
      for (int i = 0; i < 40; i++)
        for (int j = 0; j < 56; j++) {
          double a = -2.5 + 5.0 * (i + 0.37) / 40, b = -3.5 + 7.0 * (j + 0.61) / 56;
          double o[3];
          for (int k = 0; k < 3; k++) o[k] = (k == 1 ? 3.5 : 0.0) + a * side[k] + b * up[k];
          holes += !first_hit_faces_line(s, o, d);
        }
    }
  return holes;
}

}  // namespace

TEST(GeneratedTrees, ShowNoHoleWhereHiddenFacesWereLeftOut) {
  for (const char* name : {"tree1", "tree1lod", "tree1lod2", "tree1f", "tree1flod"}) {
    TriangleSoup s = read_generated_mesh(name);
    ASSERT_FALSE(s.idx.empty()) << name;
    EXPECT_EQ(lines_through_holes(s), 0) << name;
    // The check sees a hole: the same tree without its face farthest out
    // from the trunk (on the crown's or the lowest tier's rim).
    size_t outer = 0;
    auto reach = [&](size_t i) {
      double x = 0, z = 0;
      for (int k = 0; k < 3; k++) x += s.pos[s.idx[i + k] * 3], z += s.pos[s.idx[i + k] * 3 + 2];
      return x * x + z * z;
    };
    for (size_t i = 0; i < s.idx.size(); i += 3)
      if (reach(i) > reach(outer)) outer = i;
    s.idx.erase(s.idx.begin() + (long)outer, s.idx.begin() + (long)outer + 3);
    EXPECT_GT(lines_through_holes(s), 0) << name;
  }
}
