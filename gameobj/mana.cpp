// Mana: wells (ManaBall) float over the land; a god claims one with the
// Claim mana spell, and a gatherer (ManaGatherer) then walks between the
// well and the god's castle. A well gives the god its income while its
// gatherer lives; a gatherer lost to monsters or water is summoned anew
// after a while.
#include <cmath>
#include "module.h"
#include "fx/trailFx.h"
#include "objects/spells.h"
#include "sound/sound.h"
#include "world/heightmap.h"

using gameobj::ConcreteClass;
using gameobj::class_info;
using gameobj::create_object;
using gameobj::surface_height;


static const float WELL_FLOAT_HEIGHT = 5.0f;
static const float GATHERER_SPEED = 3.0f;
static const float GATHERER_RESUMMON_SECONDS = 20.0f;
// Extra income of the developer cheat, mana per second.
static const float MANA_CHEAT_INCOME = 100.0f;

static bool mana_cheat = false;

// A new gatherer for a claimed well, standing on the land under it.
static void summon_gatherer(ManaBall* w) {
  vec4f at = v_make(v_x(w->pos), gameobj::get_land_height(v_x(w->pos), v_z(w->pos)), v_z(w->pos), 1);
  ManaGatherer* g = static_cast<ManaGatherer*>(spawn_world_object(CLS_ManaGatherer, at));
  if (!g) return;
  g->well = w;
  g->heading = w->rnd() * 6.28f;
  w->gatherer = g;
  gameobj::gatherer_summon_fx(at);
  play_sound_event(SND_gatherer_summon, at, v_zero());
}

void gameobj::claim_mana_ball(BaseObject* ball, Player* by) {
  if (!ball || ball->getClassId() != CLS_ManaBall || ball->state != OBJ_ALIVE) return;
  ManaBall* well = static_cast<ManaBall*>(ball);
  int claim = by ? 1 : 0;
  if (well->claimed == claim) return;
  well->claimed = claim;
  // A given-up well's gatherer leaves; a claimed well's comes at once.
  if (ManaGatherer* g = well->gatherer.get()) g->destroy();
  well->gatherer = nullptr;
  well->resummon_time = 0;
  if (by) summon_gatherer(well);
  play_sound_event(SND_claim_mana, well->pos, v_zero());
  send_world_event("mana_claimed", well);
}

// Counted afresh each time from the few wells there are, so it is right
// whatever happened to them (a world removed, loaded, or a gatherer lost).
float gameobj::owned_mana_income() {
  float sum = 0;
  if (local_player)
    for (ManaBall* w : ManaBall_list)
      if (w->state == OBJ_ALIVE && w->claimed && w->gatherer.get()) sum += w->income;
  return sum + (mana_cheat ? MANA_CHEAT_INCOME : 0.0f);
}

float gameobj::get_owned_mana() { return owned_mana_income(); }

// The income is always counted afresh (owned_mana_income); nothing is kept to recompute.
void gameobj::recalc_mana_ownership() {}

void gameobj::toggle_mana_cheat() {
  mana_cheat = !mana_cheat;
  debug("gameobj: mana cheat %s", mana_cheat ? "on" : "off");
}

void gameobj::set_mana_cheat(bool on) { mana_cheat = on; }

// The god's castle: the local player's, else the world's (there is one per world).
static CastleObject* god_castle() {
  if (local_player && local_player->castle.get()) return local_player->castle.get();
  for (CastleObject* c : CastleObject_list)
    if (c->state == OBJ_ALIVE) return c;
  return nullptr;
}

void ManaBall::step(float dt) {
  phase += dt;
  float ground = surface_height(v_x(pos), v_z(pos));
  vec4f p = v_make(v_x(pos), ground + WELL_FLOAT_HEIGHT + 0.4f * sinf(phase * 1.3f), v_z(pos), 1);
  pos = p;
  if (rnd() < 0.15f) {
    ParticleParams pp = {};
    pp.pos = v_add(pos, v_make(rnd() - 0.5f, rnd() - 0.5f, rnd() - 0.5f, 0));
    pp.vel = v_make(0, 0.6f, 0, 0.5f);
    pp.life = 1.2f;
    pp.size = 0.5f;
    pp.color = isClaimed() ? 0xFF60FFA0 : 0xFF70A0FF;
    pp.map_u = 64;
    pp.map_v = 64;
    pp.map_size = 64;
    add_glow_particle(pp);
  }
  if (!claimed) return;
  if (!gatherer.get()) {
    resummon_time -= dt;
    if (resummon_time > 0) return;
    summon_gatherer(this);
  }
}

void ManaBall::io(FieldIO& f) {
  f.f(income);
  f.f(phase);
  f.f(resummon_time);
  f.f(claimed);
  f.link(gatherer, CLS_ManaGatherer);
}

void ManaGatherer::step(float dt) {
  ManaBall* w = well.get();
  if (!w || !w->claimed) {
    destroy();
    return;
  }
  // Where it walks: to the castle with its load, back to the well for more;
  // without a castle it strolls round its well.
  CastleObject* castle = god_castle();
  bool has_castle = castle != nullptr;
  vec4f goal;
  if (task == GATHER_TO_CASTLE && has_castle)
    goal = castle->pos;
  else if (has_castle)
    goal = w->pos;
  else
    goal = v_add(w->pos, v_make(cosf(walk * 0.2f) * 4.0f, 0, sinf(walk * 0.2f) * 4.0f, 0));
  vec4f d = wrapped_delta(pos, goal);
  float dist = sqrtf(v_x(d) * v_x(d) + v_z(d) * v_z(d));
  if (dist < 1.5f && has_castle) {
    if (task == GATHER_TO_CASTLE) {
      carried = 0;
      task = GATHER_TO_WELL;
    } else {
      carried = w->income * 4.0f;
      task = GATHER_TO_CASTLE;
    }
  }
  float want = atan2f(v_z(d), v_x(d));
  float turn = want - heading;
  turn -= 6.2831853f * floorf(turn / 6.2831853f + 0.5f);
  heading += fmaxf(-3.0f * dt, fminf(3.0f * dt, turn));
  float stride = fminf(GATHERER_SPEED * dt, fmaxf(dist, 0.3f * dt));
  walk += stride;
  float x = v_x(pos) + cosf(heading) * stride, z = v_z(pos) + sinf(heading) * stride;
  moveTo(v_make(x, gameobj::get_land_height(x, z), z, 1));
  float fluid = HeightmapData::water[hmap_index(floor_coord(x + 0.5f), floor_coord(z + 0.5f))].amount;
  if (fluid < -0.05f)
    harm(160.0f * dt, HARM_LAVA);
  else if (fluid > 1.0f)
    harm(8.0f * dt, HARM_WATER);
}

void ManaGatherer::harm(float amount, HarmKind kind) {
  if (state != OBJ_ALIVE || amount <= 0) return;
  health -= amount;
  if (health <= 0) {
    health = 0;
    gameobj::gatherer_death_fx(pos);
    play_sound_event(SND_gatherer_death, pos, v_zero());
    send_world_event("gatherer_died", this);
    destroy();
  }
}

void ManaGatherer::onDestroy() {
  remove_proximity_object(this);
  if (ManaBall* w = well.get()) {
    if (w->gatherer.get() == this) {
      w->gatherer = nullptr;
      w->resummon_time = GATHERER_RESUMMON_SECONDS;
    }
  }
}

void ManaGatherer::io(FieldIO& f) {
  f.link(well, CLS_ManaBall);
  f.f(health);
  f.f(task);
  f.f(carried);
  f.f(heading);
  f.f(walk);
}

