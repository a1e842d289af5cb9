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

// Two triangles over a square of cells, as indices into the map's vertices
// counted from vertex row base_row, in the water quads' pattern.
static uint16_t* emit_square(uint16_t* out, int x0, int z0, int size, int base_row) {
  int a = (z0 - base_row) * 257 + x0, b = a + size, c = a + size * 257, d = c + size;
  const uint16_t q[6] = {(uint16_t)a, (uint16_t)b, (uint16_t)c, (uint16_t)b, (uint16_t)d, (uint16_t)c};
  memcpy(out, q, sizeof(q));
  return out + 6;
}

// Set blocks above and left of each block corner, for counting a square's.
static int block_sums[(MAP_BLOCKS + 1) * (MAP_BLOCKS + 1)];

static void sum_blocks(const uint8_t* blocks) {
  const int w = MAP_BLOCKS + 1;
  for (int z = 0; z < MAP_BLOCKS; z++)
    for (int x = 0; x < MAP_BLOCKS; x++)
      block_sums[(z + 1) * w + x + 1] =
          blocks[z * MAP_BLOCKS + x] + block_sums[z * w + x + 1] + block_sums[(z + 1) * w + x] - block_sums[z * w + x];
}

static int set_blocks_in(int x, int z, int size) {
  const int w = MAP_BLOCKS + 1;
  return block_sums[(z + size) * w + x + size] - block_sums[z * w + x + size] - block_sums[(z + size) * w + x] +
         block_sums[z * w + x];
}

// The set blocks as aligned squares whose sides are powers of two (a quad
// tree). Squares, because the software GL shades the 4 x 4 pixels along a
// quad's diagonal once for each triangle, all of a long thin quad's; powers
// of two, because over such a square the interpolated texture coordinates
// are exact, so each pixel gets what the full-screen quad gives it. Squares
// down to the last vertex row go to the second list, counted from vertex
// row 2, so that their indices fit in 16 bits.
struct SquareLists {
  uint16_t* first;
  uint16_t* second;
};

static void emit_block_squares(SquareLists& out, int x, int z, int size) {
  int set = set_blocks_in(x, z, size);
  if (!set) return;
  if (set == size * size) {
    if ((z + size) * MAP_BLOCK < 256)
      out.first = emit_square(out.first, x * MAP_BLOCK, z * MAP_BLOCK, size * MAP_BLOCK, 0);
    else
      out.second = emit_square(out.second, x * MAP_BLOCK, z * MAP_BLOCK, size * MAP_BLOCK, 2);
    return;
  }
  int h = size / 2;
  emit_block_squares(out, x, z, h);
  emit_block_squares(out, x + h, z, h);
  emit_block_squares(out, x, z + h, h);
  emit_block_squares(out, x + h, z + h, h);
}

// What a map pass covers: the whole map, or the block squares at the start
// of the index buffer (those above the last vertex row, then those down to
// it, counted from vertex row 2).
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
    draw_indexed(D3DPT_TRIANGLELIST, 2 * 257, 0, MAP_VERTS - 2 * 257, c.first_quads * 6, c.second_quads * 2);
}

static void map_texcoord_consts() {
  float c17[4] = {0.5f, -0.5f, 0.501953125f, 0.501953125f};
  set_vs_consts(17, c17, 1);
}

void update_world_map(Texture* detail, Texture* light_source, bool high, const uint8_t* changed_cells) {
  world_map_counts = {};
  if (!mapTex) return;
  static uint8_t blocks[MAP_BLOCKS * MAP_BLOCKS];
  int block_count = find_redraw_blocks(changed_cells, blocks);
  world_map_counts.blocks = block_count;
  if (!block_count) return;
  // Most of the map is drawn whole. Below that bound the block squares (at
  // most one per block) and the water quads of the blocks' cells (at most
  // four per block) fit in the index buffer together.
  MapCover cover = {block_count * 4 > MAP_BLOCKS * MAP_BLOCKS * 3, 0, 0};
  static uint8_t cells[HMAP_CELLS];
  if (!cover.whole) {
    static uint16_t second[MAP_BLOCKS * MAP_BLOCKS * 6];
    SquareLists lists = {map_indices, second};
    sum_blocks(blocks);
    emit_block_squares(lists, 0, 0, MAP_BLOCKS);
    cover.first_quads = (int)(lists.first - map_indices) / 6;
    cover.second_quads = (int)(lists.second - second) / 6;
    memcpy(lists.first, second, (size_t)cover.second_quads * 6 * sizeof(uint16_t));
    for (int z = 0; z < 256; z++)
      for (int x = 0; x < 256; x++) cells[z * 256 + x] = blocks[(z / MAP_BLOCK) * MAP_BLOCKS + x / MAP_BLOCK];
  }
  int cover_quads = cover.first_quads + cover.second_quads;
  // The water quads of the cells redrawn: a quad's pixels lie within its
  // cell's two by two.
  MapWaterIndexCounts n = build_map_water_indices(map_indices + cover_quads * 6, cover.whole ? nullptr : cells);
  world_map_counts.first_quads = n.first_quads;
  world_map_counts.second_quads = n.second_quads;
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
        float f[2] = {map_fluid_amount(w.amount), map_fluid_turbulence(w.turbulence)};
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
