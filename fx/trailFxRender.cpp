// Drawing the common effects: particles as instanced copies of one quad,
// trails and bolts as triangle lists, all through the shared vertex writer,
// into an effects target that is then blended over the scene image.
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
  DynArray<FxVertex> bolt_scratch;  // one bolt's vertices before they go to the writer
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

// Streams one pool's visible particles as instances of the quad, one draw
// per buffer-full.
void draw_particles(const ParticlePool& pool, float t, float f, vec4f camera) {
  if (pool.live == 0) return;
  DynVBWriter& w = common_vb_writer;
  set_vb(0, fx_draw.quad_vb, 0, sizeof(QUAD_CORNERS[0]));
  set_ib(fx_draw.quad_ib);
  w.start(draw_inst_list, QUAD_MESH_INFO, 1, sizeof(ParticleInstance));
  const int per_buffer = w.size / (int)sizeof(ParticleInstance);
  int from = 0;
  while (from < pool.recs.count()) {
    int room = w.freeBytes() / (int)sizeof(ParticleInstance);
    if (room == 0) {
      w.flush(false);
      room = per_buffer;
    }
    int n = build_particle_instances_from(pool, from, t, f, camera, (ParticleInstance*)w.wptr, room);
    w.wptr += n * (int)sizeof(ParticleInstance);
    w.count += n;
  }
  w.flush(true);
  set_instancing(0);
}

void draw_trails(float f, vec4f camera) {
  DynVBWriter& w = common_vb_writer;
  vec4f right = cur_view_itm.row(0), up = cur_view_itm.row(1);
  w.start(draw_list, D3DPT_TRIANGLELIST, 0, sizeof(FxVertex));
  const int most = TRAIL_MAX_VERTICES * (int)sizeof(FxVertex);
  for (const Trail& tr : trails) {
    if (!tr.isAlive()) continue;
    if (w.freeBytes() < most) w.flush(false);
    int n = build_trail_vertices(tr, f, camera, right, up, (FxVertex*)w.wptr);
    w.wptr += n * (int)sizeof(FxVertex);
    w.count += n / 3;
  }
  w.flush(true);
}

// A bolt may hold more triangles than one buffer: its vertices are built
// aside and copied over in whole triangles.
void draw_bolts(float t, vec4f camera) {
  DynVBWriter& w = common_vb_writer;
  w.start(draw_list, D3DPT_TRIANGLELIST, 0, sizeof(FxVertex));
  const int tri_bytes = 3 * (int)sizeof(FxVertex);
  for (const Bolt& b : bolts) {
    if (b.num_points < 2) continue;
    fx_draw.bolt_scratch.resize((b.num_points - 1) * 6);
    int n = build_bolt_vertices(b, t, camera, fx_draw.bolt_scratch.data());
    int done = 0;
    while (done < n) {
      int tris = w.freeBytes() / tri_bytes;
      if (tris == 0) {
        w.flush(false);
        continue;
      }
      int take = (n - done) / 3;
      if (take > tris) take = tris;
      memcpy(w.wptr, &fx_draw.bolt_scratch[done], (size_t)take * tri_bytes);
      w.wptr += take * tri_bytes;
      w.count += take;
      done += take * 3;
    }
  }
  w.flush(true);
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
  d.bolt_scratch.clear();
}

void render_common_fx(float t, float f) {
  FxDrawState& d = fx_draw;
  const FxRenderTargets& rt = fx_render_targets;
  if (!d.quad_vb || !rt.scene_image || !*rt.scene_image) return;
  if (!anything_to_draw()) return;
  Texture* fp = rt.fp ? *rt.fp : nullptr;
  Texture* a = rt.a ? *rt.a : nullptr;
  Texture* b = rt.b ? *rt.b : nullptr;
  if (!fp && (!a || !b)) return;
  Shader* const* sh = fp ? d.single_rt : d.two_rt;
  vec4f camera = cur_view_itm.row(3);

  // 1. The effects target(s), tested against the scene's depth.
  for (int s = 0; s < 2; s++) set_texture(s, nullptr);  // neither target may be read while drawn
  if (fp) {
    set_render_target(fp, 0, true);
    set_render_target(nullptr, 1, false);
  } else {
    set_render_target(a, 0, true);
    set_render_target(b, 1, false);
  }
  clear_view_color(D3dColor(0u));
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
  draw_particles(blend_particles, t, f, camera);
  set_shader(sh[SH_GLOW_PART]);
  set_texture(0, d.glow_tex);
  draw_particles(glow_particles, t, f, camera);

  // 3-4. Trails over the glow atlas, then lightning.
  set_vdecl(d.ribbon_decl);
  set_shader(sh[SH_EFFECT]);
  draw_trails(f, camera);
  if (bolts.count() > 0) {
    set_texture(0, d.bolt_tex);
    draw_bolts(t, camera);
  }

  // 5. Back to the scene image, and the effects over it.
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
  float c16[4] = {0.5f, -0.5f, 0.5f / (float)d3d_wd + 0.5f, 0.5f / (float)d3d_ht + 0.5f};
  set_vs_consts(16, c16, 1);
  set_shader(sh[SH_POST_BLEND]);
  set_blend_prealpha();
  draw_postfx();
  set_blend_none();
  set_zenable(true);
  for (int s = 0; s < 2; s++) {
    set_texture(s, nullptr);
    set_texture_address(s, 0);
    set_texture_filter(s, true);
  }
}
