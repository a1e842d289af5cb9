#include "render/debug_vis.h"
#include <cmath>
#include <cstring>
#include "lib/check.h"
#include "render/d3d_render.h"
#include "render/d3d_shaders.h"
#include "render/renderBatch.h"

static_assert(sizeof(DebugVisVertex) == 16, "debug vertices are 16 bytes");

void (*debug_vis_draw_func)(int count, unsigned prim_type) = draw_list;

static Shader* debug_vis_shader = nullptr;
static VertexDecl* debug_vis_vdecl = nullptr;
static int debug_vis_prim = 0;  // the kind the writer runs for: D3DPT_TRIANGLELIST or D3DPT_LINELIST

void init_debug_vis() {
  static const vsd desc[] = {VSD_ELEM(0, 0, VSDT_FLOAT3, VSDU_POSITION, 0),
                             VSD_ELEM(12, 0, VSDT_D3DCOLOR, VSDU_COLOR, 0), VSD_END};
  debug_vis_vdecl = get_vdecl(desc);
  debug_vis_shader = create_shader("shaders/debug_vis.sh");
}

void close_debug_vis() {
  if (debug_vis_shader) destroy_shader(debug_vis_shader);
  debug_vis_shader = nullptr;
}

static void start_kind(int prim) {
  debug_vis_prim = prim;
  common_vb_writer.start(debug_vis_draw_func, (unsigned)prim, 0, sizeof(DebugVisVertex));
}

void start_draw_debug_vis() {
  set_vdecl(debug_vis_vdecl);
  set_shader(debug_vis_shader);
  set_cull_mode(0);
  start_kind(D3DPT_TRIANGLELIST);
}

void end_draw_debug_vis() {
  common_vb_writer.flush(true);
  debug_vis_prim = 0;
  set_cull_mode(1);
}

// Room for n vertices of the given kind: a kind switch draws what the
// writer holds and restarts it; a full buffer is drawn and a new one begun.
static DebugVisVertex* reserve(int prim, int n) {
  ASSERT(debug_vis_prim != 0);  // only between start_draw_debug_vis and end_draw_debug_vis
  DynVBWriter& w = common_vb_writer;
  if (prim != debug_vis_prim) {
    w.flush(true);
    start_kind(prim);
  }
  int bytes = n * (int)sizeof(DebugVisVertex);
  if (w.freeBytes() < bytes) w.flush(false);
  DebugVisVertex* v = (DebugVisVertex*)w.wptr;
  w.wptr += bytes;
  w.count++;
  return v;
}

static DebugVisVertex vertex(vec4f p, D3dColor c) {
  alignas(16) float t[4];
  _mm_store_ps(t, p);
  return DebugVisVertex{t[0], t[1], t[2], c.u};
}

void draw_debug_vis_tri(vec4f a, vec4f b, vec4f c, D3dColor ca, D3dColor cb, D3dColor cc) {
  DebugVisVertex* v = reserve(D3DPT_TRIANGLELIST, 3);
  v[0] = vertex(a, ca), v[1] = vertex(b, cb), v[2] = vertex(c, cc);
}

void draw_debug_vis_line(vec4f a, vec4f b, D3dColor ca, D3dColor cb) {
  DebugVisVertex* v = reserve(D3DPT_LINELIST, 2);
  v[0] = vertex(a, ca), v[1] = vertex(b, cb);
}

// The eight corners of the box lo..hi: bit 0 picks x, bit 1 y, bit 2 z.
static void box_corners(vec4f lo, vec4f hi, vec4f out[8]) {
  alignas(16) float l[4], h[4];
  _mm_store_ps(l, lo);
  _mm_store_ps(h, hi);
  for (int i = 0; i < 8; i++) out[i] = v_make(i & 1 ? h[0] : l[0], i & 2 ? h[1] : l[1], i & 4 ? h[2] : l[2], 1.0f);
}

void draw_debug_vis_solid_box(vec4f corner0, vec4f corner1, D3dColor color, float margin) {
  vec4f m = v_splat(margin);
  vec4f p[8];
  box_corners(v_sub(v_min(corner0, corner1), m), v_add(v_max(corner0, corner1), m), p);
  // Two triangles per face, as corner indices.
  static const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  for (const auto& f : faces) {
    draw_debug_vis_tri(p[f[0]], p[f[1]], p[f[2]], color, color, color);
    draw_debug_vis_tri(p[f[0]], p[f[2]], p[f[3]], color, color, color);
  }
}

void draw_debug_vis_cube(vec4f centre, float half_size, D3dColor color) {
  draw_debug_vis_solid_box(centre, centre, color, half_size);
}

void draw_debug_vis_wire_box(vec4f corner0, vec4f corner1, D3dColor color) {
  vec4f p[8];
  box_corners(v_min(corner0, corner1), v_max(corner0, corner1), p);
  // Every pair of corners differing in one bit is an edge.
  for (int i = 0; i < 8; i++)
    for (int bit = 1; bit < 8; bit <<= 1)
      if (!(i & bit)) draw_debug_vis_line(p[i], p[i | bit], color, color);
}

void draw_debug_vis_cross_point(vec4f p, float size, D3dColor color) {
  const vec4f axes[3] = {v_make(size, 0, 0), v_make(0, size, 0), v_make(0, 0, size)};
  for (const vec4f& a : axes) draw_debug_vis_line(v_sub(p, a), v_add(p, a), color, color);
}

void draw_debug_vis_sphere(vec4f centre, float radius, D3dColor color, int segments) {
  int m = segments < 2 ? 2 : segments;
  const float pi = 3.14159265358979f;
  auto point = [&](int i, int j) {
    float theta = pi * i / m, phi = pi * j / m;
    return v_add(centre, v_make(radius * sinf(theta) * cosf(phi), radius * cosf(theta), radius * sinf(theta) * sinf(phi)));
  };
  vec4f top = v_add(centre, v_make(0, radius, 0)), bottom = v_add(centre, v_make(0, -radius, 0));
  for (int i = 1; i < m; i++)
    for (int j = 0; j < 2 * m; j++) {
      vec4f p = point(i, j);
      draw_debug_vis_line(p, point(i, (j + 1) % (2 * m)), color, color);
      draw_debug_vis_line(p, i == m - 1 ? bottom : point(i + 1, j), color, color);
      if (i == 1) draw_debug_vis_line(p, top, color, color);
    }
}

void draw_debug_vis_sphere(const Matrix44& tm, vec4f local_sphere, D3dColor color, int segments) {
  alignas(16) float s[4];
  _mm_store_ps(s, local_sphere);
  vec4f centre = mat_transform(v_make(s[0], s[1], s[2], 1.0f), tm);
  draw_debug_vis_sphere(centre, s[3] * v_length3(tm.row(0)), color, segments);
}
