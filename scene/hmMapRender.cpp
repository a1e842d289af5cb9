// The world map: a 512 x 512 top-down picture of the whole world, redrawn on
// the GPU where the world changed whenever the terrain textures are
// refreshed. Three passes: the ground and cover colours, the water and lava
// on top (only quads near fluid), then the land's light multiplied in.
#include "scene/hmRender.h"
#include <cmath>
#include <cstring>
#include "base/log.h"
#include "render/d3d_render.h"
#include "render/d3d_shaders.h"
#include "world/heightmap.h"

using namespace HeightmapData;

namespace HeightmapRenderer {
Texture* mapTex = nullptr;
}
using namespace HeightmapRenderer;

WorldMapCounts world_map_counts = {};

namespace {
struct MapResources {
  VertexDecl* decl;
  VertexBuffer* vb;
  IndexBuffer* ib;
  Shader* surfShader;
  Shader* waterShader;
  Shader* lightShader;
};
MapResources map = {};
uint16_t map_indices[MAP_WATER_IB_COUNT];  // built on the CPU, then copied
}  // namespace

static const int MAP_VERTS = 257 * 257;
static const int MAP_VERTEX_BYTES = 12;

void close_world_map() {
  if (mapTex) release_texture(mapTex);
  mapTex = nullptr;
  if (map.vb) free_vb(map.vb);
  if (map.ib) free_ib(map.ib);
  Shader** shs[] = {&map.surfShader, &map.waterShader, &map.lightShader};
  for (Shader** s : shs)
    if (*s) destroy_shader(*s);
  map = MapResources{};
}

void init_world_map(bool high) {
  close_world_map();
  static const vsd decl[] = {VSD_ELEM(0, 0, VSDT_SHORT2, VSDU_POSITION, 0),
                             VSD_ELEM(4, 0, VSDT_FLOAT2, VSDU_TEXCOORD, 0), VSD_END};
  map.decl = get_vdecl(decl);
  if (!(mapTex = create_render_texture(512, 512, 1))) fatal("can't create world map texture");
  if (!(map.vb = create_vb(MAP_VERTS * MAP_VERTEX_BYTES, 0))) fatal("Can't create map water VB");
  if (!(map.ib = create_ib(MAP_WATER_IB_COUNT, 0))) fatal("Can't create map water IB");
  map.surfShader = create_shader("shaders/map_surf.sh");
  map.waterShader = create_shader("shaders/map_water.sh");
  map.lightShader = create_shader(high ? "shaders/map_light.sh" : "shaders/map_light_low.sh");
}

static bool wet(int x, int z) { return map_cell_wet(water[hmap_index(x, z)].amount); }

MapWaterIndexCounts build_map_water_indices(uint16_t* out, const uint8_t* cells) {
  MapWaterIndexCounts n = {0, 0};
  // Rows 254 and 255 go after all others, counted from row 254, so that
  // every index of both draws fits in 16 bits.
  int second = 0;
  static uint16_t tail[2 * 256 * 6];
  for (int z = 0; z < 256; z++)
    for (int x = 0; x < 256; x++) {
      if (cells && !cells[z * 256 + x]) continue;
      if (!wet(x, z) && !wet(x + 1, z) && !wet(x, z + 1) && !wet(x + 1, z + 1)) continue;
      bool late = z >= 254;
      int v = (late ? z - 254 : z) * 257 + x;
      const uint16_t q[6] = {(uint16_t)v, (uint16_t)(v + 1), (uint16_t)(v + 257),
                             (uint16_t)(v + 1), (uint16_t)(v + 258), (uint16_t)(v + 257)};
      if (late) {
        memcpy(tail + second * 6, q, sizeof(q));
        second++;
      } else {
        memcpy(out + n.first_quads * 6, q, sizeof(q));
        n.first_quads++;
      }
    }
  memcpy(out + n.first_quads * 6, tail, (size_t)second * 6 * sizeof(uint16_t));
  n.second_quads = second;
  return n;
}

// Each pass draws the quad over the whole map and keeps the pixels of the
// rectangles (two per cell), so that a partial redraw gives each pixel what
// a whole one would.
static void draw_map_rects(const HmCellRect* rects, int n) {
  for (int i = 0; i < n; i++) draw_postfx_rect(rects[i].x0 * 2, rects[i].z0 * 2, rects[i].nx * 2, rects[i].nz * 2);
}

static void full_map_consts() {
  float c16[4] = {1, 1, 0, 0};
  float c17[4] = {0.5f, -0.5f, 0.501953125f, 0.501953125f};
  set_vs_consts(16, c16, 1);
  set_vs_consts(17, c17, 1);
}

void update_world_map(Texture* detail, Texture* light_source, bool high, const HmCellRect* rects, int rect_count) {
  if (!mapTex || rect_count <= 0) return;
  // The water quads of the cells redrawn: a quad's pixels lie within its
  // cell's two by two.
  static uint8_t cells[HMAP_CELLS];
  memset(cells, 0, sizeof(cells));
  for (int i = 0; i < rect_count; i++)
    for (int z = rects[i].z0; z < rects[i].z0 + rects[i].nz; z++)
      memset(cells + z * 256 + rects[i].x0, 1, (size_t)rects[i].nx);
  set_render_target(mapTex, 0, false);
  set_zenable(false);
  set_zwrite(false);
  set_stencil_test(0, 0, D3DCMP_ALWAYS);
  set_blend_none();

  // Ground and cover colours.
  set_shader(map.surfShader);
  set_texture(0, colrTex);
  set_texture(1, topcTex);
  set_texture(2, detail);
  for (int s = 0; s < 3; s++) set_texture_address(s, 0);
  full_map_consts();
  draw_map_rects(rects, rect_count);

  // Water and lava.
  MapWaterIndexCounts n = build_map_water_indices(map_indices, cells);
  world_map_counts.first_quads = n.first_quads;
  world_map_counts.second_quads = n.second_quads;
  world_map_counts.water_draws = 0;
  int total = n.first_quads + n.second_quads;
  if (total) {
    uint16_t* ip = (uint16_t*)lock_ib(map.ib, 0, total * 6 * 2);
    if (!ip) fatal("%s(%d): failed ASSERT(%s)", "hmMapRender", __LINE__, "ip");
    memcpy(ip, map_indices, (size_t)total * 6 * 2);
    unlock_ib(map.ib);
    uint8_t* v = (uint8_t*)lock_vb(map.vb, 0, MAP_VERTS * MAP_VERTEX_BYTES);
    if (!v) fatal("%s(%d): failed ASSERT(%s)", "hmMapRender", __LINE__, "v");
    for (int z = 0; z <= 256; z++)
      for (int x = 0; x <= 256; x++) {
        int16_t p[2] = {(int16_t)x, (int16_t)z};
        const Water& w = water[hmap_index(x, z)];
        float f[2] = {w.amount, w.turbulence};
        memcpy(v, p, 4);
        memcpy(v + 4, f, 8);
        v += MAP_VERTEX_BYTES;
      }
    unlock_vb(map.vb);
    set_vdecl(map.decl);
    set_shader(map.waterShader);
    // The map stays opaque: the fluid tints the colour, never the alpha.
    set_blend_alpha();
    set_color_write_mask(7);
    set_ib(map.ib);
    set_vb(0, map.vb, 0, MAP_VERTEX_BYTES);
    // World x, z (0 ... 256) to the map's clip space, z down the picture
    // like the surface pass.
    float c18[4] = {1.0f / 128, -1.0f / 128, -1.0f, 1.0f};
    set_vs_consts(18, c18, 1);
    if (n.first_quads) {
      draw_indexed(D3DPT_TRIANGLELIST, 0, 0, MAP_VERTS, 0, n.first_quads * 2);
      world_map_counts.water_draws++;
    }
    if (n.second_quads) {
      draw_indexed(D3DPT_TRIANGLELIST, 254 * 257, 0, 3 * 257, n.first_quads * 6, n.second_quads * 2);
      world_map_counts.water_draws++;
    }
    set_color_write_mask(15);
  }

  // The land's light, multiplied in.
  set_shader(map.lightShader);
  set_texture(0, light_source);
  set_texture(1, hmapTex);  // where fluid lies the light fades to neutral
  set_texture_address(0, 0);
  set_texture_address(1, 0);
  float p0[4] = {high ? 1.0f : 0.0f, 0, 0, 0};
  set_ps_consts(0, p0, 1);
  full_map_consts();
  set_blend_multiply();
  draw_map_rects(rects, rect_count);
  set_blend_none();
}
