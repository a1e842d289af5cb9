// STAND-INS for two operations of the mana wells, which belong to the
// world's objects (mana.cpp defines both there): remove this file and its
// include line when the world's objects are merged. Until then a claimed
// well is only counted, and each adds its income.
#include "module.h"
#include "sound/sound.h"

namespace gameobj {

namespace {
DynArray<int> claimed_wells;         // serial ids
constexpr float WELL_INCOME = 1.5f;  // mana per second per well
}  // namespace

void claim_mana_ball(BaseObject* ball, Player* by) {
  if (!ball || !by || claimed_wells.find(ball->ser_id) >= 0) return;
  claimed_wells.push_back(ball->ser_id);
  ::play_sound_event(SFX_claim_mana);
}

float get_owned_mana() { return WELL_INCOME * (float)claimed_wells.count(); }

}  // namespace gameobj
