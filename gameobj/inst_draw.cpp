// Drawing of the module's meshes: the global instanced renderers get their
// meshes when the module starts and give them back when it stops; each
// drawing entry point queues its records, then draws every renderer.
#include "module.h"
#include <algorithm>
#include <utility>
#include "lib/check.h"
#include "platform/paths.h"
#include "render/d3d_render.h"
#include "render/instRender.h"
#include "render/view.h"
#include "world/heightmap.h"

namespace gameobj {

// Mesh file of a global renderer: "meshes/<name without _inst>.r3d".
static TempString<128> global_mesh_file(const char* renderer_name) {
  TempString<128> file("meshes/");
  int n = (int)strlen(renderer_name) - 5;  // "_inst"
  file.append(renderer_name, n > 0 ? n : 0);
  file.append(".r3d");
  return file;
}

// House tiles are drawn with one of three meshes of the tile: the near one,
// the far one ("<tile>_far", its flat surfaces one quad each) beyond
// TILE_FAR_DISTANCE, and in the shadow maps the shadow one ("<tile>_shadow",
// the shape alone). Tiles placed with an odd number of mirrorings (the
// rotation code's swap and two mirror bits) come out inside out, their
// triangles wound the other way round: each mesh has a second renderer for
// them, so that each group can be drawn with the faces turned away culled.
// The near renderer of the tiles as built is the tile's global renderer.
enum TileMesh { TILE_NEAR, TILE_FAR, TILE_SHADOW, NUM_TILE_MESHES };
constexpr float TILE_FAR_DISTANCE = 45.0f;
static BuildingInstRender own_tile_renderers[NUM_TILE_MESHES * 2 - 1][NUM_HOUSE_TILES];
// By mesh, then upright (0) or inside out (1), then tile.
static BuildingInstRender* tile_renderers[NUM_TILE_MESHES][2][NUM_HOUSE_TILES];

static bool turns_inside_out(int rotation_code) {
  return ((rotation_code ^ (rotation_code >> 1) ^ (rotation_code >> 2)) & 1) != 0;
}

static void init_tile_renderers() {
  // The house tiles are the last global renderers.
  const char* const* names = all_global_inst_renderer_names + NUM_GLOBAL_INST_RENDERERS - NUM_HOUSE_TILES;
  static const char* const suffix[NUM_TILE_MESHES] = {"", "_far", "_shadow"};
  int k = 0;
  for (int m = 0; m < NUM_TILE_MESHES; m++)
    for (int side = 0; side < 2; side++) {
      if (m == TILE_NEAR && side == 0) {
        for (int i = 0; i < NUM_HOUSE_TILES; i++) tile_renderers[m][side][i] = house_tile_info[i];
        continue;
      }
      for (int i = 0; i < NUM_HOUSE_TILES; i++) {
        TempString<128> file = global_mesh_file(names[i]);
        TempString<128> coarse(file.c_str(), file.length() - 4);  // without ".r3d"
        coarse.append(suffix[m]);
        coarse.append(".r3d");
        // Without a coarser mesh the tile keeps its near one.
        bool have = get_file_time(make_full_path(coarse.c_str())) > 0;
        own_tile_renderers[k][i].init(have ? coarse.c_str() : file.c_str());
        tile_renderers[m][side][i] = &own_tile_renderers[k][i];
      }
      k++;
    }
}

void init_inst_render() {
  // Without a device (tools and tests that run the module headless) there is
  // nothing to draw with.
  if (!d3d) return;
  init_inst_render_internals();
  for (int i = 0; i < NUM_GLOBAL_INST_RENDERERS; i++)
    all_global_inst_renderers[i]->init(global_mesh_file(all_global_inst_renderer_names[i]).c_str());
  init_tile_renderers();
}

void close_inst_render() {
  for (int i = 0; i < NUM_GLOBAL_INST_RENDERERS; i++) all_global_inst_renderers[i]->close();
  for (auto& group : own_tile_renderers)
    for (BuildingInstRender& r : group) r.close();
  close_inst_render_internals();
  forget_world_renderers();
}

// Draws everything queued. Meshes are drawn with back faces culled, the
// tiles placed inside out (wound the other way) with front faces culled.
// In the shadow maps a mesh needs only the faces towards the light (the
// nearest, which the maps' maximum blending keeps anyway); the light's
// projection winds those as GL's front faces turned round, so the other
// side is culled. That halves the triangles rasterised into each map.
// The shadow maps take the renderers in a fixed order: global renderers,
// then the module's other house tile renderers, then the managed ones. The
// scene takes each renderer's records nearest first, and the renderers by
// their nearest record: what is near fills the depth buffer first, and the
// pixels it hides fail the depth test before they are shaded (the near
// castle's tiles hide much of each other and of the trees behind them).
struct PassDraw {
  InstRender* renderer;
  int cull;
  float nearest2;  // the nearest record's squared distance from the camera
};
static DynArray<PassDraw> pass_draws;

void do_inst_render(float t) {
  start_inst_render();
  int closed_cull = InstRender::renderShadow ? -1 : 1;
  pass_draws.clear();
  auto add = [](InstRender* r, int cull) {
    if (r->first_chunk) pass_draws.push_back({r, cull, 0});
  };
  for (int i = 0; i < NUM_GLOBAL_INST_RENDERERS; i++) add(all_global_inst_renderers[i], closed_cull);
  for (int m = 0; m < NUM_TILE_MESHES; m++)
    for (int side = 0; side < 2; side++) {
      if (m == TILE_NEAR && side == 0) continue;  // the global renderers
      for (BuildingInstRender* r : tile_renderers[m][side]) add(r, side ? -closed_cull : closed_cull);
    }
  for (int i = 0; i < managed_inst_renderer_count(); i++) add(managed_inst_renderer(i), closed_cull);
  if (!InstRender::renderShadow) {
    vec4f cam = cur_view_itm.row(3);
    float eye[3] = {v_x(cam), v_y(cam), v_z(cam)};
    for (PassDraw& d : pass_draws) d.nearest2 = d.renderer->sortNearToFar(eye);
    std::stable_sort(pass_draws.begin(), pass_draws.end(),
                     [](const PassDraw& a, const PassDraw& b) { return a.nearest2 < b.nearest2; });
  }
  int cull = closed_cull;
  set_cull_mode(cull);
  for (PassDraw& d : pass_draws) {
    if (d.cull != cull) set_cull_mode(cull = d.cull);
    d.renderer->render();
  }
  end_inst_render();
  set_cull_mode(1);
}

// One pass of the module's meshes: the objects' records (and whatever a tool
// queues through inst_extra_queue), then the draws.
static void draw_pass(float t, bool shadow) {
  if (inst_extra_queue) inst_extra_queue(shadow);
  queue_spell_instances(t, shadow);
  queue_world_instances(shadow);
  if (shadow) queue_house_shadow_tiles(cur_view_itm.row(3));
  InstRender::renderShadow = shadow;
  do_inst_render(t);
  InstRender::renderShadow = false;
}

void render_gameobj(float t) { draw_pass(t, false); }

void render_gameobj_shadow_map(float t) { draw_pass(t, true); }

// Tiles whose top is flat at the land's height on the cell's far edge (the
// walls: tower_wall1, tower_wall2, castle_wall1..4, castle_slant1..4), and
// tiles whose top follows the land (castle_walk, merlon_top, merlon_corner,
// castle_corner2).
static bool wall_tile(int tile) { return tile == 2 || tile == 3 || (tile >= 9 && tile <= 16); }
static bool land_top_tile(int tile) { return tile == 4 || tile == 5 || tile == 6 || tile == 18; }

// The skirt sides of a wall tile that its neighbours cover, as bits by the
// mesh's own sides (1 the far edge, 2 and 3 the ends): two walls placed
// alike side by side meet at the same height along their common end, and
// a tile whose top follows the land meets a wall's top along its far edge
// (both read the land there). Elsewhere a neighbour may stand lower, and
// the skirt stays.
static uint32_t covered_skirts(int tile, int rot, int x, int z) {
  if (!wall_tile(tile)) return 0;
  using HeightmapData::surface;
  // The sides' outward steps in the mesh's frame, turned as the shader turns the tile.
  static const int step[4][2] = {{0, -1}, {0, 1}, {-1, 0}, {1, 0}};
  uint32_t covered = 0;
  for (int side = 1; side < 4; side++) {
    int dx = step[side][0], dz = step[side][1];
    if (rot & 1) std::swap(dx, dz);
    if (rot & 2) dx = -dx;
    if (rot & 4) dz = -dz;
    uint32_t info = surface[hmap_index(x + dx, z + dz)].info;
    if (info_ground(info) != GT_HOUSE) continue;
    int other = info_tile(info);
    bool meets = side == 1 ? land_top_tile(other) : wall_tile(other) && info_tile_rot(info) == rot;
    if (meets) covered |= 1u << side;
  }
  return covered;
}

// A house cell's tile: the renderer of the mesh it is drawn with gets the
// cell, its four corner heights as the land shows them this frame, and the
// tile's rotation code, with how far fire has charred it. A renderer not
// initialised (the module run headless) gives way to the tile's global one.
void queue_house_tile(uint32_t cell_info, int x, int z, bool shadow) {
  int tile = info_tile(cell_info);
  if (tile < 0 || tile >= NUM_HOUSE_TILES) return;
  int rot = info_tile_rot(cell_info);
  int mesh = TILE_SHADOW;
  if (!shadow) {
    vec4f cam = cur_view_itm.row(3);
    float dx = (float)x + 0.5f - v_x(cam), dz = (float)z + 0.5f - v_z(cam);
    mesh = dx * dx + dz * dz > TILE_FAR_DISTANCE * TILE_FAR_DISTANCE ? TILE_FAR : TILE_NEAR;
  }
  BuildingInstRender* r = tile_renderers[mesh][turns_inside_out(rot) ? 1 : 0][tile];
  if (!r || !r->isReady()) r = house_tile_info[tile];
  const float* h = HeightmapData::renderer_grids.curh;
  BuildingInstance* rec = (BuildingInstance*)r->add_instances(1);
  rec->cell_x = (int16_t)x;
  rec->cell_z = (int16_t)z;
  rec->heights[0] = h[hmap_index(x, z)];
  rec->heights[1] = h[hmap_index(x + 1, z)];
  rec->heights[2] = h[hmap_index(x, z + 1)];
  rec->heights[3] = h[hmap_index(x + 1, z + 1)];
  uint32_t charred = (uint32_t)(house_char_at(x, z) * 255.0f);
  uint32_t low = (uint32_t)rot | covered_skirts(tile, rot, x, z) << 3;
  rec->packed = 0xFF000000u | (charred << 16) | ((uint32_t)tile << 8) | low;
}

// Called by the terrain renderer for each house cell while it builds the
// frame's land, before the scene passes. The third argument is the cell's z.
void render_building(const HeightmapData::Surface& cell, int x, int z) { queue_house_tile(cell.info, x, z, false); }

}  // namespace gameobj
