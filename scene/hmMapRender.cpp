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
  // Column by column: the software GL's vertex cache keys a vertex by its
  // index modulo 256, and with rows of 257 vertices a row-by-row order
  // misses it for every corner, while down a column each quad finds the two
  // corners the quad above it shared. The quads do not overlap, so the
  // order changes no pixel.
  for (int x = 0; x < 256; x++)
    for (int z = 0; z < 256; z++) {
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

// The map is redrawn in blocks of 2 x 2 cells (4 x 4 pixels, the software
// GL's shading unit).
static const int MAP_BLOCK = 2, MAP_BLOCKS = 256 / MAP_BLOCK;

// The blocks whose pixels a change at the flagged cells can reach; their
// count. A pixel of cell x reads the textures at cells x and x + 1 (its
// texture coordinates lie one map pixel past its centre) and a water quad
// of cell x has its corners at cells x and x + 1, so a change at a cell
// reaches that cell and the one before it, along x and z, wrapping.
static int find_redraw_blocks(const uint8_t* changed, uint8_t* blocks) {
  memset(blocks, 0, MAP_BLOCKS * MAP_BLOCKS);
  for (int z = 0; z < 256; z++)
    for (int x = 0; x < 256; x++) {
      if (!changed[z * 256 + x]) continue;
      for (int dz = -1; dz <= 0; dz++)
        for (int dx = -1; dx <= 0; dx++)
          blocks[(((z + dz) & 255) / MAP_BLOCK) * MAP_BLOCKS + ((x + dx) & 255) / MAP_BLOCK] = 1;
    }
  int n = 0;
  for (int i = 0; i < MAP_BLOCKS * MAP_BLOCKS; i++) n += blocks[i];
  return n;
}

// Two triangles over a rectangle of cells, as indices into the map's
// vertices counted from vertex row base_row, in the water quads' pattern.
static uint16_t* emit_rect(uint16_t* out, int x0, int z0, int nx, int nz, int base_row) {
  int a = (z0 - base_row) * 257 + x0, b = a + nx, c = a + nz * 257, d = c + nx;
  const uint16_t q[6] = {(uint16_t)a, (uint16_t)b, (uint16_t)c, (uint16_t)b, (uint16_t)d, (uint16_t)c};
  memcpy(out, q, sizeof(q));
  return out + 6;
}

// The rectangles of the set blocks among rows first_row ... first_row +
// rows - 1 as quads, each cut into pieces whose sides are powers of two:
// over such a piece the rasteriser's interpolation of the texture
// coordinates is exact, so each pixel gets what the full-screen quad gives
// it. Returns the quads written.
static int emit_block_rects(uint16_t* out, const uint8_t* blocks, int first_row, int rows, int base_row) {
  static HmCellRect rects[MAP_BLOCKS * MAP_BLOCKS];
  int n = flag_rects(blocks + first_row * MAP_BLOCKS, MAP_BLOCKS, rows, rects);
  uint16_t* p = out;
  for (int i = 0; i < n; i++) {
    const HmCellRect& r = rects[i];
    for (int z = r.z0, nz = r.nz; nz; nz &= nz - 1) {
      int hz = nz & -nz;
      for (int x = r.x0, nx = r.nx; nx; nx &= nx - 1) {
        int hx = nx & -nx;
        p = emit_rect(p, x * MAP_BLOCK, (first_row + z) * MAP_BLOCK, hx * MAP_BLOCK, hz * MAP_BLOCK, base_row);
        x += hx;
      }
      z += hz;
    }
  }
  return (int)(p - out) / 6;
}

// What a map pass covers: the whole map, or the block quads at the start of
// the index buffer (rows 0 ... 253, then 254 and 255 from vertex row 254).
struct MapCover {
  bool whole;
  int first_quads, second_quads;
};

static void draw_map_cover(const MapCover& c) {
  if (c.whole) {
    float c16[4] = {1, 1, 0, 0};
    set_vs_consts(16, c16, 1);
    draw_postfx();
    return;
  }
  // The vertices' cell x, z (0 ... 256) to clip space, z down the picture.
  float c16[4] = {1.0f / 128, -1.0f / 128, -1.0f, 1.0f};
  set_vs_consts(16, c16, 1);
  set_vdecl(map.decl);
  set_ib(map.ib);
  set_vb(0, map.vb, 0, MAP_VERTEX_BYTES);
  if (c.first_quads) draw_indexed(D3DPT_TRIANGLELIST, 0, 0, MAP_VERTS, 0, c.first_quads * 2);
  if (c.second_quads)
    draw_indexed(D3DPT_TRIANGLELIST, 254 * 257, 0, 3 * 257, c.first_quads * 6, c.second_quads * 2);
}

static void map_texcoord_consts() {
  float c17[4] = {0.5f, -0.5f, 0.501953125f, 0.501953125f};
  set_vs_consts(17, c17, 1);
}

void update_world_map(Texture* detail, Texture* light_source, bool high, const uint8_t* changed_cells) {
  if (!mapTex) return;
  static uint8_t blocks[MAP_BLOCKS * MAP_BLOCKS];
  int block_count = find_redraw_blocks(changed_cells, blocks);
  if (!block_count) return;
  // Most of the map is drawn whole. Below that bound the block quads (at
  // most one per block) and the water quads of the blocks' cells (at most
  // four per block) fit in the index buffer together.
  MapCover cover = {block_count * 4 > MAP_BLOCKS * MAP_BLOCKS * 3, 0, 0};
  static uint8_t cells[HMAP_CELLS];
  if (!cover.whole) {
    cover.first_quads = emit_block_rects(map_indices, blocks, 0, MAP_BLOCKS - 1, 0);
    cover.second_quads =
        emit_block_rects(map_indices + cover.first_quads * 6, blocks, MAP_BLOCKS - 1, 1, 254);
    for (int z = 0; z < 256; z++)
      for (int x = 0; x < 256; x++) cells[z * 256 + x] = blocks[(z / MAP_BLOCK) * MAP_BLOCKS + x / MAP_BLOCK];
  }
  int cover_quads = cover.first_quads + cover.second_quads;
  // The water quads of the cells redrawn: a quad's pixels lie within its
  // cell's two by two.
  MapWaterIndexCounts n = build_map_water_indices(map_indices + cover_quads * 6, cover.whole ? nullptr : cells);
  world_map_counts.first_quads = n.first_quads;
  world_map_counts.second_quads = n.second_quads;
  world_map_counts.water_draws = 0;
  world_map_counts.cover_quads = cover_quads;
  int total = cover_quads + n.first_quads + n.second_quads;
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
  }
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
  map_texcoord_consts();
  draw_map_cover(cover);

  // Water and lava.
  if (n.first_quads + n.second_quads) {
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
    int start = cover_quads * 6;
    if (n.first_quads) {
      draw_indexed(D3DPT_TRIANGLELIST, 0, 0, MAP_VERTS, start, n.first_quads * 2);
      world_map_counts.water_draws++;
    }
    if (n.second_quads) {
      draw_indexed(D3DPT_TRIANGLELIST, 254 * 257, 0, 3 * 257, start + n.first_quads * 6, n.second_quads * 2);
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
  map_texcoord_consts();
  set_blend_multiply();
  draw_map_cover(cover);
  set_blend_none();
}
