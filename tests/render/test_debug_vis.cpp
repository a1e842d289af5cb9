// Debug drawing (one draw per change of primitive kind, shape sizes, pixels
// on the device) and the view planes of perspective and orthographic cameras.
#include <sys/stat.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>
#include "render/debug_vis.h"
#include "render/renderBatch.h"
#include "render/view.h"
#include "tests/render/gl_fixture.h"

// Every draw the writer makes: (primitive count, kind).
static std::vector<std::pair<int, unsigned>> draws;
static void count_draw(int count, unsigned prim) {
  draws.push_back({count, prim});
  draw_list(count, prim);
}

class DebugVis : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    test_window();
    std::string sh;
    ASSERT_TRUE(read_file(std::string(test_folder("QV_SOURCE_DIR")) + "/data/shaders/debug_vis.sh", sh));
    mkdir(test_app_dir().file("shaders").c_str(), 0755);
    write_app_file("shaders/debug_vis.sh", sh);
    init_debug_vis();
  }
  static void TearDownTestSuite() {
    close_debug_vis();
    debug_vis_draw_func = draw_list;
  }
  void SetUp() override {
    draws.clear();
    debug_vis_draw_func = count_draw;
    // World space is clip space: identity view-projection.
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    set_vs_consts(0, identity, 4);
    set_back_buffer_target();
    clear_view(D3dColor(0xFF000000));
  }
};

static const vec4f A = v_make(0, 0, 0.5f, 1), B = v_make(0.5f, 0, 0.5f, 1), C = v_make(0, 0.5f, 0.5f, 1);
static const D3dColor RED(0xFFFF0000);

// Lines and triangles never share a buffer: each change of kind draws what
// came before; the end draws the rest.
TEST_F(DebugVis, OneDrawPerChangeOfKind) {
  struct Case {
    const char* calls;  // 'l' a line, 't' a triangle
    std::vector<std::pair<int, unsigned>> expected;
  };
  const unsigned L = D3DPT_LINELIST, T = D3DPT_TRIANGLELIST;
  const Case cases[] = {
      {"", {}},
      {"ll", {{2, L}}},
      {"tt", {{2, T}}},
      {"ltlt", {{1, L}, {1, T}, {1, L}, {1, T}}},
      {"lltttl", {{2, L}, {3, T}, {1, L}}},
  };
  for (const Case& c : cases) {
    draws.clear();
    start_draw_debug_vis();
    for (const char* p = c.calls; *p; p++) {
      if (*p == 'l')
        draw_debug_vis_line(A, B, RED, RED);
      else
        draw_debug_vis_tri(A, B, C, RED, RED, RED);
    }
    end_draw_debug_vis();
    EXPECT_EQ(draws, c.expected) << c.calls;
  }
}

// Primitive counts of the shapes; spheres of fewer than 2 segments use 2.
TEST_F(DebugVis, ShapesDrawTheirPrimitives) {
  auto prims = [](unsigned kind) {
    int n = 0;
    for (auto& d : draws) n += d.second == kind ? d.first : 0;
    return n;
  };
  struct Case {
    const char* what;
    void (*draw)();
    int lines, tris;
  };
  const Case cases[] = {
      {"solid box", [] { draw_debug_vis_solid_box(A, B, RED, 0.1f); }, 0, 12},
      {"cube", [] { draw_debug_vis_cube(A, 0.2f, RED); }, 0, 12},
      {"wire box", [] { draw_debug_vis_wire_box(A, C, RED); }, 12, 0},
      {"cross point", [] { draw_debug_vis_cross_point(A, 0.1f, RED); }, 3, 0},
      // m segments: (m - 1) rings of 2m points, each with a line along the
      // ring and one down, plus 2m lines to the top pole.
      {"sphere, 0 segments", [] { draw_debug_vis_sphere(A, 0.5f, RED, 0); }, 12, 0},
      {"sphere, 1 segment", [] { draw_debug_vis_sphere(A, 0.5f, RED, 1); }, 12, 0},
      {"sphere, 2 segments", [] { draw_debug_vis_sphere(A, 0.5f, RED, 2); }, 12, 0},
      {"sphere, 3 segments", [] { draw_debug_vis_sphere(A, 0.5f, RED, 3); }, 30, 0},
  };
  for (const Case& c : cases) {
    draws.clear();
    start_draw_debug_vis();
    c.draw();
    end_draw_debug_vis();
    EXPECT_EQ(prims(D3DPT_LINELIST), c.lines) << c.what;
    EXPECT_EQ(prims(D3DPT_TRIANGLELIST), c.tris) << c.what;
  }
}

// On the device: the solid box covers min..max of its corners (given in any
// order) grown by the margin; culling is off, so every face shows.
TEST_F(DebugVis, SolidBoxCoversItsGrownExtent) {
  set_zenable(false);
  start_draw_debug_vis();
  draw_debug_vis_solid_box(v_make(0.25f, 0.25f, 0.6f, 1), v_make(-0.25f, -0.25f, 0.4f, 1), RED, 0.25f);
  end_draw_debug_vis();
  set_zenable(true);
  flush_gpu();
  // NDC -0.5..0.5 of a 160 x 120 target: pixels 40..119 and 30..89.
  struct Case {
    int x, y;
    uint32_t color;
  };
  const Case cases[] = {{80, 60, 0xFFFF0000u}, {42, 32, 0xFFFF0000u}, {117, 87, 0xFFFF0000u},
                        {37, 60, 0xFF000000u}, {122, 60, 0xFF000000u}, {80, 27, 0xFF000000u}};
  for (const Case& c : cases) EXPECT_EQ(target_pixel(c.x, c.y), c.color) << c.x << "," << c.y;
}

// The sphere through a matrix: centre moved as a point, radius scaled by the
// first row's length (the wire's extreme points show where it went).
TEST_F(DebugVis, SphereThroughAMatrix) {
  Matrix44 tm = Matrix44::identity();
  tm.m[0][0] = tm.m[1][1] = tm.m[2][2] = 0.5f;
  tm.m[3][0] = 0.25f;
  set_zenable(false);
  start_draw_debug_vis();
  draw_debug_vis_sphere(tm, v_make(0, 0, 1, 1), D3dColor(0xFF00FF00), 8);  // centre (0.25, 0, 0.5), r 0.5
  end_draw_debug_vis();
  set_zenable(true);
  flush_gpu();
  // The wire's extent: NDC x -0.25..0.75, y -0.5..0.5, that is columns
  // 60..140 and rows 30..90 of the 160 x 120 target, give or take a pixel.
  int x0 = TEST_WD, x1 = -1, y0 = TEST_HT, y1 = -1;
  for (int y = 0; y < TEST_HT; y++)
    for (int x = 0; x < TEST_WD; x++)
      if (target_pixel(x, y) == 0xFF00FF00u) x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
  EXPECT_NEAR(x0, 60, 2);
  EXPECT_NEAR(x1, 140, 2);
  EXPECT_NEAR(y0, 30, 2);
  EXPECT_NEAR(y1, 90, 2);
}

static float plane_dist(int i, vec4f p) { return clip_plane_distance(cur_clip_planes[i], p); }

// Frustum planes: the camera lies on all four; points inside the view are
// inside, points beside, above, below or behind it are not.
TEST(ViewPlanes, FrustumPlanes) {
  Matrix44 proj = Matrix44::identity();
  proj.m[0][0] = 0.5f, proj.m[1][1] = 1.0f;  // 2:1 wide, 90 degrees high
  struct Camera {
    const char* what;
    Matrix44 tm;
  };
  Matrix44 turned = Matrix44::identity();  // looking along +x, from (10, 2, -3)
  turned.setRow(0, v_make(0, 0, -1, 0));
  turned.setRow(1, v_make(0, 1, 0, 0));
  turned.setRow(2, v_make(1, 0, 0, 0));
  turned.setRow(3, v_make(10, 2, -3, 1));
  const Camera cams[] = {{"identity", Matrix44::identity()}, {"turned and moved", turned}};
  struct Point {
    float right, up, forward;  // in the camera's axes
    bool inside;
  };
  const Point points[] = {
      {0, 0, 5, true},  {1.9f, 0, 1, true}, {-1.9f, 0, 1, true}, {0, 0.9f, 1, true}, {0, -0.9f, 1, true},
      {2.1f, 0, 1, false}, {-2.1f, 0, 1, false}, {0, 1.1f, 1, false}, {0, -1.1f, 1, false}, {0, 0, -1, false},
  };
  for (const Camera& cam : cams) {
    SCOPED_TRACE(cam.what);
    set_frustum_planes(cam.tm, proj);
    vec4f pos = cam.tm.row(3);
    for (int i = 0; i < 4; i++) {
      EXPECT_EQ(plane_dist(i, pos), 0.0f) << "plane " << i;
      EXPECT_NEAR(v_length3(_mm_load_ps(cur_clip_planes[i])), 1.0f, 1e-6f);
    }
    EXPECT_TRUE(inside_clip_planes(pos));
    for (const Point& p : points) {
      vec4f w = mat_transform(v_make(p.right, p.up, p.forward, 1), cam.tm);
      EXPECT_EQ(inside_clip_planes(w), p.inside) << p.right << " " << p.up << " " << p.forward;
    }
  }
  // Order left, right, bottom, top: each plane faces its own side.
  set_frustum_planes(Matrix44::identity(), proj);
  EXPECT_LT(cur_clip_planes[0][0], 0);
  EXPECT_GT(cur_clip_planes[1][0], 0);
  EXPECT_LT(cur_clip_planes[2][1], 0);
  EXPECT_GT(cur_clip_planes[3][1], 0);
}

// Orthographic planes from a view-projection: a box of half extents 10 (x)
// and 5 (y) around (3, 4): points on its sides are inside, beyond them not.
TEST(ViewPlanes, OrthoPlanes) {
  Matrix44 vp = Matrix44::identity();
  vp.m[0][0] = 0.1f, vp.m[1][1] = 0.2f, vp.m[2][2] = 0.01f;
  vp.m[3][0] = -0.3f, vp.m[3][1] = -0.8f;
  set_ortho_planes(vp);
  struct Point {
    float x, y;
    bool inside;
  };
  const Point points[] = {{3, 4, true},   {13, 4, true},  {-7, 4, true},  {3, 9, true},  {3, -1, true},
                          {13.1f, 4, false}, {-7.1f, 4, false}, {3, 9.1f, false}, {3, -1.1f, false}};
  for (const Point& p : points)
    EXPECT_EQ(inside_clip_planes(v_make(p.x, p.y, 50, 1)), p.inside) << p.x << "," << p.y;
  EXPECT_NEAR(plane_dist(0, v_make(13, 0, 0, 1)), 0.0f, 1e-4f);  // +x side first
  EXPECT_NEAR(plane_dist(3, v_make(0, -1, 0, 1)), 0.0f, 1e-4f);  // -y side last
  // A singular matrix keeps the planes.
  float before[4][4];
  memcpy(before, cur_clip_planes, sizeof(before));
  Matrix44 zero = {};
  set_ortho_planes(zero);
  EXPECT_EQ(memcmp(before, cur_clip_planes, sizeof(before)), 0);
}
