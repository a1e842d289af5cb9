// Drawing of the module's meshes: the global instanced renderers get their
// meshes when the module starts and give them back when it stops; each
// drawing entry point queues its records, then draws every renderer.
#include "module.h"
#include "lib/check.h"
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

// House tiles placed with an odd number of mirrorings (the rotation code's
// swap and two mirror bits) come out inside out: their triangles wind the
// other way round. They queue into a second renderer of the same mesh, so
// that each group can be drawn with the faces turned away culled.
static BuildingInstRender mirrored_tiles[NUM_HOUSE_TILES];

static bool turns_inside_out(int rotation_code) {
  return ((rotation_code ^ (rotation_code >> 1) ^ (rotation_code >> 2)) & 1) != 0;
}

void init_inst_render() {
  // Without a device (tools and tests that run the module headless) there is
  // nothing to draw with.
  if (!d3d) return;
  init_inst_render_internals();
  for (int i = 0; i < NUM_GLOBAL_INST_RENDERERS; i++)
    all_global_inst_renderers[i]->init(global_mesh_file(all_global_inst_renderer_names[i]).c_str());
  // The house tiles are the last global renderers.
  const char* const* tile_names = all_global_inst_renderer_names + NUM_GLOBAL_INST_RENDERERS - NUM_HOUSE_TILES;
  for (int i = 0; i < NUM_HOUSE_TILES; i++) mirrored_tiles[i].init(global_mesh_file(tile_names[i]).c_str());
}

void close_inst_render() {
  for (int i = 0; i < NUM_GLOBAL_INST_RENDERERS; i++) all_global_inst_renderers[i]->close();
  for (BuildingInstRender& r : mirrored_tiles) r.close();
  close_inst_render_internals();
  forget_world_renderers();
}

// Draws everything queued, global renderers first, then the mirrored house
// tiles, then the managed ones. Meshes are drawn with back faces culled, the
// mirrored tiles (wound the other way) with front faces culled. In the
// shadow maps a mesh needs only the faces towards the light (the nearest,
// which the maps' maximum blending keeps anyway); the light's projection
// winds those as GL's front faces turned round, so the other side is
// culled. That halves the triangles rasterised into each map.
void do_inst_render(float t) {
  start_inst_render();
  int closed_cull = InstRender::renderShadow ? -1 : 1;
  set_cull_mode(closed_cull);
  for (int i = 0; i < NUM_GLOBAL_INST_RENDERERS; i++) all_global_inst_renderers[i]->render();
  set_cull_mode(-closed_cull);
  for (BuildingInstRender& r : mirrored_tiles) r.render();
  set_cull_mode(closed_cull);
  managed_inst_render();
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

// A house cell's tile (called by the terrain renderer while it builds the
// frame's land, before the scene passes): the tile's building renderer gets
// the cell, its four corner heights as the land shows them this frame, and
// the tile's rotation code, with how far fire has charred it. The third
// argument is the cell's z.
void render_building(const HeightmapData::Surface& cell, int x, int z) {
  int tile = info_tile(cell.info);
  if (tile < 0 || tile >= NUM_HOUSE_TILES) return;
  int rot = info_tile_rot(cell.info);
  BuildingInstRender* r = turns_inside_out(rot) ? &mirrored_tiles[tile] : house_tile_info[tile];
  const float* h = HeightmapData::renderer_grids.curh;
  BuildingInstance* rec = (BuildingInstance*)r->add_instances(1);
  rec->cell_x = (int16_t)x;
  rec->cell_z = (int16_t)z;
  rec->heights[0] = h[hmap_index(x, z)];
  rec->heights[1] = h[hmap_index(x + 1, z)];
  rec->heights[2] = h[hmap_index(x, z + 1)];
  rec->heights[3] = h[hmap_index(x + 1, z + 1)];
  uint32_t charred = (uint32_t)(house_char_at(x, z) * 255.0f);
  rec->packed = 0xFF000000u | (charred << 16) | ((uint32_t)tile << 8) | (uint32_t)rot;
}

}  // namespace gameobj
