// Drawing the common effects: particles as instanced copies of one quad,
// trails and bolts as triangle lists, all through the shared vertex writer,
// into an effects target that is then blended over the scene image.
#include <cmath>
#include <cstring>
#include "fx/trailFx.h"
#include "lib/check.h"
#include "render/d3d_render.h"
#include "render/d3d_shaders.h"
#include "render/renderBatch.h"
#include "render/textures.h"
#include "render/view.h"

FxRenderTargets fx_render_targets = {};

namespace {

// Each shader in both forms: writing one floating-point target, or two
// 8-bit targets at once.
enum { SH_EFFECT, SH_BLEND_PART, SH_GLOW_PART, SH_POST_BLEND, SH_COUNT };
const char* const shader_files[SH_COUNT] = {"shaders/effect.sh", "shaders/blendPart.sh", "shaders/glowPart.sh",
                                            "shaders/postBlend.sh"};
const char SINGLE_RT_DEFINES[] = "SINGLE_RT\0 1\0";

struct FxDrawState {
  Texture* blend_tex = nullptr;
  Texture* glow_tex = nullptr;
  Texture* bolt_tex = nullptr;
  Shader* two_rt[SH_COUNT] = {};
  Shader* single_rt[SH_COUNT] = {};
  VertexBuffer* quad_vb = nullptr;
  IndexBuffer* quad_ib = nullptr;
  VertexDecl* particle_decl = nullptr;
  VertexDecl* ribbon_decl = nullptr;
};
FxDrawState fx_draw;

// The quad's corners, in the order of its two triangles' indices.
const float QUAD_CORNERS[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
const uint16_t QUAD_INDICES[6] = {0, 1, 2, 2, 1, 3};
constexpr unsigned QUAD_MESH_INFO = (4u << 16) | 2u;  // vertices << 16 | triangles

bool anything_to_draw() {
  if (blend_particles.live > 0 || glow_particles.live > 0 || bolts.count() > 0) return true;
  for (const Trail& t : trails)
    if (t.isAlive()) return true;
  return false;
}

// The part of the screen the effects cover, as tiles of a coarse grid over
// the screen, marked as points are added. Only the marked tiles of the
// effects target are cleared and blended over the scene: effects scattered
// over the view (a torch on either side) cost what they cover, not the
// rectangle around them all.
constexpr int FX_TILES_X = 16, FX_TILES_Y = 9;

struct ScreenBounds {
  Matrix44 view_proj;
  int wd = 1, ht = 1;  // the screen in pixels
  uint8_t tiles[FX_TILES_Y][FX_TILES_X] = {};
  bool whole = false;  // something reaches behind the camera: the whole screen

  // Places a point on screen (normalised device coordinates, -1..1, y up);
  // false for a point too close to or behind the camera to be placed.
  bool project(float x, float y, float z, float& nx, float& ny, float& w) const {
    const Matrix44& m = view_proj;
    float cx = x * m.m[0][0] + y * m.m[1][0] + z * m.m[2][0] + m.m[3][0];
    float cy = x * m.m[0][1] + y * m.m[1][1] + z * m.m[2][1] + m.m[3][1];
    w = x * m.m[0][3] + y * m.m[1][3] + z * m.m[2][3] + m.m[3][3];
    if (!(w > NEAR_W)) return false;
    nx = cx / w, ny = cy / w;
    return true;
  }
  // Marks the tiles under a rectangle of normalised device coordinates,
  // with a margin of two pixels for the jitter and rounding.
  void mark(float x0, float y0, float x1, float y1) {
    if (!(x1 >= -1 && x0 <= 1 && y1 >= -1 && y0 <= 1)) return;
    float px0 = (x0 * 0.5f + 0.5f) * (float)wd - 2, px1 = (x1 * 0.5f + 0.5f) * (float)wd + 2;
    float py0 = (0.5f - y1 * 0.5f) * (float)ht - 2, py1 = (0.5f - y0 * 0.5f) * (float)ht + 2;
    int c0 = tile_of(px0, wd, FX_TILES_X), c1 = tile_of(px1, wd, FX_TILES_X);
    int r0 = tile_of(py0, ht, FX_TILES_Y), r1 = tile_of(py1, ht, FX_TILES_Y);
    for (int r = r0; r <= r1; r++)
      for (int c = c0; c <= c1; c++) tiles[r][c] = 1;
  }
  // A point with a margin of r world units across the view: the margin's
  // extent on screen comes from the lengths of the matrix's x and y columns.
  // Returns false, marking nothing, for a point that cannot be placed.
  bool add(float x, float y, float z, float r, float col_x, float col_y) {
    if (whole) return true;
    float nx, ny, w;
    if (!project(x, y, z, nx, ny, w)) return false;
    float ex = r * col_x / w, ey = r * col_y / w;
    mark(nx - ex, ny - ey, nx + ex, ny + ey);
    return true;
  }
  static int tile_of(float p, int size, int n) {
    float t = floorf(p * (float)n / (float)size);
    return t < 0 ? 0 : t >= (float)n ? n - 1 : (int)t;
  }
  // Below this w (the view depth) a point is not placed: the camera's near
  // plane lies further out, so a camera-facing quad there is clipped whole.
  static constexpr float NEAR_W = 0.05f;
};

float column_length(const Matrix44& m, int c) {
  return sqrtf(m.m[0][c] * m.m[0][c] + m.m[1][c] * m.m[1][c] + m.m[2][c] * m.m[2][c]);
}

// What one frame draws, built on the CPU before anything is drawn, so that
// the covered part of the screen is known before the target is cleared.
struct FxFrame {
  DynArray<ParticleInstance> blend, glow;
  DynArray<FxVertex> ribbons;  // trails, then bolts from bolt_start on
  int bolt_start = 0;
};
FxFrame fx_frame;

void build_particles(const ParticlePool& pool, float t, float f, vec4f camera, DynArray<ParticleInstance>& out,
                     ScreenBounds& bounds) {
  out.resize(pool.live);
  int from = 0;
  int n = build_particle_instances_from(pool, from, t, f, camera, out.data(), pool.live);
  out.resize(n);
  // A rolled square reaches sqrt(2) times its size from its centre.
  float kx = 1.415f * column_length(bounds.view_proj, 0), ky = 1.415f * column_length(bounds.view_proj, 1);
  // A quad faces the camera, so all of it lies at its centre's depth: one
  // too near or behind is clipped whole and covers nothing.
  for (const ParticleInstance& p : out) bounds.add(p.x, p.y, p.z, fabsf(p.size), kx, ky);
}

void build_frame(float t, float f, vec4f camera, ScreenBounds& bounds) {
  FxFrame& fr = fx_frame;
  build_particles(blend_particles, t, f, camera, fr.blend, bounds);
  build_particles(glow_particles, t, f, camera, fr.glow, bounds);
  fr.ribbons.clear();
  vec4f right = cur_view_itm.row(0), up = cur_view_itm.row(1);
  for (const Trail& tr : trails) {
    if (!tr.isAlive()) continue;
    int at = fr.ribbons.count();
    fr.ribbons.resize(at + TRAIL_MAX_VERTICES);
    int n = build_trail_vertices(tr, f, camera, right, up, &fr.ribbons[at]);
    fr.ribbons.resize(at + n);
  }
  fr.bolt_start = fr.ribbons.count();
  for (const Bolt& b : bolts) {
    if (b.num_points < 2) continue;
    int at = fr.ribbons.count();
    fr.ribbons.resize(at + (b.num_points - 1) * 6);
    int n = build_bolt_vertices(b, t, camera, &fr.ribbons[at]);
    fr.ribbons.resize(at + n);
  }
  // A triangle with some corners behind the camera and some in front may
  // cross any part of the screen; one wholly behind shows nothing. A placed
  // triangle covers the tiles under its corners' rectangle.
  for (int i = 0; i + 2 < fr.ribbons.count() && !bounds.whole; i += 3) {
    int placed = 0;
    float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
    for (int k = 0; k < 3; k++) {
      const FxVertex& v = fr.ribbons[i + k];
      float nx, ny, w;
      if (!bounds.project(v.x, v.y, v.z, nx, ny, w)) continue;
      placed++;
      x0 = fminf(x0, nx), x1 = fmaxf(x1, nx), y0 = fminf(y0, ny), y1 = fmaxf(y1, ny);
    }
    if (placed == 1 || placed == 2) bounds.whole = true;
    if (placed == 3) bounds.mark(x0, y0, x1, y1);
  }
}

// Streams instances of the quad, one draw per buffer-full.
void draw_particles(const DynArray<ParticleInstance>& inst) {
  if (inst.count() == 0) return;
  DynVBWriter& w = common_vb_writer;
  set_vb(0, fx_draw.quad_vb, 0, sizeof(QUAD_CORNERS[0]));
  set_ib(fx_draw.quad_ib);
  w.start(draw_inst_list, QUAD_MESH_INFO, 1, sizeof(ParticleInstance));
  int done = 0;
  while (done < inst.count()) {
    int room = w.freeBytes() / (int)sizeof(ParticleInstance);
    if (room == 0) {
      w.flush(false);
      continue;
    }
    int n = inst.count() - done < room ? inst.count() - done : room;
    memcpy(w.wptr, &inst[done], (size_t)n * sizeof(ParticleInstance));
    w.wptr += n * (int)sizeof(ParticleInstance);
    w.count += n;
    done += n;
  }
  w.flush(true);
  set_instancing(0);
}

// Triangle lists of ribbon vertices first..last-1, in whole triangles per
// buffer (a long bolt may need several).
void draw_ribbons(int first, int last) {
  if (last <= first) return;
  DynVBWriter& w = common_vb_writer;
  w.start(draw_list, D3DPT_TRIANGLELIST, 0, sizeof(FxVertex));
  const int tri_bytes = 3 * (int)sizeof(FxVertex);
  int done = first;
  while (done < last) {
    int tris = w.freeBytes() / tri_bytes;
    if (tris == 0) {
      w.flush(false);
      continue;
    }
    int take = (last - done) / 3;
    if (take > tris) take = tris;
    memcpy(w.wptr, &fx_frame.ribbons[done], (size_t)take * tri_bytes);
    w.wptr += take * tri_bytes;
    w.count += take;
    done += take * 3;
  }
  w.flush(true);
}

// The covered part of the screen as rectangles in pixels (row 0 at the
// top): each row of tiles' runs of marked tiles, or the whole screen. Returns
// how many (none when nothing is on screen).
struct PixelRect {
  int x, y, w, h;
};
PixelRect fx_rects[FX_TILES_X * FX_TILES_Y];

int screen_rects(const ScreenBounds& b, PixelRect* out) {
  if (b.whole) {
    out[0] = {0, 0, b.wd, b.ht};
    return 1;
  }
  int n = 0;
  for (int r = 0; r < FX_TILES_Y; r++) {
    int y0 = r * b.ht / FX_TILES_Y, y1 = (r + 1) * b.ht / FX_TILES_Y;
    for (int c = 0; c < FX_TILES_X; c++) {
      if (!b.tiles[r][c]) continue;
      int e = c;
      while (e + 1 < FX_TILES_X && b.tiles[r][e + 1]) e++;
      int x0 = c * b.wd / FX_TILES_X, x1 = (e + 1) * b.wd / FX_TILES_X;
      if (x1 > x0 && y1 > y0) out[n++] = {x0, y0, x1 - x0, y1 - y0};
      c = e;
    }
  }
  return n;
}

}  // namespace

void init_common_fx() {
  reset_common_fx();
  FxDrawState& d = fx_draw;
  d.blend_tex = get_texture("blendfx.dds", true);
  d.glow_tex = get_texture("glowfx.dds", true);
  d.bolt_tex = get_texture("lightning.dds", true);
  for (int i = 0; i < SH_COUNT; i++) {
    d.two_rt[i] = create_shader(shader_files[i]);
    d.single_rt[i] = create_shader(shader_files[i], SINGLE_RT_DEFINES);
  }
  d.quad_vb = create_vb(sizeof(QUAD_CORNERS), VBF_STATIC);
  d.quad_ib = create_ib(6, VBF_STATIC);
  if (!d.quad_vb || !d.quad_ib) fatal("can't create particle VB");
  void* v = lock_vb(d.quad_vb, 0, sizeof(QUAD_CORNERS));
  void* i = lock_ib(d.quad_ib, 0, sizeof(QUAD_INDICES));
  if (!v || !i) fatal("can't create particle VB");
  memcpy(v, QUAD_CORNERS, sizeof(QUAD_CORNERS));
  memcpy(i, QUAD_INDICES, sizeof(QUAD_INDICES));
  unlock_vb(d.quad_vb);
  unlock_ib(d.quad_ib);
  static const vsd particle_desc[] = {
      VSD_ELEM(0, 0, VSDT_FLOAT2, VSDU_POSITION, 0),   // quad corner
      VSD_ELEM(0, 1, VSDT_FLOAT4, VSDU_TEXCOORD, 0),   // position, size
      VSD_ELEM(16, 1, VSDT_FLOAT1, VSDU_TEXCOORD, 1),  // roll
      VSD_ELEM(20, 1, VSDT_D3DCOLOR, VSDU_COLOR, 0),
      VSD_ELEM(24, 1, VSDT_FLOAT4, VSDU_TEXCOORD, 2),  // atlas centre, half sizes
      VSD_END};
  static const vsd ribbon_desc[] = {VSD_ELEM(0, 0, VSDT_FLOAT3, VSDU_POSITION, 0),
                                    VSD_ELEM(12, 0, VSDT_D3DCOLOR, VSDU_COLOR, 0),
                                    VSD_ELEM(16, 0, VSDT_FLOAT2, VSDU_TEXCOORD, 0), VSD_END};
  d.particle_decl = get_vdecl(particle_desc);
  d.ribbon_decl = get_vdecl(ribbon_desc);
}

void close_common_fx() {
  FxDrawState& d = fx_draw;
  for (Texture** t : {&d.blend_tex, &d.glow_tex, &d.bolt_tex}) {
    if (*t) free_texture(*t);
    *t = nullptr;
  }
  for (int i = 0; i < SH_COUNT; i++) {
    if (d.two_rt[i]) destroy_shader(d.two_rt[i]);
    if (d.single_rt[i]) destroy_shader(d.single_rt[i]);
    d.two_rt[i] = d.single_rt[i] = nullptr;
  }
  if (d.quad_vb) free_vb(d.quad_vb);
  if (d.quad_ib) free_ib(d.quad_ib);
  d.quad_vb = nullptr;
  d.quad_ib = nullptr;
  fx_frame.blend.clear();
  fx_frame.glow.clear();
  fx_frame.ribbons.clear();
}

void render_common_fx(float t, float f) {
  FxDrawState& d = fx_draw;
  const FxRenderTargets& rt = fx_render_targets;
  if (!d.quad_vb || !rt.scene_image || !*rt.scene_image || !rt.view_proj) return;
  if (!anything_to_draw()) return;
  Texture* fp = rt.fp ? *rt.fp : nullptr;
  Texture* a = rt.a ? *rt.a : nullptr;
  Texture* b = rt.b ? *rt.b : nullptr;
  if (!fp && (!a || !b)) return;
  Shader* const* sh = fp ? d.single_rt : d.two_rt;
  vec4f camera = cur_view_itm.row(3);

  ScreenBounds bounds;
  bounds.view_proj = *rt.view_proj;
  bounds.wd = d3d_wd, bounds.ht = d3d_ht;
  build_frame(t, f, camera, bounds);
  int rects = screen_rects(bounds, fx_rects);
  if (rects == 0) return;

  // 1. The effects target(s), tested against the scene's depth, cleared
  // where the effects lie.
  for (int s = 0; s < 2; s++) set_texture(s, nullptr);  // neither target may be read while drawn
  if (fp) {
    set_render_target(fp, 0, true);
    set_render_target(nullptr, 1, false);
  } else {
    set_render_target(a, 0, true);
    set_render_target(b, 1, false);
  }
  for (int i = 0; i < rects; i++) {
    const PixelRect& r = fx_rects[i];
    set_viewport(r.x, r.y, r.w, r.h);
    clear_view_color(D3dColor(0u));
  }
  set_viewport(0, 0, d3d_wd, d3d_ht);
  set_blend_additive();
  set_cull_mode(0);
  set_zenable(true);
  set_zwrite(false);
  set_stencil_test(0, 0, D3DCMP_ALWAYS);

  // 2. Particles.
  set_vdecl(d.particle_decl);
  set_texture_filter(0, true);
  set_texture_address(0, 0);
  set_shader(sh[SH_BLEND_PART]);
  set_texture(0, d.blend_tex);
  draw_particles(fx_frame.blend);
  set_shader(sh[SH_GLOW_PART]);
  set_texture(0, d.glow_tex);
  draw_particles(fx_frame.glow);

  // 3-4. Trails over the glow atlas, then lightning.
  set_vdecl(d.ribbon_decl);
  set_shader(sh[SH_EFFECT]);
  draw_ribbons(0, fx_frame.bolt_start);
  set_texture(0, d.bolt_tex);
  draw_ribbons(fx_frame.bolt_start, fx_frame.ribbons.count());

  // 5. Back to the scene image, and the effects over it, within the same
  // rectangles: the full-screen mapping of texture coordinates is narrowed
  // to each.
  set_blend_none();
  set_cull_mode(1);
  set_zwrite(true);
  if (!fp) set_render_target(nullptr, 1, false);
  set_render_target(*rt.scene_image, 0, true);
  set_wireframe(false);
  set_zenable(false);
  set_texture(0, fp ? fp : a);
  set_texture(1, fp ? nullptr : b);
  for (int s = 0; s < 2; s++) {
    set_texture_address(s, 1);
    set_texture_filter(s, false);
  }
  float W = (float)d3d_wd, H = (float)d3d_ht;
  set_shader(sh[SH_POST_BLEND]);
  set_blend_prealpha();
  for (int i = 0; i < rects; i++) {
    const PixelRect& r = fx_rects[i];
    float rx = (float)r.x, ry = (float)r.y, rw = (float)r.w, rh = (float)r.h;
    float c16[4] = {0.5f * rw / W, -0.5f * rh / H, (rx + 0.5f * rw + 0.5f) / W, (ry + 0.5f * rh + 0.5f) / H};
    set_vs_consts(16, c16, 1);
    set_viewport(r.x, r.y, r.w, r.h);
    draw_postfx();
  }
  set_viewport(0, 0, d3d_wd, d3d_ht);
  set_blend_none();
  set_zenable(true);
  for (int s = 0; s < 2; s++) {
    set_texture(s, nullptr);
    set_texture_address(s, 0);
    set_texture_filter(s, true);
  }
}
