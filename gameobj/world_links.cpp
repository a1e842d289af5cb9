// How the spells reach the world's objects (world_objects.h): where an
// object stands, harm and healing, building a tower.
#include "module.h"

bool world_object_pos(BaseObject* o, vec4f* pos) {
  if (gameobj::is_world_obj_class(o->getClassId())) {
    *pos = static_cast<WorldObj*>(o)->pos;
    return true;
  }
  if (o->getClassId() == CLS_CastleObject) {
    *pos = static_cast<CastleObject*>(o)->pos;
    return true;
  }
  return false;
}

// Fire and lightning set trees alight and hurt the rest; healing restores
// gatherers and towers up to the health they are made with.
void harm_world_object(BaseObject* o, float amount, int cause) {
  if (!gameobj::is_world_obj_class(o->getClassId())) return;
  WorldObj* w = static_cast<WorldObj*>(o);
  switch (cause) {
    case SPELL_HARM_FIRE:
    case SPELL_HARM_LIGHTNING:
      if (o->getClassId() == CLS_TreeObject) static_cast<TreeObject*>(o)->ignite();
      w->harm(amount, cause == SPELL_HARM_FIRE ? HARM_FIRE : HARM_LIGHTNING);
      break;
    case SPELL_HARM_HEAL:
      if (o->getClassId() == CLS_ManaGatherer) {
        ManaGatherer* g = static_cast<ManaGatherer*>(o);
        g->health = fminf(ManaGatherer().health, g->health + amount);
      } else if (o->getClassId() == CLS_GuardTower) {
        GuardTower* t = static_cast<GuardTower*>(o);
        t->health = fminf(GuardTower().health, t->health + amount);
      }
      break;
    default: break;
  }
}

BaseObject* place_guard_tower(vec4f pos, Player* by) { return gameobj::build_guard_tower(pos, by); }
