// How the spells reach the world's objects (trees, monsters, wells, towers):
// where an object stands, harm and healing, building a tower.
//
// MINIMAL until the world's objects are part of this module: only the
// castle has a place, harm does nothing and a tower is made without a
// position. With the world's objects (world_objects.h) these become:
//   world_object_pos: a WorldObj's pos (is_world_obj_class), the castle's pos;
//   harm_world_object: WorldObj::harm with HARM_FIRE / HARM_LIGHTNING, a tree
//     set alight by fire (TreeObject::ignite), healing adding to a gatherer's,
//     tower's or monster's health up to its most;
//   place_guard_tower: gameobj::build_guard_tower(pos, by).
#include "module.h"
#include "world/heightmap.h"
#include "world/hmGen.h"

bool world_object_pos(BaseObject* o, vec4f* pos) {
  if (o->getClassId() == CLS_CastleObject) {
    *pos = static_cast<CastleObject*>(o)->pos;
    return true;
  }
  return false;
}

void harm_world_object(BaseObject* o, float amount, int cause) {}

BaseObject* place_guard_tower(vec4f pos, Player* by) {
  float x = v_x(pos), z = v_z(pos);
  float level = get_average_circle_height(x, z, 2.5f, HeightmapData::target_hmap);
  flatten_circle(x, z, 3.5f, level, 1.0f, 3.0f, HeightmapData::target_hmap);
  return gameobj::create_object(CLS_GuardTower);
}
