// The terrain renderer: GPU copies of the grids, the derived maps, the
// per-frame meshes of land, fluids and horizon, and their draws.
#include "base/timing.h"
#include "scene/hmRender.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <xmmintrin.h>
#include "base/config.h"
#include "base/log.h"
#include "lib/check.h"
#include "objects/gameobj_ops.h"
#include "render/d3d_render.h"
#include "render/d3d_shaders.h"
#include "render/font.h"
#include "render/textures.h"
#include "render/view.h"
#include "scene/postfx.h"
#include "scene/sky.h"
#include "world/heightmap.h"
#include "world/noise.h"

using namespace HeightmapData;

namespace HeightmapRenderer {
Texture* hmapTex = nullptr;
Texture* colrTex = nullptr;
Texture* topcTex = nullptr;
Texture* normTex = nullptr;
Texture* aperTex = nullptr;
Texture* sunMap = nullptr;
Texture* prevSunMap = nullptr;
Texture* curSunMap = nullptr;
}  // namespace HeightmapRenderer
using namespace HeightmapRenderer;

HmFrameCounts hm_frame_counts = {};
HmRenderState hm_state = {};
void (*hm_render_building_call)(int x, int z) = nullptr;

namespace {
struct HmResources {
  // The previous and the latest step's normals and aperture; the shown
  // maps (normTex, aperTex) blend between them.
  Texture* normOlder;
  Texture* normLatest;
  Texture* aperOlder;
  Texture* aperLatest;
  Texture* detailTex;
  Texture* foamTex;
  Texture* lavaTex;
  VertexBuffer* landVB;
  VertexBuffer* patchVB;
  IndexBuffer* patchIB;
  VertexBuffer* coarsePatchVB;  // one quad per cell: the near patches away from the camera
  IndexBuffer* coarsePatchIB;
  int fineInstances;            // the first near patches (closest to the camera) drawn finely
  int coarseFirst;              // the first near patch drawn as one quad
  VertexBuffer* instVB;
  VertexBuffer* horizonVB;
  IndexBuffer* landIB;
  IndexBuffer* horizonIB;
  VertexBuffer* waterVB;
  VertexBuffer* lavaVB;
  IndexBuffer* waterIB;
  IndexBuffer* lavaIB;
  int horizonIndexCount;
  Shader* landShader;
  Shader* landInstShader;
  Shader* waterShader;
  Shader* lavaShader;
  Shader* normShader;
  Shader* aperShader[3];
  Shader* sunShadowShader;
  Shader* sunBlurShader;
  Shader* clearShadowShader;
  Shader* interpShader;
  Shader* horizonShader;
  VertexDecl* landDecl;
  VertexDecl* patchDecl;
  VertexDecl* fluidDecl;
  float flowPrevT;  // t of the frame, for the fluid fade weight
};
HmResources res = {};
}  // namespace

static const int FLUID_STRIDE_HIGH = 28, FLUID_STRIDE_LOW = 12;

// The derived maps are refreshed in tiles of 8 x 8 cells: a step that
// changes a few cells redraws only the tiles its change can reach (wrapping
// with the world), over a copy of the latest maps, and the per-frame blend
// covers only the tiles where the previous and latest step's maps differ.
static const int TILE = 8, TILES = HMAP_SIZE / TILE;
struct TileMask {
  uint8_t t[TILES * TILES];  // [tz * TILES + tx], 1 when set
};

// A derived map's tiles: where its two step buffers differ, and where the
// shown blend must be redrawn at the next frame whatever its weight.
struct MapTiles {
  TileMask diff;
  TileMask pending;
  float shown_u;  // the weight of the last blend drawn (-1: none yet)
};

// What the derived maps were last computed from. Tiles whose heights equal
// the last upload's have nothing new to compute.
struct DerivedMapState {
  uint16_t heights[HMAP_CELLS * 2];  // the last upload: red, green per cell
  float red[HMAP_CELLS];             // the red heights uploaded, before their rounding to halves
  float land[HMAP_CELLS];            // the green heights uploaded, before their rounding
  uint16_t colors[HMAP_CELLS];       // ground colours as uploaded
  uint32_t covers[HMAP_CELLS];       // cover colours as uploaded
  // Fluid amount and turbulence as the world map draws them: those of a
  // cell no water quad touches read as zero. And whether each cell counts
  // as wet (which decides the water quads).
  float fluids[HMAP_CELLS * 2];
  uint8_t wet[HMAP_CELLS];
  bool valid;
  TileMask land_changed;   // tiles with a changed land height (green)
  TileMask total_changed;  // tiles with a changed land + fluid height (red)
  // Cells with a change the world map shows (colours, heights, fluid as
  // drawn), then also those whose light source texels were redrawn.
  uint8_t map_cells[HMAP_CELLS];
  // Per tile of total_changed: the highest red height, before or after the
  // change, of the texels that a filtered read touching one of its changed
  // cells blends.
  float changed_top[TILES * TILES];
  // Per tile: the lowest red height within two cells of it (wrapping).
  float low[TILES * TILES];
  // Tiles with a texel within one (two) cells of a changed red height.
  TileMask near1, near2;
  MapTiles norm, aper, sun;
  int aper_quality;  // the aperture's quality setting when last drawn
  bool sun_known;    // the sun of the last refresh is known
  vec4f sun_dir;
  float sun_size_cos;
  float sun_min_slope;
};
static DerivedMapState derived = {};


// ---------------------------------------------------------------- helpers

uint16_t float_to_half(float f) {
  uint32_t x;
  memcpy(&x, &f, 4);
  uint32_t sign = (x >> 16) & 0x8000u;
  uint32_t mag = x & 0x7FFFFFFFu;
  if (mag >= 0x7F800000u) return (uint16_t)(sign | 0x7C00u | (mag > 0x7F800000u ? 0x200u : 0));
  if (mag >= 0x477FF000u) return (uint16_t)(sign | 0x7C00u);  // rounds past the largest half
  if (mag < 0x38800000u) {
    // Subnormal half (or zero): shift the full mantissa into place and round.
    if (mag < 0x33000000u) return (uint16_t)sign;
    uint32_t m = (mag & 0x007FFFFFu) | 0x00800000u;
    int s = 126 - (int)(mag >> 23);  // 14 ... 24 bits dropped
    uint32_t kept = m >> s;
    uint32_t rest = m & ((1u << s) - 1);
    uint32_t half = 1u << (s - 1);
    if (rest > half || (rest == half && (kept & 1))) kept++;
    return (uint16_t)(sign | kept);
  }
  uint32_t h = ((mag >> 13) - (112u << 10));
  uint32_t rest = mag & 0x1FFFu;
  if (rest > 0x1000u || (rest == 0x1000u && (h & 1))) h++;
  return (uint16_t)(sign | h);
}

// Plain comparisons: the heights are never NaN, and fminf / fmaxf are
// library calls in these loops of a quarter of a million values.
static inline float min2(float a, float b) { return b < a ? b : a; }
static inline float max2(float a, float b) { return b > a ? b : a; }

static float wet_threshold() { return hm_state.high ? 0.01f : 0.1f; }

float fluid_surface_at(int x, int z, bool is_water, float b) {
  int i = hmap_index(x, z);
  float g = hmap[i];
  float a = water[i].amount;
  if (is_water ? a > b : a < -b) return is_water ? g + a : g - a;
  float sum = 0;
  int n = 0;
  for (int dz = -1; dz <= 1; dz++)
    for (int dx = -1; dx <= 1; dx++) {
      if (!dx && !dz) continue;
      int j = hmap_index(x + dx, z + dz);
      float na = water[j].amount;
      if (is_water ? na > b : na < -b) {
        sum += hmap[j] + (is_water ? na : -na);
        n++;
      }
    }
  if (!n) return NO_FLUID_SURFACE;
  float avg = sum / (float)n;
  return avg < g ? avg : g;
}

float hm_flow_fade_weight(float t) {
  return 1.0f - fabsf((float)hm_state.flow_phase + t * 20.0f - 20.0f) * 0.05f;
}

static void set_target_pass(Texture* target) {
  set_render_target(target, 0, false);
  set_zenable(false);
  set_zwrite(false);
  set_stencil_test(0, 0, D3DCMP_ALWAYS);
  set_blend_none();
}

// ---------------------------------------------------------------- init and close

static Texture* must_tex(Texture* t) {
  if (!t) fatal("can't create land textures");
  return t;
}

void close_hm_render() {
  close_world_map();
  Texture** texs[] = {&hmapTex, &colrTex, &topcTex, &normTex, &aperTex, &sunMap, &prevSunMap, &curSunMap,
                      &res.normOlder, &res.normLatest, &res.aperOlder, &res.aperLatest};
  for (Texture** t : texs) {
    if (*t) release_texture(*t);
    *t = nullptr;
  }
  Texture** files[] = {&res.detailTex, &res.foamTex, &res.lavaTex};
  for (Texture** t : files) {
    if (*t) free_texture(*t);
    *t = nullptr;
  }
  VertexBuffer** vbs[] = {&res.landVB, &res.patchVB, &res.coarsePatchVB, &res.instVB, &res.horizonVB, &res.waterVB, &res.lavaVB};
  for (VertexBuffer** b : vbs) {
    if (*b) free_vb(*b);
    *b = nullptr;
  }
  IndexBuffer** ibs[] = {&res.patchIB, &res.coarsePatchIB, &res.landIB, &res.horizonIB, &res.waterIB, &res.lavaIB};
  for (IndexBuffer** b : ibs) {
    if (*b) free_ib(*b);
    *b = nullptr;
  }
  Shader** shs[] = {&res.landShader, &res.landInstShader, &res.waterShader, &res.lavaShader, &res.normShader,
                    &res.aperShader[0], &res.aperShader[1], &res.aperShader[2], &res.sunShadowShader,
                    &res.sunBlurShader, &res.clearShadowShader, &res.interpShader, &res.horizonShader};
  for (Shader** s : shs) {
    if (*s) destroy_shader(*s);
    *s = nullptr;
  }
}

static void build_patch() {
  float* v = (float*)lock_vb(res.patchVB, 0, 200);
  if (!v) fatal("%s(%d): failed ASSERT(%s)", "hmRender", __LINE__, "lp");
  for (int j = 0; j <= 4; j++)
    for (int i = 0; i <= 4; i++) {
      *v++ = (float)i / 4.0f;
      *v++ = (float)j / 4.0f;
    }
  unlock_vb(res.patchVB);
  uint16_t* ip = (uint16_t*)lock_ib(res.patchIB, 0, 96 * 2);
  if (!ip) fatal("%s(%d): failed ASSERT(%s)", "hmRender", __LINE__, "ip");
  for (int j = 0; j < 4; j++)
    for (int i = 0; i < 4; i++) {
      uint16_t a = (uint16_t)(j * 5 + i);
      const uint16_t q[6] = {a, (uint16_t)(a + 5), (uint16_t)(a + 1), (uint16_t)(a + 1), (uint16_t)(a + 5),
                             (uint16_t)(a + 6)};
      memcpy(ip, q, sizeof(q));
      ip += 6;
    }
  unlock_ib(res.patchIB);
  // The coarse patch: the cell's four corners, split along the same
  // diagonal as the far land's quads.
  float* cv = (float*)lock_vb(res.coarsePatchVB, 0, 32);
  if (!cv) fatal("%s(%d): failed ASSERT(%s)", "hmRender", __LINE__, "lp");
  const float corners[8] = {0, 0, 1, 0, 0, 1, 1, 1};
  memcpy(cv, corners, sizeof(corners));
  unlock_vb(res.coarsePatchVB);
  uint16_t* ci = (uint16_t*)lock_ib(res.coarsePatchIB, 0, 12);
  if (!ci) fatal("%s(%d): failed ASSERT(%s)", "hmRender", __LINE__, "ip");
  const uint16_t quad[6] = {0, 2, 1, 1, 2, 3};
  memcpy(ci, quad, sizeof(quad));
  unlock_ib(res.coarsePatchIB);
}

bool hm_frustum_cull = true;
static void build_draw_orders();
static float world_lo = -256.0f, world_hi = 256.0f;  // the heights of the whole window
static bool box_outside(const Matrix44& m, float x0, float x1, float y0, float y1, float z0, float z1);

// The ring's quads are stored by angular sector around the middle, so that
// a frame draws only the sectors in view.
static const int HORIZON_SECTORS = 32;
static int horizon_sector_first[HORIZON_SECTORS + 1];  // first index of each sector

static int horizon_sector_of(int dx, int dz) {
  float a = atan2f((float)dz, (float)dx);  // -pi .. pi
  int s = (int)floorf((a + 3.14159265f) / 6.2831853f * HORIZON_SECTORS);
  return s < 0 ? 0 : s >= HORIZON_SECTORS ? HORIZON_SECTORS - 1 : s;
}

static void build_horizon_indices() {
  uint16_t* ip = (uint16_t*)lock_ib(res.horizonIB, 0, HM_HORIZON_IB_COUNT * 2);
  if (!ip) fatal("%s(%d): failed ASSERT(%s)", "hmRender", __LINE__, "ip");
  int n = 0;
  const int S = HM_HORIZON_SIZE;
  for (int sector = 0; sector < HORIZON_SECTORS; sector++) {
    horizon_sector_first[sector] = n;
    for (int j = 0; j < S - 1; j++)
      for (int i = 0; i < S - 1; i++) {
        int dx = 2 * i + 1 - (S - 1), dz = 2 * j + 1 - (S - 1);
        if (dx * dx + dz * dz <= 3843) continue;
        if (horizon_sector_of(dx, dz) != sector) continue;
        int v = j * S + i;
        const uint16_t q[6] = {(uint16_t)v, (uint16_t)(v + S), (uint16_t)(v + 1),
                               (uint16_t)(v + 1), (uint16_t)(v + S), (uint16_t)(v + S + 1)};
        memcpy(ip + n, q, sizeof(q));
        n += 6;
      }
  }
  horizon_sector_first[HORIZON_SECTORS] = n;
  unlock_ib(res.horizonIB);
  res.horizonIndexCount = n;
}

// Whether a sector's wedge (between the land disc and the ring's edge, over
// the window's height range) reaches into the view.
static bool horizon_sector_visible(int sector, vec4f cam) {
  if (!hm_frustum_cull) return true;
  float a0 = (float)sector / HORIZON_SECTORS * 6.2831853f - 3.14159265f;
  float a1 = (float)(sector + 1) / HORIZON_SECTORS * 6.2831853f - 3.14159265f;
  float cx = (float)nearest_int(v_x(cam)), cz = (float)nearest_int(v_z(cam));
  float x0 = 1e30f, x1 = -1e30f, z0 = 1e30f, z1 = -1e30f;
  for (float a : {a0, (a0 + a1) * 0.5f, a1})
    for (float r : {118.0f, 390.0f}) {
      // The middle of the arc bulges out: its radius is taken a little wider.
      float rr = a == a0 || a == a1 ? r : r / cosf((a1 - a0) * 0.5f);
      float x = cx + cosf(a) * rr, z = cz + sinf(a) * rr;
      x0 = fminf(x0, x), x1 = fmaxf(x1, x), z0 = fminf(z0, z), z1 = fmaxf(z1, z);
    }
  return !box_outside(cur_glob_tm, x0, x1, world_lo - 130.0f, world_hi + 1.0f, z0, z1);
}

// The next refresh computes every map whole, as if nothing had been drawn.
static void forget_derived_maps() {
  derived.valid = false;
  derived.aper_quality = -1;
  derived.sun_known = false;
  for (MapTiles* mt : {&derived.norm, &derived.aper, &derived.sun}) {
    memset(mt->diff.t, 1, sizeof(mt->diff.t));
    memset(mt->pending.t, 1, sizeof(mt->pending.t));
    mt->shown_u = -1;
  }
}

void init_hm_render() {
  close_hm_render();
  show_splash("Compiling land shaders", -1);
  hm_state = HmRenderState{};
  hm_state.high = gfx_quality == 1 && renderer_grids.flow_coords[0] && renderer_grids.flow_coords[1];
  bool high = hm_state.high;

  hmapTex = must_tex(create_dynamic_texture(256, 256, 7));
  colrTex = must_tex(create_dynamic_texture(256, 256, 4));
  topcTex = must_tex(create_dynamic_texture(256, 256, 1));
  normTex = must_tex(create_render_texture(1024, 1024, 1));
  res.normOlder = must_tex(create_render_texture(1024, 1024, 1));
  res.normLatest = must_tex(create_render_texture(1024, 1024, 1));
  if (high) {
    aperTex = must_tex(create_render_texture(256, 256, 1));
    res.aperOlder = must_tex(create_render_texture(256, 256, 1));
    res.aperLatest = must_tex(create_render_texture(256, 256, 1));
    sunMap = must_tex(create_render_texture(256, 256, 7));
    prevSunMap = must_tex(create_render_texture(256, 256, 7));
    curSunMap = must_tex(create_render_texture(256, 256, 7));
  }
  res.detailTex = must_tex(get_texture("detail.dds", true));
  if (high) {
    res.foamTex = get_texture("foam.dds", true);
    res.lavaTex = get_texture("lava.dds", true);
  }

  res.landVB = create_vb(65536 * 8, 0);
  res.patchVB = create_vb(200, VBF_STATIC);
  res.coarsePatchVB = create_vb(32, VBF_STATIC);
  res.instVB = create_vb(4096 * 20, 0);
  if (!res.landVB || !res.patchVB || !res.coarsePatchVB || !res.instVB) fatal("Can't create land VB");
  if (high) {
    res.horizonVB = create_vb(HM_HORIZON_SIZE * HM_HORIZON_SIZE * 8, 0);
    if (!res.horizonVB) fatal("Can't create land VB");
  }
  // Rewritten every frame, so mapped with discard.
  res.landIB = create_ib(HM_LAND_IB_COUNT, 0);
  res.patchIB = create_ib(96, VBF_STATIC);
  res.coarsePatchIB = create_ib(6, VBF_STATIC);
  if (!res.landIB || !res.patchIB || !res.coarsePatchIB) fatal("Can't create land IB");
  if (high) {
    res.horizonIB = create_ib(HM_HORIZON_IB_COUNT, VBF_STATIC);
    if (!res.horizonIB) fatal("Can't create land IB");
  }
  int fstride = high ? FLUID_STRIDE_HIGH : FLUID_STRIDE_LOW;
  if (!(res.waterVB = create_vb(65536 * fstride, 0))) fatal("Can't create water VB");
  if (!(res.lavaVB = create_vb(65536 * fstride, 0))) fatal("Can't create lava VB");
  if (!(res.waterIB = create_ib(HM_FLUID_IB_COUNT, 0))) fatal("Can't create water IB");
  if (!(res.lavaIB = create_ib(HM_FLUID_IB_COUNT, 0))) fatal("Can't create lava IB");

  res.landShader = create_shader(high ? "shaders/dr_land.sh" : "shaders/land.sh");
  res.landInstShader = create_shader(high ? "shaders/dr_land.sh" : "shaders/land.sh", "INST\0 1\0");
  res.waterShader = create_shader(high ? "shaders/dr_water.sh" : "shaders/water.sh");
  res.lavaShader = create_shader(high ? "shaders/dr_lava.sh" : "shaders/lava.sh");
  res.normShader = create_shader(high ? "shaders/calc_norm.sh" : "shaders/calc_norm_low.sh");
  if (high) {
    res.aperShader[0] = create_shader("shaders/calc_aper.sh", "QUALITY\0 0\0");
    res.aperShader[1] = create_shader("shaders/calc_aper.sh", "QUALITY\0 1\0");
    res.aperShader[2] = create_shader("shaders/calc_aper.sh", "QUALITY\0 2\0");
    res.sunShadowShader = create_shader("shaders/calc_sun_shadow_map.sh");
    res.sunBlurShader = create_shader("shaders/blur_sun_shadow_map.sh");
    res.clearShadowShader = create_shader("shaders/clearShadow.sh");
  }
  res.interpShader = create_shader("shaders/interp_tex.sh");
  res.horizonShader = create_shader("shaders/horizon.sh");

  static const vsd land_decl[] = {VSD_ELEM(0, 0, VSDT_SHORT2, VSDU_POSITION, 0),
                                  VSD_ELEM(4, 0, VSDT_FLOAT1, VSDU_POSITION, 1), VSD_END};
  static const vsd patch_decl[] = {VSD_ELEM(0, 0, VSDT_FLOAT2, VSDU_POSITION, 0),
                                   VSD_ELEM(0, 1, VSDT_SHORT2, VSDU_POSITION, 1),
                                   VSD_ELEM(4, 1, VSDT_FLOAT4, VSDU_POSITION, 2), VSD_END};
  static const vsd fluid_high[] = {VSD_ELEM(0, 0, VSDT_SHORT2, VSDU_POSITION, 0),
                                   VSD_ELEM(4, 0, VSDT_FLOAT1, VSDU_POSITION, 1),
                                   VSD_ELEM(8, 0, VSDT_FLOAT4, VSDU_TEXCOORD, 0),
                                   VSD_ELEM(24, 0, VSDT_SHORT2, VSDU_TEXCOORD, 1), VSD_END};
  static const vsd fluid_low[] = {VSD_ELEM(0, 0, VSDT_SHORT2, VSDU_POSITION, 0),
                                  VSD_ELEM(4, 0, VSDT_FLOAT1, VSDU_POSITION, 1),
                                  VSD_ELEM(8, 0, VSDT_FLOAT1, VSDU_TEXCOORD, 1), VSD_END};
  res.landDecl = get_vdecl(land_decl);
  res.patchDecl = get_vdecl(patch_decl);
  res.fluidDecl = get_vdecl(high ? fluid_high : fluid_low);

  build_patch();
  build_draw_orders();
  if (high) build_horizon_indices();

  if (high) {
    for (int k = 0; k < 2; k++) {
      float* f = renderer_grids.flow_coords[k];
      for (int z = 0; z < 256; z++)
        for (int x = 0; x < 256; x++) {
          float* c = f + (size_t)hmap_index(x, z) * 4;
          c[0] = (float)x, c[1] = (float)z, c[2] = (float)z, c[3] = (float)x;
        }
    }
  }
  forget_derived_maps();
  reset_fluid_surfaces();
  init_world_map(high);
  hm_state.dirty = true;
}

void reset_fluid_surfaces() {
  float* s = renderer_grids.fluid_surfaces;
  if (s)
    for (int i = 0; i < HMAP_CELLS * 4; i++) s[i] = NO_FLUID_SURFACE;
  float* c = renderer_grids.cur_fluid_surfaces;
  if (c)
    for (int i = 0; i < HMAP_CELLS * 2; i++) c[i] = NO_FLUID_SURFACE;
  hm_state.fluid_slot = 0;
  hm_state.fluid_fresh = false;
  hm_state.dirty = true;
}

void mark_hm_dirty() { hm_state.dirty = true; }

void hm_render_textures_lost() {
  if (!hmapTex) return;
  forget_derived_maps();
  hm_state.dirty = true;
}

HmBuffers hm_buffers() {
  return {res.landVB, res.landIB, res.instVB, res.waterVB, res.waterIB, res.lavaVB, res.lavaIB};
}

// ---------------------------------------------------------------- per step

// The previous flow grid sampled bilinearly (wrapping) at (x, z); the four
// coordinates of a cell are one SSE vector.
static void sample_flow(const float* grid, float x, float z, float* out) {
  float fx = floorf(x), fz = floorf(z);
  __m128 ux = _mm_set1_ps(x - fx), uz = _mm_set1_ps(z - fz);
  int ix = (int)fx, iz = (int)fz;
  __m128 a = _mm_loadu_ps(grid + (size_t)hmap_index(ix, iz) * 4);
  __m128 b = _mm_loadu_ps(grid + (size_t)hmap_index(ix + 1, iz) * 4);
  __m128 c = _mm_loadu_ps(grid + (size_t)hmap_index(ix, iz + 1) * 4);
  __m128 d = _mm_loadu_ps(grid + (size_t)hmap_index(ix + 1, iz + 1) * 4);
  __m128 top = _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), ux));
  __m128 bot = _mm_add_ps(c, _mm_mul_ps(_mm_sub_ps(d, c), ux));
  _mm_storeu_ps(out, _mm_add_ps(top, _mm_mul_ps(_mm_sub_ps(bot, top), uz)));
}

static void reset_flow_pair(float* grid, int pair) {
  float theta = (float)(rnd_unit_exact(game_rnd_step()) * 6.283185307179586);
  float o1 = (float)(rnd_unit_exact(game_rnd_step()) * 256.0);
  float o2 = (float)(rnd_unit_exact(game_rnd_step()) * 256.0);
  float cs = cosf(theta), sn = sinf(theta);
  vec4f cam = cur_view_itm.row(3);
  int cx = nearest_int(v_x(cam)), cz = nearest_int(v_z(cam));
  for (int z = 0; z < 256; z++)
    for (int x = 0; x < 256; x++) {
      float xr = (float)((x - cx + 128) & 255), zr = (float)((z - cz + 128) & 255);
      float* c = grid + (size_t)hmap_index(x, z) * 4 + pair * 2;
      c[0] = xr * cs + zr * sn + o1;
      c[1] = -xr * sn + zr * cs + o2;
    }
}

static UpdateStatsTracker hm_renderer_timing("hm renderer");

void update_fluid_surfaces(float dt) {
  UpdateStatsSection timed(hm_renderer_timing);
  float* slots = renderer_grids.fluid_surfaces;
  if (!slots || !hmap) return;
  hm_state.fluid_slot ^= 1;
  int slot = hm_state.fluid_slot;
  float b = wet_threshold();
  // Wet cells first (bit 0 water, bit 1 lava), so that a cell with no wet
  // neighbour skips the neighbour average.
  static uint8_t wet[HMAP_CELLS];
  for (int i = 0; i < HMAP_CELLS; i++) {
    float a = water[i].amount;
    wet[i] = (uint8_t)((a > b ? 1 : 0) | (a < -b ? 2 : 0));
  }
  // High quality carries the flow coordinates along the flow in the same
  // sweep, while the row's water is in the cache.
  const bool high = hm_state.high;
  float* prev = renderer_grids.flow_coords[hm_state.flow_latest];
  if (high) hm_state.flow_latest ^= 1;
  float* next = renderer_grids.flow_coords[hm_state.flow_latest];
  for (int z = 0; z < 256; z++) {
    const uint8_t* up = wet + (((z - 1) & 255) << 8);
    const uint8_t* mid = wet + (z << 8);
    const uint8_t* down = wet + (((z + 1) & 255) << 8);
    const Water* wrow = water + (z << 8);
    const Water* wrow_up = water + (((z - 1) & 255) << 8);
    for (int x = 0; x < 256; x++) {
      int i = (z << 8) | x;
      float* out = slots + (size_t)i * 4 + slot * 2;
      float g = hmap[i], a = wrow[x].amount;
      int xl = (x - 1) & 255, xr = (x + 1) & 255;
      int near_wet = up[xl] | up[x] | up[xr] | mid[xl] | mid[xr] | down[xl] | down[x] | down[xr];
      out[0] = a > b ? g + a : (near_wet & 1) ? fluid_surface_at(x, z, true, b) : NO_FLUID_SURFACE;
      out[1] = a < -b ? g - a : (near_wet & 2) ? fluid_surface_at(x, z, false, b) : NO_FLUID_SURFACE;
      if (!high) continue;
      float vx = wrow[xl].flow_x + wrow[x].flow_x;
      float vz = wrow_up[x].flow_z + wrow[x].flow_z;
      if (vx == 0 && vz == 0)  // sampled at the cell itself
        memcpy(next + (size_t)i * 4, prev + (size_t)i * 4, 16);
      else
        sample_flow(prev, (float)x - vx * dt, (float)z - vz * dt, next + (size_t)i * 4);
    }
  }
  hm_state.fluid_fresh = true;
  if (high) {
    hm_state.flow_phase++;
    if (hm_state.flow_phase == 20) {
      reset_flow_pair(next, 0);
    } else if (hm_state.flow_phase >= 40) {
      hm_state.flow_phase = 0;
      reset_flow_pair(next, 1);
    }
  }
  hm_state.dirty = true;
}

// ---------------------------------------------------------------- GPU passes

// ---- tile masks

// A rectangle of map cells, inside the map (no wrap).
struct HmCellRect {
  int x0, z0, nx, nz;
};

static bool mask_any(const TileMask& m) {
  for (uint8_t t : m.t)
    if (t) return true;
  return false;
}

static int mask_count(const TileMask& m) {
  int n = 0;
  for (uint8_t t : m.t) n += t;
  return n;
}

static void mask_or(TileMask& a, const TileMask& b) {
  for (int i = 0; i < TILES * TILES; i++) a.t[i] |= b.t[i];
}

static void mask_fill(TileMask& m, uint8_t v) { memset(m.t, v, sizeof(m.t)); }

// Every tile within `reach` tiles (along x and z, wrapping) of a set tile.
static TileMask mask_grown(const TileMask& m, int reach) {
  if (reach <= 0) return m;
  if (reach >= TILES / 2) {
    TileMask all;
    mask_fill(all, mask_any(m));
    return all;
  }
  TileMask rows = {}, out = {};
  for (int tz = 0; tz < TILES; tz++)
    for (int tx = 0; tx < TILES; tx++)
      if (m.t[tz * TILES + tx])
        for (int d = -reach; d <= reach; d++) rows.t[tz * TILES + ((tx + d) & (TILES - 1))] = 1;
  for (int tz = 0; tz < TILES; tz++)
    for (int tx = 0; tx < TILES; tx++)
      if (rows.t[tz * TILES + tx])
        for (int d = -reach; d <= reach; d++) out.t[((tz + d) & (TILES - 1)) * TILES + tx] = 1;
  return out;
}

// A refresh of most of the map is drawn whole: the few tiles it would skip
// cost less than the many rectangles around them.
static TileMask mask_for_drawing(const TileMask& m) {
  if (mask_count(m) * 4 <= TILES * TILES * 3) return m;
  TileMask all;
  mask_fill(all, 1);
  return all;
}

// Rectangles covering exactly the set tiles: a run of a row, carried down
// while the rows below have the same run set.
static int mask_rects(const TileMask& m, HmCellRect* out) {
  TileMask left = m;
  int n = 0;
  for (int tz = 0; tz < TILES; tz++)
    for (int tx = 0; tx < TILES; tx++) {
      if (!left.t[tz * TILES + tx]) continue;
      int ex = tx;
      while (ex < TILES && left.t[tz * TILES + ex]) ex++;
      int ez = tz + 1;
      for (; ez < TILES; ez++) {
        bool full = true;
        for (int x = tx; x < ex && full; x++) full = left.t[ez * TILES + x];
        if (!full) break;
      }
      for (int z = tz; z < ez; z++) memset(left.t + z * TILES + tx, 0, (size_t)(ex - tx));
      out[n++] = {tx * TILE, tz * TILE, (ex - tx) * TILE, (ez - tz) * TILE};
    }
  return n;
}

// The world map draws a cell's fluid only in water quads, those with a wet
// cell at a corner: 1 for the cells with a wet cell among their 3 x 3.
static void find_map_fluid_cells(uint8_t* shown) {
  static uint8_t wet_rows[HMAP_CELLS];
  for (int z = 0; z < 256; z++)
    for (int x = 0; x < 256; x++) {
      int i = z * 256 + x;
      wet_rows[i] = map_cell_wet(water[i].amount);
    }
  for (int z = 0; z < 256; z++)
    for (int x = 0; x < 256; x++)
      shown[z * 256 + x] = wet_rows[z * 256 + x] | wet_rows[z * 256 + ((x + 1) & 255)] |
                           wet_rows[z * 256 + ((x - 1) & 255)];
  for (int z = 0; z < 256; z++)
    for (int x = 0; x < 256; x++) wet_rows[z * 256 + x] = shown[z * 256 + x];
  for (int z = 0; z < 256; z++)
    for (int x = 0; x < 256; x++)
      shown[z * 256 + x] = wet_rows[z * 256 + x] | wet_rows[((z + 1) & 255) * 256 + x] |
                           wet_rows[((z - 1) & 255) * 256 + x];
}

// The bounds the aperture and sun shadow refreshes test a change against:
// per changed tile the highest red height a read of its changed cells can
// give (before or after), per tile the lowest red height around it, and
// the tiles near the changed cells.
static void find_height_bounds(const float* higher_red, const int* changed, int changed_count) {
  for (float& t : derived.changed_top) t = -INFINITY;
  mask_fill(derived.near1, 0);
  mask_fill(derived.near2, 0);
  for (int k = 0; k < changed_count; k++) {
    int x = changed[k] & 255, z = changed[k] >> 8;
    float top = -INFINITY;
    for (int dz = -1; dz <= 1; dz++)
      for (int dx = -1; dx <= 1; dx++) top = max2(top, higher_red[hmap_index(x + dx, z + dz)]);
    float& t = derived.changed_top[(z / TILE) * TILES + x / TILE];
    t = max2(t, top);
    for (int dz = -2; dz <= 2; dz++)
      for (int dx = -2; dx <= 2; dx++) {
        int u = (((z + dz) & 255) / TILE) * TILES + ((x + dx) & 255) / TILE;
        derived.near2.t[u] = 1;
        if (abs(dx) <= 1 && abs(dz) <= 1) derived.near1.t[u] = 1;
      }
  }
  if (!changed_count) return;
  // Row by row the lowest of each tile's columns and two either side, then
  // the lowest of those rows and two either side.
  static float row_low[HMAP_SIZE * TILES];
  for (int z = 0; z < 256; z++)
    for (int tx = 0; tx < TILES; tx++) {
      float lo = INFINITY;
      for (int x = tx * TILE - 2; x < tx * TILE + TILE + 2; x++) lo = min2(lo, derived.red[hmap_index(x, z)]);
      row_low[z * TILES + tx] = lo;
    }
  for (int tz = 0; tz < TILES; tz++)
    for (int tx = 0; tx < TILES; tx++) {
      float lo = INFINITY;
      for (int z = tz * TILE - 2; z < tz * TILE + TILE + 2; z++) lo = min2(lo, row_low[(z & 255) * TILES + tx]);
      derived.low[tz * TILES + tx] = lo;
    }
}

static bool same_bits(float a, float b) {
  uint32_t x, y;
  memcpy(&x, &a, 4);
  memcpy(&y, &b, 4);
  return x == y;
}

// Writes a 256 x 256 texture whole from rows of row_bytes.
static void upload_grid_texture(Texture* tex, const void* rows, int row_bytes) {
  int pitch = 0;
  uint8_t* p = (uint8_t*)lock_texture(tex, pitch, true);
  if (!p) fatal("%s(%d): failed ASSERT(%s)", "hmRender", __LINE__, "v");
  for (int z = 0; z < 256; z++) memcpy(p + (size_t)z * pitch, (const uint8_t*)rows + (size_t)z * row_bytes, row_bytes);
  unlock_texture(tex);
}

// The grids as the textures hold them, kept in `derived`; a texture is
// written only when a texel of it changed (or when it is new).
static void upload_textures() {
  // Before the first upload every tile counts as changed.
  bool first = !derived.valid;
  mask_fill(derived.land_changed, first);
  mask_fill(derived.total_changed, first);
  memset(derived.map_cells, first, sizeof(derived.map_cells));
  static uint8_t map_fluid[HMAP_CELLS];
  find_map_fluid_cells(map_fluid);
  static float higher_red[HMAP_CELLS];
  static int red_changed[HMAP_CELLS];
  int red_changed_count = 0;
  bool heights_changed = first, colors_changed = first, covers_changed = first;
  for (int z = 0; z < 256; z++) {
    uint8_t* land_tiles = derived.land_changed.t + (z / TILE) * TILES;
    uint8_t* total_tiles = derived.total_changed.t + (z / TILE) * TILES;
    uint8_t* map_cells = derived.map_cells + (size_t)z * 256;
    uint16_t* last = derived.heights + (size_t)z * 512;
    float* last_fluid = derived.fluids + (size_t)z * 512;
    uint16_t* last_color = derived.colors + (size_t)z * 256;
    uint32_t* last_cover = derived.covers + (size_t)z * 256;
    for (int x = 0; x < 256; x++) {
      int i = hmap_index(x, z);
      float g = hmap[i], red = g + fabsf(water[i].amount);
      float a = map_fluid[i] ? map_fluid_amount(water[i].amount) : 0.0f;
      float turb = map_fluid[i] ? map_fluid_turbulence(water[i].turbulence) : 0.0f;
      uint8_t wet = map_cell_wet(water[i].amount);
      higher_red[i] = max2(red, derived.red[i]);
      // Most cells keep their heights from step to step: the same bits
      // give the same halves.
      if (!same_bits(red, derived.red[i]) || !same_bits(g, derived.land[i])) {
        uint16_t r = float_to_half(red), gh = float_to_half(g);
        if (r != last[x * 2]) {
          total_tiles[x / TILE] = 1;
          red_changed[red_changed_count++] = i;
          map_cells[x] = 1;
        }
        if (gh != last[x * 2 + 1]) land_tiles[x / TILE] = 1, map_cells[x] = 1;
        last[x * 2] = r, last[x * 2 + 1] = gh;
        derived.red[i] = red, derived.land[i] = g;
      }
      if (a != last_fluid[x * 2] || turb != last_fluid[x * 2 + 1] || wet != derived.wet[i]) map_cells[x] = 1;
      last_fluid[x * 2] = a, last_fluid[x * 2 + 1] = turb, derived.wet[i] = wet;
      uint32_t c = surface[i].color.u;
      uint16_t c565 = (uint16_t)((((c >> 19) & 31) << 11) | (((c >> 10) & 63) << 5) | ((c >> 3) & 31));
      uint32_t cover = surface[i].top_color.u;
      if (c565 != last_color[x] || cover != last_cover[x]) {
        map_cells[x] = 1;
        colors_changed |= c565 != last_color[x];
        covers_changed |= cover != last_cover[x];
        last_color[x] = c565, last_cover[x] = cover;
      }
    }
  }
  heights_changed |= red_changed_count > 0 || mask_any(derived.land_changed);
  if (first) {
    // Everything is drawn anew.
    mask_fill(derived.near1, 1);
    mask_fill(derived.near2, 1);
  } else if (hm_state.high) {
    // Only the aperture and the sun shadows (high quality) test against them.
    find_height_bounds(higher_red, red_changed, red_changed_count);
  }
  if (heights_changed) upload_grid_texture(hmapTex, derived.heights, 256 * 4);
  if (colors_changed) upload_grid_texture(colrTex, derived.colors, 256 * 2);
  if (covers_changed) upload_grid_texture(topcTex, derived.covers, 256 * 4);
  derived.valid = true;
}

// ---- passes over rectangles of the map

// The map passes place the quad over the whole map (vs_c[16]), with texture
// coordinates half a texel of a map of uv_size texels in (vs_c[17]), and
// keep only the pixels of the rectangles asked for: each pixel then gets
// exactly what a pass over the whole map gives it.
static void whole_map_consts(int uv_size) {
  float c16[4] = {1, 1, 0, 0};
  float c17[4] = {0.5f, -0.5f, 0.5f / (float)uv_size + 0.5f, 0.5f / (float)uv_size + 0.5f};
  set_vs_consts(16, c16, 1);
  set_vs_consts(17, c17, 1);
}

static void draw_rects(const HmCellRect* rects, int n, int target_size) {
  int k = target_size / HMAP_SIZE;
  for (int i = 0; i < n; i++) draw_postfx_rect(rects[i].x0 * k, rects[i].z0 * k, rects[i].nx * k, rects[i].nz * k);
}

static void check_rect(int x0, int z0, int nx, int nz) {
  if (!(nx > 0 && nz > 0)) fatal("%s(%d): failed ASSERT(%s)", "hmRender", __LINE__, "nx>0 && nz>0");
  if (!(x0 >= 0 && z0 >= 0 && x0 + nx <= HMAP_SIZE && z0 + nz <= HMAP_SIZE))
    fatal("%s(%d): failed ASSERT(%s)", "hmRender", __LINE__,
          "x0>=0 && z0>=0 && x0+nx<=HMAP_SIZE && z0+nz<=HMAP_SIZE");
}

static void set_map_texel() {
  float p0[4] = {1.0f / 256, 1.0f / 256, 0, 0};
  set_ps_consts(0, p0, 1);
}

void calc_hm_normals(int x0, int z0, int nx, int nz) {
  check_rect(x0, z0, nx, nz);
  set_target_pass(res.normLatest);
  set_shader(res.normShader);
  set_texture(0, hmapTex);
  set_texture_address(0, 0);
  set_map_texel();
  whole_map_consts(256);
  draw_postfx_rect(x0 * 4, z0 * 4, nx * 4, nz * 4);
}

// Copies the tiles between two maps of `size` texels, exactly.
static void copy_tiles(Texture* from, Texture* to, int size, const TileMask& m) {
  static HmCellRect rects[TILES * TILES];
  int n = mask_rects(mask_for_drawing(m), rects);
  int k = size / HMAP_SIZE;
  for (int i = 0; i < n; i++)
    copy_texture_rect(from, to, rects[i].x0 * k, rects[i].z0 * k, rects[i].nx * k, rects[i].nz * k);
}

// Draws target = a + (b - a) * u over the tiles (each pixel from its own
// texels alone).
static void blend_tiles(Texture* target, Texture* a, Texture* b, float u, int size, const TileMask& m) {
  static HmCellRect rects[TILES * TILES];
  int n = mask_rects(mask_for_drawing(m), rects);
  if (!n) return;
  set_target_pass(target);
  set_shader(res.interpShader);
  set_texture(0, a);
  set_texture(1, b);
  set_texture_address(0, 0);
  set_texture_address(1, 0);
  float p0[4] = {u, u, u, u};
  set_ps_consts(0, p0, 1);
  whole_map_consts(size);
  draw_rects(rects, n, size);
}

// Starts a refresh of a derived map over the tiles `redraw`: the older
// buffer becomes the latest, brought level with the previous latest outside
// them, and the caller then draws `redraw` into the new latest. With nothing
// to redraw the older buffer is only brought level, so that the shown map
// settles on the latest.
static bool start_refresh(MapTiles& mt, const TileMask& redraw, Texture*& latest, Texture*& older, int size) {
  mask_or(mt.pending, mt.diff);
  if (!mask_any(redraw)) {
    copy_tiles(latest, older, size, mt.diff);
    mask_fill(mt.diff, 0);
    return false;
  }
  Texture* t = latest;
  latest = older;
  older = t;
  TileMask stale = mt.diff;
  for (int i = 0; i < TILES * TILES; i++) stale.t[i] &= !redraw.t[i];
  copy_tiles(older, latest, size, stale);
  mt.diff = redraw;
  mask_or(mt.pending, redraw);
  return true;
}

// This frame's shown map between the two step buffers: redrawn where it is
// pending, and where the buffers differ when the weight moved.
static void show_blend(MapTiles& mt, Texture* shown, Texture* older, Texture* latest, float u, int size) {
  TileMask m = mt.pending;
  if (u != mt.shown_u) mask_or(m, mt.diff);
  blend_tiles(shown, older, latest, u, size, m);
  mt.shown_u = u;
  mask_fill(mt.pending, 0);
}

// A normal reads the heights up to two cells away.
static void refresh_normals() {
  TileMask redraw = mask_grown(derived.land_changed, 1);
  if (!start_refresh(derived.norm, redraw, res.normLatest, res.normOlder, 1024)) return;
  static HmCellRect rects[TILES * TILES];
  int n = mask_rects(mask_for_drawing(redraw), rects);
  for (int i = 0; i < n; i++) calc_hm_normals(rects[i].x0, rects[i].z0, rects[i].nx, rects[i].nz);
}

// How much a height bound may be off: the halves' rounding and the
// filtering's arithmetic, with room to spare.
static float height_slack(float h) { return 0.01f + 0.002f * fabsf(h); }

// The aperture of quality q reads a texel's own height and, in each of 4, 8
// or 12 directions (i + 0.5) * 2 pi / count, the heights 1, 2, 4 ... 32
// cells away (bilinear, so the cells within one of each point). A texel's
// horizon slope starts level, so a read lower than the texel's own height
// adds nothing: apart from the texels whose own height read a changed cell
// touches (within one cell), a tile can change only where one of those
// reads from its texels lands on a changed tile, and only when it has
// texels below the change's highest read.
static TileMask aperture_tiles_reached(int q) {
  int dirs = q == 0 ? 4 : q == 1 ? 8 : 12;
  float ox[12 * 6], oz[12 * 6];
  int reads = 0;
  for (int i = 0; i < dirs; i++) {
    float a = ((float)i + 0.5f) * 6.2831853f / (float)dirs;
    for (float dist = 1; dist <= 32; dist *= 2) ox[reads] = cosf(a) * dist, oz[reads++] = sinf(a) * dist;
  }
  TileMask out = derived.near1;
  for (int tz = 0; tz < TILES; tz++)
    for (int tx = 0; tx < TILES; tx++) {
      if (!derived.total_changed.t[tz * TILES + tx]) continue;
      float top = derived.changed_top[tz * TILES + tx];
      float reach = top + height_slack(top);
      for (int k = 0; k < reads; k++) {
        // The texels whose read lands within one cell of the tile's cells,
        // with a cell to spare for the arithmetic of the read's position.
        float x0 = (float)(tx * TILE) - 2.0f - ox[k], z0 = (float)(tz * TILE) - 2.0f - oz[k];
        int ux0 = (int)floorf(x0 / TILE), ux1 = (int)floorf((x0 + TILE + 3.0f) / TILE);
        int uz0 = (int)floorf(z0 / TILE), uz1 = (int)floorf((z0 + TILE + 3.0f) / TILE);
        for (int uz = uz0; uz <= uz1; uz++)
          for (int ux = ux0; ux <= ux1; ux++) {
            int u = (uz & (TILES - 1)) * TILES + (ux & (TILES - 1));
            if (!(derived.low[u] > reach)) out.t[u] = 1;
          }
      }
    }
  return out;
}

static void refresh_aperture() {
  int q = land_shadow_quality < 0 ? 0 : land_shadow_quality > 2 ? 2 : land_shadow_quality;
  TileMask redraw = aperture_tiles_reached(q);
  if (q != derived.aper_quality) mask_fill(redraw, 1);
  derived.aper_quality = q;
  if (!start_refresh(derived.aper, redraw, res.aperLatest, res.aperOlder, 256)) return;
  static HmCellRect rects[TILES * TILES];
  int n = mask_rects(mask_for_drawing(redraw), rects);
  set_target_pass(res.aperLatest);
  set_shader(res.aperShader[q]);
  set_texture(0, hmapTex);
  set_texture_address(0, 0);
  set_map_texel();
  whole_map_consts(256);
  draw_rects(rects, n, 256);
}

// How far towards the sun the shadow pass reads: its march of 24 steps,
// each a fifth longer than the last (at least one cell), plus one cell of
// filtering.
static float sun_shadow_reach() {
  float dist = 1.0f, last = 1.0f;
  for (int k = 0; k < 24; k++) {
    last = dist;
    dist += fmaxf(1.0f, dist * 0.22f);
  }
  return last + 1.0f;
}

// The tiles whose sun shadow a change in `changed` can reach: each cell's
// shadow reads the heights along the way to the sun, so a change shades the
// cells behind it, away from the sun. The path is traced from the middle of
// each changed tile; the tiles beside it cover the tile's own size and the
// filtering. Each read gives its height less slope times its distance
// (slope > 0: the lower of the sun disc's two edges), and the first read,
// one cell on, gives at least the lowest height around the texel less one
// slope. So apart from texels whose first read touches a changed cell
// (within two cells), a tile keeps its raw shadows when the change's
// highest read, less slope times (distance - 1), stays below the tile's
// lowest height. The blur across the sun's direction then carries a change
// one tile on.
static TileMask sun_tiles_reached(const TileMask& changed, float dx, float dz, float slope) {
  static const float reach = sun_shadow_reach();
  TileMask raw = derived.near2;
  for (int tz = 0; tz < TILES; tz++)
    for (int tx = 0; tx < TILES; tx++) {
      if (!changed.t[tz * TILES + tx]) continue;
      float top = derived.changed_top[tz * TILES + tx];
      float rise = top + height_slack(top);
      float cx = (float)(tx * TILE) + TILE * 0.5f, cz = (float)(tz * TILE) + TILE * 0.5f;
      int last_x = INT32_MIN, last_z = INT32_MIN;
      for (float d = 0; d <= reach + 1.0f; d += 1.0f) {
        int px = (int)floorf((cx - dx * d) / TILE), pz = (int)floorf((cz - dz * d) / TILE);
        if (px == last_x && pz == last_z) continue;
        last_x = px, last_z = pz;
        for (int uz = pz - 1; uz <= pz + 1; uz++)
          for (int ux = px - 1; ux <= px + 1; ux++) {
            int u = (uz & (TILES - 1)) * TILES + (ux & (TILES - 1));
            if (raw.t[u]) continue;
            // The shortest way from a texel of this tile (unwrapped along
            // the path) to a read touching the changed tile.
            int gx = std::max(0, std::max(ux * TILE - (tx * TILE + TILE), (tx * TILE - 1) - (ux * TILE + TILE - 1)));
            int gz = std::max(0, std::max(uz * TILE - (tz * TILE + TILE), (tz * TILE - 1) - (uz * TILE + TILE - 1)));
            // The march's reads start one cell on.
            float dist = fmaxf(1.0f, sqrtf((float)(gx * gx + gz * gz)) - 0.01f);
            if (!(slope > 0 && rise - derived.low[u] < slope * (dist - 1.0f))) raw.t[u] = 1;
          }
      }
    }
  return mask_grown(raw, 1);
}

static void fill_sun_map(float a, float b) {
  set_target_pass(curSunMap);
  set_shader(res.clearShadowShader);
  float c[4] = {a, b, 0, 0};
  set_ps_consts(16, c, 1);
  set_map_texel();
  whole_map_consts(256);
  draw_postfx();
}

// The sun shadows of the tiles the change reached, or of the whole map when
// the sun (its direction, size or lowest light slope) changed. The raw shadows go to the shown map's texture (redrawn by
// the next frame's blend), a tile wider than the blurred ones they feed.
static void refresh_sun_shadow() {
  vec4f s = sky.sun_dir;
  float c = world_sun_size_cos;
  float m = sky.min_light_slope;
  bool sun_same = derived.sun_known && v_x(derived.sun_dir) == v_x(s) && v_y(derived.sun_dir) == v_y(s) &&
                  v_z(derived.sun_dir) == v_z(s) && derived.sun_size_cos == c && derived.sun_min_slope == m;
  derived.sun_known = true;
  derived.sun_dir = s;
  derived.sun_size_cos = c;
  derived.sun_min_slope = m;
  float alpha = acosf(fmaxf(-1.0f, fminf(1.0f, c)));
  // A fill of the whole map depends on the sun alone.
  TileMask all, none = {};
  mask_fill(all, 1);
  if (fabsf(v_y(s)) >= cosf(alpha * 0.5f)) {
    if (start_refresh(derived.sun, sun_same ? none : all, curSunMap, prevSunMap, 256))
      fill_sun_map(-65000.0f, -64000.0f);
    return;
  }
  float hl = sqrtf(v_x(s) * v_x(s) + v_z(s) * v_z(s));
  float dx = v_x(s) / hl, dz = v_z(s) / hl;
  float e = v_y(s) / hl;
  float r = sqrtf(fmaxf(0.0f, 1 - c * c)) / c;
  float lo = (e - r) / (1 + e * r);
  float hi = (e + r) / (1 - e * r);
  if (1 - e * r <= 0) hi = 1e30f;  // the disc's upper edge is past straight up
  if (lo < m) lo = m;
  if (hi < m) hi = m;
  if (hi - lo <= 0.001f) {
    if (start_refresh(derived.sun, sun_same ? none : all, curSunMap, prevSunMap, 256))
      fill_sun_map(64000.0f, 65000.0f);
    return;
  }
  // Narrow the range about its middle to the angle alpha.
  float alo = atanf(lo), ahi = atanf(hi);
  if (ahi - alo > alpha) {
    float mid = (alo + ahi) * 0.5f;
    float tm = tanf(mid), th = tanf(alpha * 0.5f);
    lo = (tm - th) / (1 + tm * th);
    hi = (tm + th) / (1 - tm * th);
  }
  TileMask redraw = sun_same ? sun_tiles_reached(derived.total_changed, dx, dz, fminf(lo, hi)) : all;
  if (!start_refresh(derived.sun, redraw, curSunMap, prevSunMap, 256)) return;
  redraw = mask_for_drawing(redraw);
  TileMask raw = mask_for_drawing(mask_grown(redraw, 1));
  mask_or(derived.sun.pending, raw);
  static HmCellRect rects[TILES * TILES];
  set_target_pass(sunMap);
  set_shader(res.sunShadowShader);
  set_texture(0, hmapTex);
  set_texture_address(0, 0);
  float p0[4] = {dx / 256.0f, dz / 256.0f, hi, lo};
  set_ps_consts(0, p0, 1);
  whole_map_consts(256);
  draw_rects(rects, mask_rects(raw, rects), 256);
  set_target_pass(curSunMap);
  set_shader(res.sunBlurShader);
  set_texture(0, sunMap);
  float p1[4] = {-dz / 256.0f, dx / 256.0f, 0, 0};
  set_ps_consts(0, p1, 1);
  draw_rects(rects, mask_rects(redraw, rects), 256);
}

// ---------------------------------------------------------------- per frame

static inline int16_t clamp16(float v) {
  int i = nearest_int(v);
  return (int16_t)(i > 32767 ? 32767 : i < -32768 ? -32768 : i);
}

static void emit_building(int wx, int wz) {
  hm_frame_counts.buildings++;
  if (hm_render_building_call) hm_render_building_call(wx, wz);
  if (render_building) render_building(surface[hmap_index(wx, wz)], wx, wz);
}

static inline bool is_house(int x, int z) { return info_ground(surface[hmap_index(x, z)].info) == GT_HOUSE; }

// ---- view culling: the window in blocks of 8 x 8 cells, each kept when its
// box (land and fluid surfaces) reaches into the view.

static const int BLK = 8, NBLK = 32;
static uint8_t block_visible[NBLK * NBLK];

static bool box_outside(const Matrix44& m, float x0, float x1, float y0, float y1, float z0, float z1) {
  int out_l = 0, out_r = 0, out_b = 0, out_t = 0, out_n = 0, out_f = 0;
  for (int i = 0; i < 8; i++) {
    vec4f p = v_make(i & 1 ? x1 : x0, i & 2 ? y1 : y0, i & 4 ? z1 : z0, 1);
    vec4f c = mat_transform(p, m);
    float x = v_x(c), y = v_y(c), z = v_z(c), w = v_w(c);
    out_l += x < -w, out_r += x > w, out_b += y < -w, out_t += y > w, out_n += z < 0, out_f += z > w;
  }
  return out_l == 8 || out_r == 8 || out_b == 8 || out_t == 8 || out_n == 8 || out_f == 8;
}

// Per world cell: the highest surface (land, water or lava) of this frame,
// so that the block boxes read two flat arrays (this and the land heights).
static float cell_hi[HMAP_CELLS];
// Per world row: bit 0 when a cell of it has a water surface this frame,
// bit 1 a lava surface. The window spans every column, so the fluid meshes
// skip the rows without.
static uint8_t row_fluids[HMAP_SIZE];

static void find_visible_blocks(int ox, int oz) {
  const float* curh = renderer_grids.curh;
  const float* fl = renderer_grids.cur_fluid_surfaces;
  for (int z = 0; z < 256; z++) {
    int water_cells = 0, lava_cells = 0;
    for (int i = z * 256; i < z * 256 + 256; i++) {
      float w = fl[i * 2], l = fl[i * 2 + 1];
      cell_hi[i] = max2(curh[i], max2(w, l));
      water_cells += w != NO_FLUID_SURFACE;
      lava_cells += l != NO_FLUID_SURFACE;
    }
    row_fluids[z] = (uint8_t)((water_cells ? 1 : 0) | (lava_cells ? 2 : 0));
  }
  // Each window row's lowest and highest value over the 9 columns of every
  // block (its 8 cells and the first of the next block), then the blocks'
  // over their 9 rows.
  static float row_lo[256 * NBLK], row_hi[256 * NBLK];
  for (int z = 0; z < 256; z++) {
    const float* lo_row = curh + z * 256;
    const float* hi_row = cell_hi + z * 256;
    for (int bc = 0; bc < NBLK; bc++) {
      float lo = 1e30f, hi = -1e30f;
      for (int c = bc * BLK; c <= bc * BLK + BLK; c++) {
        int x = (ox + c) & 255;
        lo = min2(lo, lo_row[x]);
        hi = max2(hi, hi_row[x]);
      }
      row_lo[z * NBLK + bc] = lo, row_hi[z * NBLK + bc] = hi;
    }
  }
  world_lo = 1e30f, world_hi = -1e30f;
  const Matrix44& m = cur_glob_tm;
  for (int br = 0; br < NBLK; br++)
    for (int bc = 0; bc < NBLK; bc++) {
      float lo = 1e30f, hi = -1e30f;
      for (int r = br * BLK; r <= br * BLK + BLK; r++) {
        int z = (oz + r) & 255;
        lo = min2(lo, row_lo[z * NBLK + bc]);
        hi = max2(hi, row_hi[z * NBLK + bc]);
      }
      world_lo = min2(world_lo, lo), world_hi = max2(world_hi, hi);
      float x0 = (float)(ox + bc * BLK), z0 = (float)(oz + br * BLK);
      block_visible[br * NBLK + bc] =
          !hm_frustum_cull || !box_outside(m, x0, x0 + BLK, lo - 0.5f, hi + 0.5f, z0, z0 + BLK);
    }
}
static inline bool cell_block_visible(int c, int r) { return block_visible[(r >> 3) * NBLK + (c >> 3)]; }

// ---- hidden far land. The land is a height field seen from one eye, so
// a point of it is hidden when, along its direction around the eye, nearer
// drawn land rises higher: the line from the eye to the point passes under
// that land. Heights are compared as slopes from the eye (height above it
// over horizontal distance). Around the eye in each quadrant, and in bins of
// direction across it, the slope that nearer drawn land is known to reach
// along every line of a bin. A piece of far land whose steepest slope stays
// below that in every bin it spans, by a margin of a few pixels, is left
// out: all its pixels would fail the depth test, yet the rasteriser would
// still set up its triangles and test their blocks. The near block is drawn
// first and lies nearer than all of the far land along any line; the far
// land is listed from the eye outward within each quadrant, so land met
// earlier lies nearer along every line that both cross. A piece straddling
// a quadrant's edge is always drawn and never counts as cover. A house
// cell is a hole in the land, through which a line may pass under nearer
// land unblocked: cover met after it no longer counts in the bins it spans.
bool hm_horizon_cull = true;
static const int HORIZON_BINS = 1024;
static float horizon_cover[4][HORIZON_BINS];
static uint8_t horizon_open[4][HORIZON_BINS];  // 1 where a house's hole lies nearer
static float eye_x, eye_y, eye_z;
static bool horizon_on;
// No far land lies below this slope from the eye: cover below it hides
// nothing and is not kept.
static float horizon_floor;

// A piece of land, [x0, x0 + wx] x [z0, z0 + wz], seen from the eye:
// its quadrant, the bins it spans (directions measured as v / (u + v), u
// and v the distances from the eye along the quadrant's axes, so that no
// angle needs computing), and its least and greatest horizontal distance.
struct PieceView {
  int q;
  float bin0, bin1, dmin, dmax;
};

static bool view_rect(float x0, float z0, float wx, float wz, PieceView& pv) {
  float u = x0 - eye_x, v = z0 - eye_z;
  int q = 0;
  if (u < 0) {
    if (u + wx > 0) return false;
    u = -(u + wx), q |= 1;
  }
  if (v < 0) {
    if (v + wz > 0) return false;
    v = -(v + wz), q |= 2;
  }
  pv.dmin = sqrtf(u * u + v * v);
  // Land this close may reach through the near plane; it is drawn and
  // covers nothing.
  if (pv.dmin < 2.0f) return false;
  pv.q = q;
  pv.bin0 = v / (u + wx + v) * HORIZON_BINS;
  pv.bin1 = (v + wz) / (u + v + wz) * HORIZON_BINS;
  pv.dmax = sqrtf((u + wx) * (u + wx) + (v + wz) * (v + wz));
  return true;
}
static bool view_piece(float x0, float z0, float w, PieceView& pv) { return view_rect(x0, z0, w, w, pv); }

// A house cell's hole opens every bin a line through it may take (split
// where it straddles a quadrant's edge; all of a quadrant's bins when it
// lies next to the eye).
static void open_hole(float x0, float z0, float wx, float wz) {
  if (x0 < eye_x && x0 + wx > eye_x) {
    open_hole(x0, z0, eye_x - x0, wz);
    open_hole(eye_x, z0, x0 + wx - eye_x, wz);
    return;
  }
  if (z0 < eye_z && z0 + wz > eye_z) {
    open_hole(x0, z0, wx, eye_z - z0);
    open_hole(x0, eye_z, wx, z0 + wz - eye_z);
    return;
  }
  PieceView pv;
  int b0 = 0, b1 = HORIZON_BINS - 1;
  if (view_rect(x0, z0, wx, wz, pv)) {
    b0 = std::max((int)pv.bin0 - 1, 0), b1 = std::min((int)pv.bin1 + 1, HORIZON_BINS - 1);
  } else {
    pv.q = (x0 < eye_x ? 1 : 0) | (z0 < eye_z ? 2 : 0);
  }
  for (int b = b0; b <= b1; b++) horizon_open[pv.q][b] = 1;
}

// Whether a piece whose drawn surface is nowhere higher than h_max lies
// behind the cover.
static bool piece_hidden(const PieceView& pv, float h_max) {
  float rise = h_max - eye_y;
  float slope = rise / (rise > 0 ? pv.dmin : pv.dmax);
  // About two pixels of the view's height at the usual field of view, as
  // a slope at this steepness; two bins more on either side.
  float margin = 0.004f * (1.0f + slope * slope);
  int b0 = std::max((int)pv.bin0 - 2, 0), b1 = std::min((int)pv.bin1 + 2, HORIZON_BINS - 1);
  const float* cover = horizon_cover[pv.q];
  for (int b = b0; b <= b1; b++)
    if (cover[b] <= slope + margin) return false;
  return true;
}

// A drawn piece whose surface is nowhere lower than h_min covers the bins
// lying wholly within its span.
static void piece_covers(const PieceView& pv, float h_min) {
  float rise = h_min - eye_y;
  float slope = rise / (rise < 0 ? pv.dmin : pv.dmax);
  if (slope <= horizon_floor) return;
  int b0 = (int)ceilf(pv.bin0 + 0.01f), b1 = (int)floorf(pv.bin1 - 0.01f);
  float* cover = horizon_cover[pv.q];
  const uint8_t* open = horizon_open[pv.q];
  for (int b = b0; b < b1; b++)
    if (!open[b]) cover[b] = max2(cover[b], slope);
}

static void start_horizon_cover(vec4f cam) {
  eye_x = v_x(cam), eye_y = v_y(cam), eye_z = v_z(cam);
  horizon_on = hm_horizon_cull && !use_wireframe;  // the wireframe shows hidden land
  // The far land tested lies beyond the near block, at least 30.5 cells
  // from the eye (the eye is within half a cell of the window's middle),
  // and within 190; world_lo is the window's lowest land.
  float rise = world_lo - eye_y;
  horizon_floor = rise / (rise < 0 ? 30.0f : 190.0f);
  for (auto& bins : horizon_cover)
    for (float& s : bins) s = -1e30f;
  memset(horizon_open, 0, sizeof(horizon_open));
}

// The lowest and highest vertex of the window's (n + 1) x (n + 1) vertices
// from (c, r): bounds of any surface drawn over them.
static void vertex_bounds(int ox, int oz, int c, int r, int n, float& lo, float& hi) {
  const float* curh = renderer_grids.curh;
  lo = 1e30f, hi = -1e30f;
  for (int j = 0; j <= n; j++)
    for (int i = 0; i <= n; i++) {
      float h = curh[hmap_index(ox + c + i, oz + r + j)];
      lo = min2(lo, h), hi = max2(hi, h);
    }
}

// The window's cells listed from the camera outward, so that the land is
// drawn near to far whichever way the camera looks and the depth test
// rejects hidden land before its pixels are shaded. The camera is always
// at the window's middle. The far land goes quadrant by quadrant, each in
// rows from the middle row outward and each row from the middle column
// outward, so that neighbouring quads stay together and share vertices.
// The near patches (which share no vertices) go in rings of distance.
// Only the cells the far land may draw are listed: those of the land disc
// outside the near block, with vertices beyond them in the window.
static uint16_t window_order[256 * 256];
static int window_order_count;
static uint16_t near_order[HM_NEAR_SIZE * HM_NEAR_SIZE];
static inline bool in_land_disc(int c, int r);
static inline bool in_near_block(int c, int r);

static int centre_distance2(int c, int r) {
  int a = 2 * c + 1 - 256, b = 2 * r + 1 - 256;
  return a * a + b * b;
}

// Level of detail of the near patches. Within NEAR_FINE_CELLS of the
// camera a patch is a 4 x 4 grid following the bilinear surface of its
// cell; further out, where the difference is below a pixel's worth, one quad
// of two triangles. The lighting is the same either way (the normals come
// from the normal texture). The quads also cover the last ring of fine
// patches, so that where a fine patch's edge (five vertices) meets a quad's
// (two) no pixel crack can open.
// The keys are centre_distance2's: four times the squared distance.
static const int NEAR_FINE_CELLS = 16;
static_assert(NEAR_FINE_CELLS < HM_NEAR_SIZE / 2 - 2, "the patches beside the far land are single quads");
static const int NEAR_FINE_D2 = 4 * NEAR_FINE_CELLS * NEAR_FINE_CELLS;
static const int NEAR_COARSE_D2 = 4 * (NEAR_FINE_CELLS - 1) * (NEAR_FINE_CELLS - 1);

static void build_draw_orders() {
  int n = 0;
  for (int quadrant = 0; quadrant < 4; quadrant++) {
    int dr = quadrant & 2 ? -1 : 1, dc = quadrant & 1 ? -1 : 1;
    for (int r = dr > 0 ? 128 : 127; r >= 0 && r < 256; r += dr)
      for (int c = dc > 0 ? 128 : 127; c >= 0 && c < 256; c += dc)
        if (r < 255 && c < 255 && in_land_disc(c, r) && !in_near_block(c, r))
          window_order[n++] = (uint16_t)(r * 256 + c);
  }
  window_order_count = n;
  n = 0;
  for (int r = HM_NEAR_FIRST; r < HM_NEAR_FIRST + HM_NEAR_SIZE; r++)
    for (int c = HM_NEAR_FIRST; c < HM_NEAR_FIRST + HM_NEAR_SIZE; c++) near_order[n++] = (uint16_t)(r * 256 + c);
  std::sort(near_order, near_order + n, [](uint16_t p, uint16_t q) {
    int dp = centre_distance2(p & 255, p >> 8), dq = centre_distance2(q & 255, q >> 8);
    return dp != dq ? dp < dq : p < q;
  });
}

static void build_near_instances(int ox, int oz) {
  uint8_t* ip = (uint8_t*)lock_vb(res.instVB, 0, 4096 * 20);
  if (!ip) fatal("%s(%d): failed ASSERT(%s)", "hmRender", __LINE__, "v");
  const float* curh = renderer_grids.curh;
  int n = 0;
  res.fineInstances = res.coarseFirst = 0;
  // The near block's cover is met in no particular order along a line, so
  // its houses' holes open their bins before any of it counts.
  if (horizon_on)
    for (int r = HM_NEAR_FIRST; r < HM_NEAR_FIRST + HM_NEAR_SIZE; r++)
      for (int c = HM_NEAR_FIRST; c < HM_NEAR_FIRST + HM_NEAR_SIZE; c++)
        if (is_house(ox + c, oz + r)) open_hole((float)(ox + c), (float)(oz + r), 1, 1);
  for (int k = 0; k < HM_NEAR_SIZE * HM_NEAR_SIZE; k++) {
    int c = near_order[k] & 255, r = near_order[k] >> 8;
    int x = ox + c, z = oz + r;
    if (is_house(x, z)) {
      emit_building(x, z);
      continue;
    }
    if (!cell_block_visible(c, r)) continue;
    float h[4] = {curh[hmap_index(x, z)], curh[hmap_index(x + 1, z)], curh[hmap_index(x, z + 1)],
                  curh[hmap_index(x + 1, z + 1)]};
    // Every patch lies within its corners' heights (the fine ones follow
    // their bilinear surface).
    PieceView pv;
    if (horizon_on && view_piece((float)x, (float)z, 1, pv))
      piece_covers(pv, min2(min2(h[0], h[1]), min2(h[2], h[3])));
    int d2 = centre_distance2(c, r);
    if (d2 < NEAR_FINE_D2) res.fineInstances = n + 1;
    if (d2 < NEAR_COARSE_D2) res.coarseFirst = n + 1;
    int16_t xz[2] = {(int16_t)x, (int16_t)z};
    uint8_t* rec = ip + n * 20;
    memcpy(rec, xz, 4);
    memcpy(rec + 4, h, 16);
    n++;
  }
  unlock_vb(res.instVB);
  hm_frame_counts.instances = n;
}

static inline bool in_land_disc(int c, int r) {
  int a = 2 * c - 255, b = 2 * r - 255;
  return a * a + b * b <= 67600;
}
// The first column of row r inside the disc (the disc is symmetric, so the
// last is 255 minus it); 256 when the row has none.
static int disc_row_first(int r) {
  static int16_t first[256];
  static bool made = false;
  if (!made) {
    for (int row = 0; row < 256; row++) {
      first[row] = 256;
      for (int c = 0; c < 128 && first[row] == 256; c++)
        if (in_land_disc(c, row)) first[row] = (int16_t)c;
    }
    made = true;
  }
  return first[r];
}
// The near block, which the far land leaves to the patches: beside the far
// land the patches are single quads (see NEAR_FINE_CELLS) whose edges are
// the far quads' own, so no edge of five vertices meets one of two there.
static inline bool in_near_block(int c, int r) {
  return c >= HM_NEAR_FIRST && c < HM_NEAR_FIRST + HM_NEAR_SIZE && r >= HM_NEAR_FIRST &&
         r < HM_NEAR_FIRST + HM_NEAR_SIZE;
}

// Level of detail of the far land. From FAR_COARSE_CELLS out, where a cell
// spans only a few pixels, the land is drawn in blocks of 2 x 2 cells, two
// triangles over the block's corners: the renderer spends far more on
// setting up a tiny triangle than on its few pixels. In low quality, from
// FAR_COARSER_CELLS out, where its fog hides most of the land, blocks of
// 4 x 4 cells (high quality has no fog there, and the outlines of distant
// hills would show them). The lighting is the same either way (the normals
// come from the normal texture). Blocks start on world cells that are
// multiples of their size, so that their shape does not change as the
// camera moves. Where a block borders finer land, that edge also takes its
// middle vertex, so both sides share every vertex and no crack opens. A
// 4 x 4 block is only made where blocks lie all along its sides, so one
// middle vertex is all its edges ever need.
static const int FAR_COARSE_CELLS = 64;
static const int FAR_COARSER_CELLS = 96;
static const int FAR_BLOCKS = 128;  // per side; block (i, j) starts at window cell (c0 + 2i, r0 + 2j)
static const int FAR_BLOCKS4 = 64;  // per side; block (i, j) starts at window cell (c4 + 4i, r4 + 4j)
// Per block: 0 drawn finer, 1 drawn as one, 2 drawn as one and already met
// this frame.
static uint8_t far_coarse[FAR_BLOCKS * FAR_BLOCKS];
static uint8_t far_coarser[FAR_BLOCKS4 * FAR_BLOCKS4];

// Whether the block starting at window cell (c, r) is drawn coarse: whole
// inside the disc, beyond the near block and without a house cell.
static bool far_block_coarse(int ox, int oz, int c, int r) {
  if (c < 0 || r < 0 || c + 2 > 255 || r + 2 > 255) return false;
  int a = 2 * c + 2 - 256, b = 2 * r + 2 - 256;
  if (a * a + b * b < 4 * FAR_COARSE_CELLS * FAR_COARSE_CELLS) return false;
  for (int k = 0; k < 4; k++) {
    int cc = c + (k & 1), rr = r + (k >> 1);
    if (!in_land_disc(cc, rr) || is_house(ox + cc, oz + rr)) return false;
  }
  return true;
}

static inline bool far_coarse_at(int i, int j) {
  return i >= 0 && j >= 0 && i < FAR_BLOCKS && j < FAR_BLOCKS && far_coarse[j * FAR_BLOCKS + i];
}
static inline bool far_coarser_at(int i, int j) {
  return i >= 0 && j >= 0 && i < FAR_BLOCKS4 && j < FAR_BLOCKS4 && far_coarser[j * FAR_BLOCKS4 + i];
}

// Whether the 4 x 4 block made of the 2 x 2 blocks (i2, j2) to (i2 + 1,
// j2 + 1), starting at window cell (c, r), is drawn as one: beyond
// FAR_COARSER_CELLS, its own four 2 x 2 blocks and the eight along its
// sides drawn coarse (the far_coarse flags are set).
static bool far_block_coarser(int c, int r, int i2, int j2) {
  int a = 2 * c + 4 - 256, b = 2 * r + 4 - 256;
  if (a * a + b * b < 4 * FAR_COARSER_CELLS * FAR_COARSER_CELLS) return false;
  for (int k = 0; k < 2; k++)
    if (!far_coarse_at(i2 + k, j2 - 1) || !far_coarse_at(i2 + k, j2 + 2) || !far_coarse_at(i2 - 1, j2 + k) ||
        !far_coarse_at(i2 + 2, j2 + k))
      return false;
  return far_coarse_at(i2, j2) && far_coarse_at(i2 + 1, j2) && far_coarse_at(i2, j2 + 1) &&
         far_coarse_at(i2 + 1, j2 + 1);
}

// The triangles of the block of 2h x 2h cells starting at window cell
// (c, r), split along the same diagonal and wound the same way as the single
// cells' quads; an edge marked split also takes its middle vertex. Returns
// how many it wrote (2 to 6).
static int emit_coarse_block(uint16_t* q, int c, int r, int h, bool split_left, bool split_top, bool split_bottom,
                             bool split_right) {
  int v = r * 256 + c, row = 256 * h;
  uint16_t p00 = (uint16_t)v, p20 = (uint16_t)(v + 2 * h), p02 = (uint16_t)(v + 2 * row),
           p22 = (uint16_t)(v + 2 * row + 2 * h);
  uint16_t left = (uint16_t)(v + row), top = (uint16_t)(v + h), bottom = (uint16_t)(v + 2 * row + h),
           right = (uint16_t)(v + row + 2 * h);
  int n = 0;
  auto tri = [&](uint16_t a, uint16_t b, uint16_t d) {
    q[n * 3] = a, q[n * 3 + 1] = b, q[n * 3 + 2] = d;
    n++;
  };
  // The first triangle holds the left and top edges.
  if (split_left && split_top) {
    tri(left, p02, p20), tri(left, p20, top), tri(left, top, p00);
  } else if (split_left) {
    tri(p00, left, p20), tri(left, p02, p20);
  } else if (split_top) {
    tri(p00, p02, top), tri(top, p02, p20);
  } else {
    tri(p00, p02, p20);
  }
  // The second holds the bottom and right edges.
  if (split_bottom && split_right) {
    tri(bottom, p22, right), tri(bottom, right, p20), tri(bottom, p20, p02);
  } else if (split_bottom) {
    tri(p20, p02, bottom), tri(p20, bottom, p22);
  } else if (split_right) {
    tri(p20, p02, right), tri(right, p02, p22);
  } else {
    tri(p20, p02, p22);
  }
  return n;
}

// A 2 x 2 block's edge is split where the neighbour is not a block; a 4 x 4
// block's neighbours are all blocks, and its edge is split where the
// neighbour is not a 4 x 4 block.
static int emit_block2(uint16_t* q, int c, int r, int i, int j) {
  return emit_coarse_block(q, c, r, 1, !far_coarse_at(i - 1, j), !far_coarse_at(i, j - 1), !far_coarse_at(i, j + 1),
                           !far_coarse_at(i + 1, j));
}
static int emit_block4(uint16_t* q, int c, int r, int i, int j) {
  return emit_coarse_block(q, c, r, 2, !far_coarser_at(i - 1, j), !far_coarser_at(i, j - 1), !far_coarser_at(i, j + 1),
                           !far_coarser_at(i + 1, j));
}

// Whether the n x n block at window cell (bc, br) is drawn: where any of
// its cells' visibility blocks (8 x 8 cells) is visible, unless the nearer
// land hides it.
static bool far_block_shown(int ox, int oz, int bc, int br, int n) {
  int e = n - 1;
  if (!cell_block_visible(bc, br) && !cell_block_visible(bc + e, br) && !cell_block_visible(bc, br + e) &&
      !cell_block_visible(bc + e, br + e))
    return false;
  PieceView pv;
  if (!horizon_on || !view_piece((float)(ox + bc), (float)(oz + br), (float)n, pv)) return true;
  float lo, hi;
  vertex_bounds(ox, oz, bc, br, n, lo, hi);
  return !piece_hidden(pv, hi);
}

static void build_far_land(int ox, int oz) {
  uint8_t* vp = (uint8_t*)lock_vb(res.landVB, 0, 65536 * 8);
  if (!vp) fatal("%s(%d): failed ASSERT(%s)", "hmRender", __LINE__, "vp");
  const float* curh = renderer_grids.curh;
  for (int r = 0; r < 256; r++) {
    const float* hrow = curh + (size_t)((oz + r) & 255) * 256;
    int16_t z = (int16_t)(oz + r);
    uint8_t* row = vp + (size_t)r * 256 * 8;
    for (int c = 0; c < 256; c++) {
      int16_t xz[2] = {(int16_t)(ox + c), z};
      memcpy(row + c * 8, xz, 4);
      memcpy(row + c * 8 + 4, &hrow[(ox + c) & 255], 4);
    }
  }
  unlock_vb(res.landVB);
  uint16_t* ip = (uint16_t*)lock_ib(res.landIB, 0, HM_LAND_IB_COUNT * 2);
  if (!ip) fatal("%s(%d): failed ASSERT(%s)", "hmRender", __LINE__, "ip");
  // Window cells (c0, r0) and (c4, r4) start blocks on world cells that are
  // multiples of 2 and 4; c4 - c0 is 0 or 2, so each 4 x 4 block is made of
  // four 2 x 2 blocks.
  int c0 = ox & 1, r0 = oz & 1, c4 = -ox & 3, r4 = -oz & 3;
  for (int j = 0; j < FAR_BLOCKS; j++)
    for (int i = 0; i < FAR_BLOCKS; i++)
      far_coarse[j * FAR_BLOCKS + i] = far_block_coarse(ox, oz, c0 + 2 * i, r0 + 2 * j);
  for (int j = 0; j < FAR_BLOCKS4; j++)
    for (int i = 0; i < FAR_BLOCKS4; i++) {
      int c = c4 + 4 * i, r = r4 + 4 * j;
      far_coarser[j * FAR_BLOCKS4 + i] = !hm_state.high && far_block_coarser(c, r, (c - c0) >> 1, (r - r0) >> 1);
    }
  int tris = 0;
  // Whether window cell (c, r) lies in an n x n block drawn as one (flags
  // per block, per_row blocks a side, the first at (c_org, r_org)). A block
  // is drawn once, at the first of its cells met (its nearest: the hidden
  // test needs all cover met before it to lie nearer), if far_block_shown.
  // Blocks cover nothing: farther single cells are met before the block's
  // farther cells.
  auto in_block = [&](int c, int r, uint8_t* flags, int per_row, int c_org, int r_org, int n) {
    if (c < c_org || r < r_org) return false;
    int shift = n == 4 ? 2 : 1, i = (c - c_org) >> shift, j = (r - r_org) >> shift;
    uint8_t& flag = flags[j * per_row + i];
    if (flag == 0) return false;
    if (flag == 1) {
      flag = 2;
      int bc = c_org + (i << shift), br = r_org + (j << shift);
      if (far_block_shown(ox, oz, bc, br, n))
        tris += n == 4 ? emit_block4(ip + tris * 3, bc, br, i, j) : emit_block2(ip + tris * 3, bc, br, i, j);
    }
    return true;
  };
  PieceView pv;
  float lo, hi;
  for (int k = 0; k < window_order_count; k++) {
    int c = window_order[k] & 255, r = window_order[k] >> 8;
    if (in_block(c, r, far_coarser, FAR_BLOCKS4, c4, r4, 4) || in_block(c, r, far_coarse, FAR_BLOCKS, c0, r0, 2))
      continue;
    if (is_house(ox + c, oz + r)) {
      emit_building(ox + c, oz + r);
      if (horizon_on) open_hole((float)(ox + c), (float)(oz + r), 1, 1);
      continue;
    }
    if (!cell_block_visible(c, r)) continue;
    if (horizon_on && view_piece((float)(ox + c), (float)(oz + r), 1, pv)) {
      vertex_bounds(ox, oz, c, r, 1, lo, hi);
      if (piece_hidden(pv, hi)) continue;
      piece_covers(pv, lo);
    }
    uint16_t v = (uint16_t)(r * 256 + c);
    uint16_t* q = ip + tris * 3;
    q[0] = v, q[1] = (uint16_t)(v + 256), q[2] = (uint16_t)(v + 1);
    q[3] = (uint16_t)(v + 1), q[4] = (uint16_t)(v + 256), q[5] = (uint16_t)(v + 257);
    tris += 2;
  }
  unlock_ib(res.landIB);
  hm_frame_counts.land_triangles = tris;
}

static void build_horizon(vec4f cam) {
  int cx = nearest_int(v_x(cam)), cz = nearest_int(v_z(cam));
  int sx = (cx - 383) & ~3, sz = (cz - 383) & ~3;
  float* vp = (float*)lock_vb(res.horizonVB, 0, HM_HORIZON_SIZE * HM_HORIZON_SIZE * 8);
  if (!vp) fatal("%s(%d): failed ASSERT(%s)", "hmRender", __LINE__, "vp");
  const float* curh = renderer_grids.curh;
  const float* fl = renderer_grids.cur_fluid_surfaces;
  float camx = v_x(cam), camz = v_z(cam);
  uint8_t* out = (uint8_t*)vp;
  for (int j = 0; j < HM_HORIZON_SIZE; j++)
    for (int i = 0; i < HM_HORIZON_SIZE; i++) {
      int x = sx + i * 4, z = sz + j * 4;
      int ci = hmap_index(x, z);
      float h = curh[ci];
      if (fl[ci * 2] > h) h = fl[ci * 2];
      // x is a multiple of 4: its lowest bit tells the shader that the
      // surface here is lava.
      int lava = 0;
      if (fl[ci * 2 + 1] > h) h = fl[ci * 2 + 1], lava = 1;
      float dx = (float)x - camx, dz = (float)z - camz;
      float k = (sqrtf(dx * dx + dz * dz) - 128.0f) / 256.0f;
      if (k > 0) h -= 128.0f * k * k;
      int16_t xz[2] = {(int16_t)(x | lava), (int16_t)z};
      memcpy(out, xz, 4);
      memcpy(out + 4, &h, 4);
      out += 8;
    }
  unlock_vb(res.horizonVB);
  hm_frame_counts.horizon_quads = res.horizonIndexCount / 6;
}

// This frame's fluid surfaces between the previous step's and the latest:
// where only one of the two has a surface it is shown as it is. Two cells
// (four values) at a time.
static void interpolate_fluid_surfaces(float u) {
  const float* slots = renderer_grids.fluid_surfaces;
  float* cur = renderer_grids.cur_fluid_surfaces;
  const __m128 none = _mm_set1_ps(NO_FLUID_SURFACE), vu = _mm_set1_ps(u);
  bool latest_second = hm_state.fluid_slot == 1;
  for (int i = 0; i < HMAP_CELLS; i += 2) {
    __m128 s0 = _mm_loadu_ps(slots + (size_t)i * 4), s1 = _mm_loadu_ps(slots + (size_t)i * 4 + 4);
    __m128 lo = _mm_shuffle_ps(s0, s1, _MM_SHUFFLE(1, 0, 1, 0));  // slot 0 of both cells
    __m128 hi = _mm_shuffle_ps(s0, s1, _MM_SHUFFLE(3, 2, 3, 2));  // slot 1
    __m128 p = latest_second ? lo : hi, n = latest_second ? hi : lo;
    __m128 mixed = _mm_add_ps(p, _mm_mul_ps(_mm_sub_ps(n, p), vu));
    __m128 n_none = _mm_cmpeq_ps(n, none), p_none = _mm_cmpeq_ps(p, none);
    __m128 r = _mm_or_ps(_mm_and_ps(n_none, p), _mm_andnot_ps(n_none, mixed));
    r = _mm_or_ps(_mm_and_ps(p_none, n), _mm_andnot_ps(p_none, r));
    _mm_storeu_ps(cur + (size_t)i * 2, r);
  }
}

// The flow coordinates of this frame at every window vertex (window order,
// four per vertex), shared by water and lava. They are made continuous over
// the window: where the grid's pattern wraps (the world's edge for the first
// pattern, the window's for later ones) a neighbour differs by about 256,
// and a quad across it would squeeze the whole texture into one cell. Each
// vertex is moved by whole 256s to lie near its left neighbour (the first of
// a row near the first of the row above).
static float frame_flow[HMAP_CELLS * 4];

static void build_frame_flow(int ox, int oz, float u) {
  const float* flowN = renderer_grids.flow_coords[hm_state.flow_latest];
  const float* flowP = renderer_grids.flow_coords[hm_state.flow_latest ^ 1];
  const __m128 vu = _mm_set1_ps(u), half_pattern = _mm_set1_ps(128.0f), sign = _mm_set1_ps(-0.0f);
  __m128 row_first = _mm_setzero_ps();
  for (int r = 0; r < 256; r++) {
    const int zrow = ((oz + r) & 255) << 8;
    float* out = frame_flow + (size_t)r * 256 * 4;
    __m128 ref = row_first;
    // A row without fluid needs only its first vertex, which the next row
    // starts from.
    const int columns = row_fluids[(oz + r) & 255] ? 256 : 1;
    for (int c = 0; c < columns; c++, out += 4) {
      size_t i = (size_t)(zrow | ((ox + c) & 255)) * 4;
      __m128 p = _mm_loadu_ps(flowP + i), n = _mm_loadu_ps(flowN + i);
      __m128 v = _mm_add_ps(p, _mm_mul_ps(_mm_sub_ps(n, p), vu));
      __m128 d = _mm_sub_ps(v, ref);
      // Within half a pattern of the reference nothing moves; the rare
      // wrap is moved by whole patterns.
      if ((r > 0 || c > 0) && _mm_movemask_ps(_mm_cmpgt_ps(_mm_andnot_ps(sign, d), half_pattern))) {
        alignas(16) float vs[4], ds[4];
        _mm_store_ps(vs, v);
        _mm_store_ps(ds, d);
        for (int k = 0; k < 4; k++)
          if (ds[k] > 128.0f || ds[k] < -128.0f) vs[k] -= 256.0f * nearbyintf(ds[k] / 256.0f);
        v = _mm_load_ps(vs);
      }
      _mm_storeu_ps(out, v);
      ref = v;
      if (c == 0) row_first = v;
    }
  }
}

// One fluid's vertices and the quads of the disc whose corners all have a surface.
static int build_fluid(int ox, int oz, float u, int f, VertexBuffer* vb, IndexBuffer* ib) {
  bool high = hm_state.high;
  int stride = high ? FLUID_STRIDE_HIGH : FLUID_STRIDE_LOW;
  uint8_t* vp = (uint8_t*)lock_vb(vb, 0, 65536 * stride);
  if (!vp) fatal("%s(%d): failed ASSERT(%s)", "hmRender", __LINE__, "vp");
  const float* cur = renderer_grids.cur_fluid_surfaces;
  const float* curh = renderer_grids.curh;
  const int bit = 1 << f;
  for (int r = 0; r < 256; r++) {
    if (!(row_fluids[(oz + r) & 255] & bit)) continue;
    for (int c = 0; c < 256; c++) {
      int x = ox + c, z = oz + r;
      int i = hmap_index(x, z);
      float s = cur[i * 2 + f];
      if (s == NO_FLUID_SURFACE) continue;  // no quad uses this vertex
      uint8_t* v = vp + (size_t)(r * 256 + c) * stride;
      int16_t xz[2] = {(int16_t)x, (int16_t)z};
      memcpy(v, xz, 4);
      memcpy(v + 4, &s, 4);
      const Water& w = water[i];
      const Water& pw = tmpw[i];
      float flow2 = w.flow_x * w.flow_x + w.flow_z * w.flow_z;
      float pflow2 = pw.flow_x * pw.flow_x + pw.flow_z * pw.flow_z;
      float depth = s - curh[i];
      if (depth < 0) depth = 0;
      if (high) {
        memcpy(v + 8, frame_flow + (size_t)(r * 256 + c) * 4, 16);
        int16_t extra[2];
        if (f == 0)
          extra[0] = clamp16(256.0f * (pw.turbulence + (w.turbulence - pw.turbulence) * u));
        else
          extra[0] = clamp16(1024.0f * depth);
        extra[1] = clamp16(256.0f * (pflow2 + (flow2 - pflow2) * u));
        memcpy(v + 24, extra, 4);
      } else {
        float e = f == 0 ? pw.turbulence + (w.turbulence - pw.turbulence) * u : depth;
        memcpy(v + 8, &e, 4);
      }
    }
  }
  unlock_vb(vb);
  uint16_t* ip = (uint16_t*)lock_ib(ib, 0, HM_FLUID_IB_COUNT * 2);
  if (!ip) fatal("%s(%d): failed ASSERT(%s)", "hmRender", __LINE__, "ip");
  int quads = 0;
  for (int r = 0; r < 255; r++) {
    if (!(row_fluids[(oz + r) & 255] & row_fluids[(oz + r + 1) & 255] & bit)) continue;
    const int rz0 = ((oz + r) & 255) << 8, rz1 = ((oz + r + 1) & 255) << 8;
    int c0 = disc_row_first(r), c1 = 255 - c0 < 254 ? 255 - c0 : 254;
    for (int c = c0; c <= c1; c++) {
      if (!cell_block_visible(c, r)) continue;
      int x0 = (ox + c) & 255, x1 = (ox + c + 1) & 255;
      if (cur[(rz0 | x0) * 2 + f] == NO_FLUID_SURFACE || cur[(rz0 | x1) * 2 + f] == NO_FLUID_SURFACE ||
          cur[(rz1 | x0) * 2 + f] == NO_FLUID_SURFACE || cur[(rz1 | x1) * 2 + f] == NO_FLUID_SURFACE)
        continue;
      uint16_t v = (uint16_t)(r * 256 + c);
      uint16_t* q = ip + quads * 6;
      q[0] = v, q[1] = (uint16_t)(v + 256), q[2] = (uint16_t)(v + 1);
      q[3] = (uint16_t)(v + 1), q[4] = (uint16_t)(v + 256), q[5] = (uint16_t)(v + 257);
      quads++;
    }
  }
  unlock_ib(ib);
  return quads;
}

void prepare_hm_render(float t) {
  if (!hmapTex || !hmap) return;
  float u = t * 20.0f;
  if (u < 0) u = 0;
  if (u > 1) u = 1;
  res.flowPrevT = t;
  bool high = hm_state.high;
  if (hm_state.dirty) {
    upload_textures();
    // Each map redraws the tiles its inputs' change can reach.
    refresh_normals();
    if (high) {
      refresh_aperture();
      refresh_sun_shadow();
    }
    // The world map where its inputs changed: the colours, heights and
    // fluids, and the tiles of the light it multiplies in that were redrawn.
    const TileMask& light = high ? derived.aper.diff : derived.norm.diff;
    for (int t = 0; t < TILES * TILES; t++)
      if (light.t[t])
        for (int z = 0; z < TILE; z++)
          memset(derived.map_cells + ((t / TILES) * TILE + z) * 256 + (t % TILES) * TILE, 1, TILE);
    update_world_map(res.detailTex, high ? res.aperLatest : res.normLatest, high, derived.map_cells);
    hm_state.dirty = false;
  }
  show_blend(derived.norm, normTex, res.normOlder, res.normLatest, u, 1024);
  if (high) {
    show_blend(derived.aper, aperTex, res.aperOlder, res.aperLatest, u, 256);
    show_blend(derived.sun, sunMap, prevSunMap, curSunMap, u, 256);
  }
  morphHmap(t, renderer_grids.curh);
  interpolate_fluid_surfaces(u);

  vec4f cam = cur_view_itm.row(3);
  int ox = nearest_int(v_x(cam)) - 128, oz = nearest_int(v_z(cam)) - 128;
  hm_frame_counts.origin_x = ox, hm_frame_counts.origin_z = oz;
  hm_frame_counts.buildings = 0;
  find_visible_blocks(ox, oz);
  start_horizon_cover(cam);
  build_near_instances(ox, oz);
  build_far_land(ox, oz);
  if (high) build_horizon(cam);
  if (high) build_frame_flow(ox, oz, u);
  hm_frame_counts.water_quads = build_fluid(ox, oz, u, 0, res.waterVB, res.waterIB);
  hm_frame_counts.lava_quads = build_fluid(ox, oz, u, 1, res.lavaVB, res.lavaIB);
}

// ---------------------------------------------------------------- draws

static void land_consts() {
  float c16[4] = {1.0f / 256, 1.0f / 256, 1.0f / 512, 1.0f / 2048};
  set_vs_consts(16, c16, 1);
  float p0[4] = {v_x(sky.sun_dir), v_y(sky.sun_dir), v_z(sky.sun_dir), world_sun_size_cos};
  set_ps_consts(0, p0, 1);
  set_ps_consts(1, &sky.consts[0][0], 12);
  float p13[4] = {v_x(sky.light_dir), v_y(sky.light_dir), v_z(sky.light_dir), 0};
  set_ps_consts(13, p13, 1);
}

void render_land() {
  if (!hmapTex) return;
  if (hm_state.high) set_texture(0, aperTex);
  set_texture(1, normTex);
  set_texture(2, colrTex);
  set_texture(3, topcTex);
  set_texture(4, res.detailTex);
  for (int s = 0; s < 5; s++) set_texture_address(s, 0);
  land_consts();
  // The land is a height field under the camera: a triangle facing away
  // from it always lies behind a nearer one facing it, so culling spares
  // rasterising the far sides of the hills and changes at most which side
  // takes a pixel on a hill's outline. The wireframe view shows those sides.
  set_cull_mode(use_wireframe ? 0 : 1);
  if (hm_frame_counts.instances > 0) {
    set_vdecl(res.patchDecl);
    set_vb(0, res.patchVB, 0, 8);
    set_vb(1, res.instVB, 0, 20);
    set_shader(res.landInstShader);
    if (res.fineInstances > 0) {
      set_instancing(res.fineInstances);
      set_ib(res.patchIB);
      draw_indexed(D3DPT_TRIANGLELIST, 0, 0, 25, 0, 32);
    }
    int coarse = hm_frame_counts.instances - res.coarseFirst;
    if (coarse > 0) {
      set_vb(0, res.coarsePatchVB, 0, 8);
      set_vb(1, res.instVB, res.coarseFirst * 20, 20);
      set_instancing(coarse);
      set_ib(res.coarsePatchIB);
      draw_indexed(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2);
    }
    set_instancing(0);
    set_vb(1, nullptr, 0, 0);
  }
  if (hm_frame_counts.land_triangles > 0) {
    set_vdecl(res.landDecl);
    set_shader(res.landShader);
    set_ib(res.landIB);
    set_vb(0, res.landVB, 0, 8);
    draw_indexed(D3DPT_TRIANGLELIST, 0, 0, 65536, 0, hm_frame_counts.land_triangles);
  }
  set_cull_mode(0);  // the scene passes draw without culling
}

static void render_fluid(Shader* sh, Texture* tex, VertexBuffer* vb, IndexBuffer* ib, int quads) {
  if (quads <= 0) return;
  bool high = hm_state.high;
  land_consts();
  // The fluids' pixel register 13 is the screen mapping: their light
  // direction moves to 14.
  float p14[4] = {v_x(sky.light_dir), v_y(sky.light_dir), v_z(sky.light_dir), 0};
  set_ps_consts(14, p14, 1);
  if (high) {
    set_texture(0, aperTex);
    set_texture(2, colrTex);
    set_texture_address(2, 0);
    set_texture(3, res.detailTex);
    set_texture(4, tex);
    set_texture_address(0, 0);
    set_texture_address(3, 0);
    set_texture_address(4, 0);
    float p12[4] = {hm_flow_fade_weight(res.flowPrevT), 0, 0, 0};
    set_ps_consts(12, p12, 1);
    float p13[4] = {0.5f, -0.5f, 0.5f / (float)d3d_wd + 0.5f, 0.5f / (float)d3d_ht + 0.5f};
    set_ps_consts(13, p13, 1);
  }
  // The land heights under the fluid, for its depth.
  set_texture(5, hmapTex);
  set_texture_address(5, 0);
  set_vdecl(res.fluidDecl);
  set_shader(sh);
  set_ib(ib);
  set_vb(0, vb, 0, high ? FLUID_STRIDE_HIGH : FLUID_STRIDE_LOW);
  // Low quality has no copy of the land to look through: the water blends
  // over it instead, clear where it is shallow.
  bool blend = !high && sh == res.waterShader;
  if (blend) {
    set_blend_alpha();
    set_zwrite(false);
  }
  draw_indexed(D3DPT_TRIANGLELIST, 0, 0, 65536, 0, quads * 2);
  if (blend) {
    set_blend_none();
    set_zwrite(true);
  }
}

void render_lava() {
  if (!hmapTex) return;
  render_fluid(res.lavaShader, res.lavaTex, res.lavaVB, res.lavaIB, hm_frame_counts.lava_quads);
}

void render_water() {
  if (!hmapTex) return;
  render_fluid(res.waterShader, res.foamTex, res.waterVB, res.waterIB, hm_frame_counts.water_quads);
  if (hm_state.high) {
    set_texture(1, hmapTex);
    set_texture_address(1, 0);
  }
}

void render_horizon() {
  if (!hm_state.high || !res.horizonVB) return;
  set_vdecl(res.landDecl);
  set_shader(res.horizonShader);
  set_texture(0, sky_noise_tex);
  set_texture_filter(0, false);
  set_texture_address(0, 0);
  // The ring is shaded from the same whole-world maps as the land, with
  // the aperture and the hills' sun shadows the deferred passes give it.
  set_texture(1, normTex);
  set_texture(2, colrTex);
  set_texture(3, topcTex);
  set_texture(4, res.detailTex);
  set_texture(5, hmapTex);
  set_texture(6, aperTex);
  set_texture(7, sunMap);
  set_texture(8, res.lavaTex);
  for (int s = 1; s < 9; s++) set_texture_address(s, 0);
  land_consts();
  // The ring writes depth: seen from high up, the lowered far side of the
  // ring lies behind its near side on screen, and without depth the later
  // sectors would paint over the earlier ones.
  set_zwrite(true);
  set_ib(res.horizonIB);
  set_vb(0, res.horizonVB, 0, 8);
  vec4f cam = cur_view_itm.row(3);
  // Runs of visible sectors, one draw each.
  for (int s = 0; s < HORIZON_SECTORS;) {
    if (!horizon_sector_visible(s, cam)) {
      s++;
      continue;
    }
    int e = s + 1;
    while (e < HORIZON_SECTORS && horizon_sector_visible(e, cam)) e++;
    int first = horizon_sector_first[s], count = horizon_sector_first[e] - first;
    draw_indexed(D3DPT_TRIANGLELIST, 0, 0, HM_HORIZON_SIZE * HM_HORIZON_SIZE, first, count / 3);
    s = e;
  }
  set_zwrite(false);
  set_texture_filter(0, true);
}
