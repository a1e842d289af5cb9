// Which objects each drawing pass of the real module queues: the scene pass
// only what its camera can see, a shadow pass only the objects whose shadows
// can fall on the part of the view its map serves.
#include <gtest/gtest.h>
#include <SDL2/SDL.h>
#include <unistd.h>
#include <cmath>
#include <cstring>
#include <string>
#include "gameobj/classes.h"
#include "objects/gameobj_host.h"
#include "objects/gameobj_ops.h"
#include "render/instRender.h"
#include "render/renderBatch.h"
#include "render/view.h"
#include "tests/objects/drawing_module.h"
#include "tests/worldgen/worldgen_fixture.h"
#include "world/heightmap.h"

namespace {


// A camera 4 units over the ground at (128, 110) looking along +z; its side
// planes run through x = +-4/3 z and y = +-z (view space).
Matrix44 camera() {
  Matrix44 c = Matrix44::identity();
  c.m[3][0] = 128, c.m[3][1] = 4, c.m[3][2] = 110;
  return c;
}
Matrix44 projection() {
  Matrix44 p = Matrix44::identity();
  p.m[0][0] = 0.75f, p.m[1][1] = 1.0f;
  return p;
}

// An orthographic light camera wide enough to hold every object of the test.
Matrix44 wide_ortho() {
  Matrix44 m = Matrix44::identity();
  m.m[0][0] = m.m[1][1] = m.m[2][2] = 1.0f / 500.0f;
  return m;
}

int instances_of_one_tree(float x, float y, float z, bool shadow) {
  remove_all_gameobj();
  WorldObj* o = (WorldObj*)new_gameobj_by_id(gameobj_id_by_name("TreeObject"));
  o->pos = v_make(x, y, z, 1);
  inst_draw_counts = {};
  if (shadow)
    render_gameobj_shadow_map(0.0f);
  else
    render_gameobj(0.0f);
  return inst_draw_counts.instances;
}

}  // namespace

TEST(ObjectCulling, EachPassQueuesOnlyTheObjectsItCanShow) {
  DrawingModule module;
  ASSERT_TRUE(module.open());
  cur_view_itm = camera();
  Matrix44 cam = camera(), proj = projection();
  const vec4f up = v_make(0, 1, 0, 0);
  // A sun low in the -x sky: shadows fall towards +x.
  const vec4f low_west = v_norm3(v_make(-1, 0.3f, 0, 0));

  // The scene pass: the camera's side planes.
  struct {
    const char* what;
    float x, y, z;
    int instances;
  } scene[] = {
      {"ahead", 128, 0, 140, 1},
      {"behind the camera", 128, 0, 90, 0},
      {"far to the right", 200, 0, 130, 0},
      // The foot 1.4 units outside the right plane, the crown (about 3.4
      // units round its middle) reaching in.
      {"foot outside, crown reaching in", 157, 0, 130, 1},
  };
  set_frustum_planes(cam, proj);
  for (const auto& c : scene) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(instances_of_one_tree(c.x, c.y, c.z, false), c.instances);
  }

  // Shadow passes serving the view depths 16 to 32.
  struct {
    const char* what;
    vec4f light;
    float x, y, z;
    int instances;
  } shadow[] = {
      {"in the slice, sun above", up, 128, 0, 134, 1},
      {"nearer than the slice, sun above", up, 128, 0, 118, 0},
      {"beyond the slice, sun above", up, 128, 0, 160, 0},
      // Straight above a piece of land the camera sees: its shadow falls there.
      {"high over the slice, sun above", up, 128, 60, 134, 1},
      // Left of the view with the sun behind it: its shadow falls into the view.
      {"left of the view, sun in the west", low_west, 76, 0, 134, 1},
      {"right of the view, sun in the west", low_west, 180, 0, 134, 0},
  };
  for (const auto& c : shadow) {
    SCOPED_TRACE(c.what);
    set_ortho_planes(wide_ortho());
    set_caster_planes(cam, proj, 16, 32, c.light, 1.0f);
    EXPECT_EQ(instances_of_one_tree(c.x, c.y, c.z, true), c.instances);
  }

  // The scene pass after a shadow pass culls by its own planes only.
  set_frustum_planes(cam, proj);
  EXPECT_EQ(instances_of_one_tree(128, 0, 160, false), 1);
}

// House tiles: the terrain queues them for the scene pass only (while it
// builds its frame, after the shadow maps), so each shadow pass queues the
// tiles of the blocks that can cast into its slice itself.
TEST(ObjectCulling, ShadowPassesQueueTheHouseTilesOfTheBlocksTheyCanShow) {
  DrawingModule module;
  ASSERT_TRUE(module.open());
  cur_view_itm = camera();
  Matrix44 cam = camera(), proj = projection();
  struct {
    const char* what;
    int x, z;        // the block's lowest cell; it is 3 x 2 cells
    int not_houses;  // of its cells, turned back into ground
    bool shadow;
    int instances;
  } cases[] = {
      {"in the slice", 127, 133, 0, true, 6},
      {"in the slice, one cell burnt down", 127, 133, 1, true, 5},
      {"nearer than the slice", 127, 112, 0, true, 0},
      {"far to the right", 200, 133, 0, true, 0},
      {"the scene pass: the terrain's own", 127, 133, 0, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    remove_all_gameobj();
    HeightmapData::reset();
    for (int dz = 0; dz < 2; dz++)
      for (int dx = 0; dx < 3; dx++) {
        uint32_t& info = HeightmapData::surface[hmap_index(c.x + dx, c.z + dz)].info;
        bool house = dz * 3 + dx >= c.not_houses;
        info = info_with_ground(info & ~INFO_TILE_MASK, house ? GT_HOUSE : GT_SOIL) | (3u << INFO_TILE_SHIFT);
      }
    HouseObject* h = (HouseObject*)new_gameobj_by_id(gameobj_id_by_name("HouseObject"));
    h->cell_x = c.x, h->cell_z = c.z, h->size_x = 3, h->size_z = 2;
    h->pos = v_make((float)c.x + 1.5f, 0, (float)c.z + 1, 1);
    if (c.shadow) {
      set_ortho_planes(wide_ortho());
      set_caster_planes(cam, proj, 16, 32, v_make(0, 1, 0, 0), 1.0f);
    } else {
      set_frustum_planes(cam, proj);
    }
    inst_draw_counts = {};
    if (c.shadow)
      render_gameobj_shadow_map(0.0f);
    else
      render_gameobj(0.0f);
    EXPECT_EQ(inst_draw_counts.instances, c.instances);
  }
  HeightmapData::reset();
}

// Each pass draws a house tile with the mesh it needs: the near mesh close
// to the camera, the far mesh (its flat surfaces one quad each) beyond 45
// units, the shadow mesh in the shadow maps; the same for tiles placed
// inside out (rotation codes with an odd number of mirrorings).
TEST(ObjectCulling, HouseTilesTakeTheMeshOfTheirDistanceAndPass) {
  DrawingModule module;
  ASSERT_TRUE(module.open());
  cur_view_itm = camera();
  Matrix44 cam = camera(), proj = projection();
  const uint32_t tower_wall1 = 2;
  Mesh* near_mesh = get_mesh("meshes/tower_wall1.r3d", true);
  Mesh* far_mesh = get_mesh("meshes/tower_wall1_far.r3d", true);
  Mesh* shadow_mesh = get_mesh("meshes/tower_wall1_shadow.r3d", true);
  EXPECT_LT(far_mesh->num_vertices, near_mesh->num_vertices);
  EXPECT_LT(shadow_mesh->num_vertices, far_mesh->num_vertices);
  struct {
    int z;
    uint32_t rotation;
    bool shadow;
    const Mesh* mesh;
  } cases[] = {
      {120, 0, false, near_mesh},    {120, 1, false, near_mesh},    {150, 0, false, near_mesh},
      {160, 0, false, far_mesh},     {160, 7, false, far_mesh},     {133, 0, true, shadow_mesh},
      {133, 2, true, shadow_mesh},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "z " << c.z << " rotation " << c.rotation << (c.shadow ? " shadow" : ""));
    remove_all_gameobj();
    HeightmapData::reset();
    uint32_t& info = HeightmapData::surface[hmap_index(130, c.z)].info;
    info = info_with_ground(info & ~(INFO_TILE_MASK | INFO_TILE_ROT_MASK), GT_HOUSE) | (tower_wall1 << INFO_TILE_SHIFT) |
           (c.rotation << INFO_TILE_ROT_SHIFT);
    inst_draw_counts = {};
    if (c.shadow) {
      HouseObject* h = (HouseObject*)new_gameobj_by_id(gameobj_id_by_name("HouseObject"));
      h->cell_x = 130, h->cell_z = c.z, h->size_x = 1, h->size_z = 1;
      h->pos = v_make(130.5f, 0, (float)c.z + 0.5f, 1);
      set_ortho_planes(wide_ortho());
      set_caster_planes(cam, proj, 16, 32, v_make(0, 1, 0, 0), 1.0f);
      render_gameobj_shadow_map(0.0f);
    } else {
      set_frustum_planes(cam, proj);
      render_building(HeightmapData::surface[hmap_index(130, c.z)], 130, c.z);
      render_gameobj(0.0f);
    }
    EXPECT_EQ(inst_draw_counts.instances, 1);
    EXPECT_EQ(inst_draw_counts.vertices, c.mesh->num_vertices);
  }
  for (Mesh* m : {near_mesh, far_mesh, shadow_mesh}) release_mesh(m);
  HeightmapData::reset();
}

// The scene pass draws each renderer's records nearest first and the
// renderers by their nearest record, whatever kind of renderer they are:
// here a palm (a managed renderer) 5 units ahead, a house tile (a global
// building renderer) 10 units ahead and two broadleaf trees (a global
// renderer, drawn first of all before) 30 and 40 units ahead.
TEST(ObjectCulling, SceneDrawsWhatIsNearFirst) {
  DrawingModule module;
  ASSERT_TRUE(module.open());
  cur_view_itm = camera();
  Matrix44 cam = camera(), proj = projection();
  set_frustum_planes(cam, proj);
  remove_all_gameobj();
  HeightmapData::reset();
  auto tree = [](int kind, float z) {
    TreeObject* t = (TreeObject*)new_gameobj_by_id(gameobj_id_by_name("TreeObject"));
    t->kind = kind;
    t->pos = v_make(128, 0, z, 1);
  };
  tree(TREE_BROADLEAF, 150);
  tree(TREE_PALM, 115);
  tree(TREE_BROADLEAF, 140);
  const uint32_t tower_wall1 = 2;
  uint32_t& info = HeightmapData::surface[hmap_index(128, 120)].info;
  info = info_with_ground(info & ~(INFO_TILE_MASK | INFO_TILE_ROT_MASK), GT_HOUSE) | (tower_wall1 << INFO_TILE_SHIFT);
  render_building(HeightmapData::surface[hmap_index(128, 120)], 128, 120);
  inst_draw_counts = {};
  render_gameobj(0.0f);
  ASSERT_EQ(inst_draw_counts.draws, 3);
  EXPECT_EQ(inst_draw_counts.instances_per_draw[0], 1);  // the palm
  EXPECT_EQ(inst_draw_counts.instances_per_draw[1], 1);  // the tile
  EXPECT_EQ(inst_draw_counts.instances_per_draw[2], 2);  // the broadleaf trees
  remove_all_gameobj();
  HeightmapData::reset();
}
