// MINIMAL STAND-INS for what the world's objects (trees, monsters, mana
// wells, towers) answer the spells: where an object stands, harm and
// healing, claiming a well, building a tower. The world's own classes know
// their positions and health and replace this file with their definitions;
// until they do, only the castle has a place, harm does nothing, and a
// claimed well is remembered here and adds its income.
#include "module.h"
#include "world/heightmap.h"
#include "world/hmGen.h"

namespace {

// Serial ids of the wells claimed so far in this world.
DynArray<int> claimed_wells;
constexpr float WELL_INCOME = 1.5f;  // mana per second per claimed well

}  // namespace

bool world_object_pos(BaseObject* o, vec4f* pos) {
  if (o->getClassId() == CLS_CastleObject) {
    *pos = static_cast<CastleObject*>(o)->pos;
    return true;
  }
  return false;
}

void harm_world_object(BaseObject* o, float amount, int cause) {}

void claim_mana_ball(BaseObject* ball, Player* by) {
  if (!ball || claimed_wells.find(ball->ser_id) >= 0) return;
  claimed_wells.push_back(ball->ser_id);
  set_owned_mana_income(gameobj::get_owned_mana() + WELL_INCOME);
}

BaseObject* place_guard_tower(vec4f pos, Player* by) {
  float x = v_x(pos), z = v_z(pos);
  float level = get_average_circle_height(x, z, 2.5f, HeightmapData::target_hmap);
  flatten_circle(x, z, 3.5f, level, 1.0f, 3.0f, HeightmapData::target_hmap);
  return gameobj::create_object(CLS_GuardTower);
}
