// Monsters and what fights them. Each monster looks around once a second
// and picks a mood: wander, seek its prey, attack it when close, or flee
// when badly hurt. Caterpillars crawl over the land eating trees and
// gatherers and drown in water; wyverns fly at the player, the castle and
// the gatherers; birds flock harmlessly; tentacles rise from deep water at
// whatever comes near. Lava kills them all, fire, lightning and the towers'
// missiles hurt them. Nests hatch new ones now and then.
#include <cmath>
#include "module.h"
#include "fx/trailFx.h"
#include "sound/sound.h"
#include "world/heightmap.h"

using gameobj::ConcreteClass;
using gameobj::class_info;
using gameobj::create_object;
using gameobj::surface_height;


// Shared on/off switch for nest spawning: toggle_monster_spawn flips it and MonsterNest::step
// checks it before any spawning. It starts on, and no io function here saves it.
static bool monster_spawn_on = true;

// Reads the water cell nearest to p, found by rounding x and z (x = 3.6 gives floor(4.1) = 4).
// This file treats a value below -0.05 as lava and larger positive values as deeper water.
static float fluid_under(vec4f p) {
  return HeightmapData::water[hmap_index(floor_coord(v_x(p) + 0.5f), floor_coord(v_z(p) + 0.5f))].amount;
}

// Turns `heading` towards the direction of d by at most rate * dt.
static float turn_towards(float heading, vec4f d, float rate, float dt) {
  float want = atan2f(v_z(d), v_x(d));
  float turn = want - heading;
  // Wraps the turn into about [-pi, pi] so the shorter way round is taken. For example, heading
  // 3.0 and want -3.0 give turn -6.0; floor(-0.455) = -1, so turn becomes +0.283 instead of a near
  // full circle the other way.
  turn -= 6.2831853f * floorf(turn / 6.2831853f + 0.5f);
  return heading + fmaxf(-rate * dt, fminf(rate * dt, turn));
}

// Horizontal distance only; the y part of d is ignored.
static float dist_xz(vec4f d) { return sqrtf(v_x(d) * v_x(d) + v_z(d) * v_z(d)); }

// ---- every monster

void BaseMonster::io(FieldIO& f) {
  // Reading and writing share this one sequence, so the order of these calls is the stored layout.
  // Subclasses call this first and append their own fields after it.
  f.f(health);
  f.f(max_health);
  f.f(mood);
  f.f(heading);
  f.f(attack_wait);
  f.f(think_wait);
  f.f(hurt_time);
  f.f(goal);
  f.link(prey, 0);
}

void BaseMonster::harm(float amount, HarmKind kind) {
  // Returns early for objects that are not alive, have no health left, or take a non-positive
  // amount. This makes die run at most once from here.
  if (state != OBJ_ALIVE || health <= 0 || amount <= 0) return;
  health -= amount;
  // Marks a hit within the last second; the step functions decay it, and fleeing needs it above
  // zero.
  hurt_time = 1.0f;
  // Tentacles and caterpillars both fall through to the caterpillar sound.
  int sound = getClassId() == CLS_WyvernMonster ? SND_wyvern_hit
              : getClassId() == CLS_BirdMonster ? SND_bird_hit
                                                 : SND_caterpillar_hit;
  // About 30% of hits make a sound, and the killing hit always does.
  if (rnd() < 0.3f || health <= 0) play_sound_event(sound, pos, v_zero());
  if (health <= 0) die();
}

// Wyverns get their own death effect; every other monster class uses the gatherer one.
void BaseMonster::die() {
  health = 0;
  if (getClassId() == CLS_WyvernMonster)
    gameobj::wyvern_death_fx(pos);
  else
    gameobj::gatherer_death_fx(pos);
  send_world_event("monster_killed", this);
  destroy();
  // Taken out of the proximity grid so the bin scans in this file stop finding it.
  remove_proximity_object(this);
}

// The nearest prey within range: trees and gatherers (or only gatherers).
static WorldObj* find_prey(vec4f pos, float range, bool trees) {
  WorldObj* best = nullptr;
  float best_d = 1e30f;
  ProximityQuery q;
  float x = v_x(pos), z = v_z(pos);
  q.proximityQuery(ProximityRect{x - range, z - range, x + range, z + range}, true);
  for (int b : q.bins)
    for (GameObj* g : proximity[b]) {
      if (g->state != OBJ_ALIVE || !is_world_obj_class(g->getClassId())) continue;
      WorldObj* o = static_cast<WorldObj*>(g);
      // Only objects reporting isPrey qualify; trees are skipped when `trees` is false.
      if (!o->isPrey() || (!trees && o->getClassId() == CLS_TreeObject)) continue;
      float d = wrapped_dist_xz(pos, o->pos);
      if (d < range && d < best_d) best = o, best_d = d;
    }
  return best;
}

// ---- the god's castle and the god

// Monsters reach the castle's walls this far from its middle.
static const float CASTLE_REACH = 7.5f;
// Damage dealt per bite, against creatures or against the castle.
static const float CATERPILLAR_BITE = 15.0f, CATERPILLAR_CASTLE_BITE = 8.0f;
static const float WYVERN_BITE = 12.0f, WYVERN_PLAYER_BITE = 10.0f, WYVERN_CASTLE_BITE = 15.0f;

// The world's castle, while it stands.
static CastleBuilding* live_castle() {
  // Returns the first alive entry in the list; the cast relies on every CastleObject being a
  // CastleBuilding.
  for (CastleObject* c : CastleObject_list)
    if (c->state == OBJ_ALIVE) return static_cast<CastleBuilding*>(c);
  return nullptr;
}

void gameobj::harm_castle(CastleObject* castle, float amount) {
  // A negative amount heals, capped at CASTLE_MAX_HEALTH. For example, health 95 with amount -10
  // becomes min(max, 105). A zero amount does nothing.
  if (!castle || castle->state != OBJ_ALIVE || amount == 0) return;
  CastleBuilding* c = static_cast<CastleBuilding*>(castle);
  c->health = fminf(CASTLE_MAX_HEALTH, c->health - amount);
  // The hit event is sent only for real damage that leaves the castle standing.
  if (amount > 0 && c->health > 0) send_world_event("castle_hit", c);
  if (c->health > 0) return;
  // The castle falls: the god may found a new one (the castle spell allows
  // one standing castle per world).
  c->health = 0;
  gameobj::spawn_volcano_smoke_fx(v_add(c->pos, v_make(0, 3, 0, 0)), 3.0f);
  play_sound_event(SND_volcano_explosion, c->pos, v_zero());
  send_world_event("castle_destroyed", c);
  // The owner's castle link is cleared only when it points at this castle.
  if (Player* owner = c->owner.get())
    if (owner->castle.get() == c) owner->castle = nullptr;
  c->destroy();
  gameobj::show_screen_sub_message("Your castle has fallen");
}

// ---- caterpillars

LandMonster::LandMonster() {
  // Placeholder points with w = 1; spawn_monster lays out the real chain behind the head.
  for (vec4f& s : segment) s = v_make(0, 0, 0, 1);
}

static const float CATERPILLAR_GAP = 0.9f;  // between body segments

// Decays the timers, rethinks its mood once a second, steers, moves, drags the body along, then
// applies fluid damage.
void LandMonster::step(float dt) {
  hurt_time = fmaxf(0, hurt_time - dt);
  attack_wait = fmaxf(0, attack_wait - dt);
  // Not clamped; it is reset to 1 each time it reaches zero.
  think_wait -= dt;
  if (think_wait <= 0) {
    think_wait = 1.0f;
    // Flees only when below 30% health and hurt within the last second. With max 100, health 25
    // and a hit 0.5 s ago, it flees.
    if (health < max_health * 0.3f && hurt_time > 0) {
      mood = MOOD_FLEE;
    } else if (WorldObj* p = find_prey(pos, 30.0f, true)) {
      prey = p;
      mood = MOOD_SEEK;
      // The castle's walls, when nearer than anything else to eat.
      CastleBuilding* c = live_castle();
      // Chooses the castle when its wall is nearer than the prey. A castle centre 20 away counts
      // as 12.5, which beats prey at 15, so the prey link is cleared.
      if (c && wrapped_dist_xz(pos, c->pos) - CASTLE_REACH < wrapped_dist_xz(pos, p->pos)) prey = nullptr;
    } else if (CastleBuilding* c = live_castle(); c && wrapped_dist_xz(pos, c->pos) < 30.0f) {
      // Seeking with no prey: gnawing at the castle.
      prey = nullptr;
      mood = MOOD_SEEK;
    } else if (mood != MOOD_WANDER || wrapped_dist_xz(pos, goal) < 2.0f) {
      mood = MOOD_WANDER;
      float a = rnd() * 6.2831853f, r = 8.0f + 12.0f * rnd();
      goal = v_add(pos, v_make(cosf(a) * r, 0, sinf(a) * r, 0));
    }
  }
  // A weak link, so it can be null if the prey is gone.
  WorldObj* target = prey.get();
  // Seeking without prey is going for the castle (when it stands near: the
  // prey may have died on the way and left the link empty).
  CastleBuilding* castle = (mood == MOOD_SEEK || mood == MOOD_ATTACK) && !prey.target ? live_castle() : nullptr;
  if (castle && wrapped_dist_xz(pos, castle->pos) > 30.0f) castle = nullptr;
  // With neither a castle nor valid prey, it drops back to wandering. Setting think_wait to 0
  // makes it rethink on the next step.
  if ((mood == MOOD_SEEK || mood == MOOD_ATTACK) && !castle && (!target || !target->isPrey()))
    mood = MOOD_WANDER, think_wait = 0;

  float speed = 1.2f;
  vec4f d = wrapped_delta(pos, goal);
  if (castle) {
    d = wrapped_delta(pos, castle->pos);
    speed = 2.2f;
    // Within CASTLE_REACH of the castle's middle it bites; otherwise it keeps closing in.
    mood = dist_xz(d) < CASTLE_REACH ? MOOD_ATTACK : MOOD_SEEK;
  } else if (mood == MOOD_SEEK || mood == MOOD_ATTACK) {
    d = wrapped_delta(pos, target->pos);
    speed = 2.2f;
    // Creatures must be within 1.8 horizontally to be bitten.
    mood = dist_xz(d) < 1.8f ? MOOD_ATTACK : MOOD_SEEK;
  } else if (mood == MOOD_FLEE) {
    // Flees away from the local player, or away from its goal if there is no player.
    vec4f from = local_player ? local_player->pos : goal;
    d = v_sub(v_zero(), wrapped_delta(pos, from));
    speed = 3.0f;
  }
  // Bites are 1.5 s apart. Trees are eaten rather than harmed, and it stands still while
  // attacking.
  if (mood == MOOD_ATTACK) {
    if (attack_wait <= 0) {
      attack_wait = 1.5f;
      play_sound_event(SND_caterpillar_attack, pos, v_zero());
      if (castle)
        harm_castle(castle, CATERPILLAR_CASTLE_BITE);
      else if (target->getClassId() == CLS_TreeObject)
        static_cast<TreeObject*>(target)->eaten();
      else
        target->harm(CATERPILLAR_BITE, HARM_BITE);
    }
    speed = 0;
  }
  // The god flying low over it gets bitten too.
  if (Player* p = local_player; p && attack_wait <= 0 && mood != MOOD_FLEE) {
    vec4f to = wrapped_delta(pos, p->pos);
    // The player must be within 2.5 horizontally and between 1 below and 2.5 above it.
    if (dist_xz(to) < 2.5f && v_y(to) < 2.5f && v_y(to) > -1.0f) {
      attack_wait = 1.5f;
      play_sound_event(SND_caterpillar_attack, pos, v_zero());
      hurt_player(CATERPILLAR_BITE);
      send_world_event("player_hit", this);
    }
  }
  heading = turn_towards(heading, d, 2.5f, dt);
  // Moves along its heading, not straight along d, so it curves towards the target at 2.5 rad/s.
  float x = v_x(pos) + cosf(heading) * speed * dt, z = v_z(pos) + sinf(heading) * speed * dt;
  // It will not crawl into deep water of its own will.
  if (fluid_under(v_make(x, 0, z, 1)) > 0.5f && fluid_under(pos) <= 0.5f) {
    x = v_x(pos), z = v_z(pos);
    heading += 2.0f;
  }
  moveTo(v_make(x, gameobj::get_land_height(x, z), z, 1));
  // The body follows the head, each segment pulled behind the one before.
  vec4f ahead = pos;
  // Each segment stays within CATERPILLAR_GAP of the one ahead. A segment farther away is pulled
  // to exactly the gap: with ahead at x = 0 and a segment at x = -1.5, it moves to x = -0.9.
  for (vec4f& s : segment) {
    vec4f back = wrapped_delta(ahead, s);
    float l = dist_xz(back);
    if (l > CATERPILLAR_GAP || l < 1e-4f) {
      // A segment sitting on the one ahead has no direction, so it is put straight behind the
      // heading.
      vec4f dir = l < 1e-4f ? v_make(-cosf(heading), 0, -sinf(heading), 0) : v_scale(back, 1.0f / l);
      s = v_add(ahead, v_scale(dir, CATERPILLAR_GAP));
    } else {
      // Otherwise it is rewritten as the one ahead plus the wrapped delta, so its coordinates stay
      // beside the head across the world's wrap.
      s = v_add(ahead, back);
    }
    float sx = v_x(s), sz = v_z(s);
    s = v_make(sx, gameobj::get_land_height(sx, sz), sz, 1);
    ahead = s;
  }
  // Water drowns it in a few seconds, lava at once.
  float fluid = fluid_under(pos);
  // Lava deals 300 per second, so it dies almost at once. Water over 0.8 deals 30 per second and
  // builds up `drown`, which decays again on dry land.
  if (fluid < -0.05f)
    harm(300.0f * dt, HARM_LAVA);
  else if (fluid > 0.8f) {
    drown += dt;
    harm(30.0f * dt, HARM_WATER);
  } else {
    drown = fmaxf(0, drown - dt);
  }
}

// Segments and drown follow the base fields in the stored layout.
void LandMonster::io(FieldIO& f) {
  BaseMonster::io(f);
  for (vec4f& s : segment) f.f(s);
  f.f(drown);
}

// ---- wyverns

void WyvernMonster::step(float dt) {
  hurt_time = fmaxf(0, hurt_time - dt);
  attack_wait = fmaxf(0, attack_wait - dt);
  // A phase running at 6 rad/s; the castle circling below also reads it.
  wing += dt * 6.0f;
  think_wait -= dt;
  Player* player = local_player;
  if (think_wait <= 0) {
    think_wait = 1.0f;
    // Cleared on every rethink, so only the gatherer search below can set prey.
    prey = nullptr;
    // Priorities in order: flee below 25% health when hurt recently, the player within 50, the
    // castle within 80, gatherers within 60 (never trees), and otherwise wander.
    if (health < max_health * 0.25f && hurt_time > 0)
      mood = MOOD_FLEE;
    else if (player && wrapped_dist_xz(pos, player->pos) < 50.0f)
      mood = MOOD_SEEK;
    else if (CastleBuilding* c = live_castle(); c && wrapped_dist_xz(pos, c->pos) < 80.0f)
      mood = MOOD_SEEK;  // seeking with no prey and the god away: the castle
    else if (WorldObj* g = find_prey(pos, 60.0f, false)) {
      prey = g;
      mood = MOOD_SEEK;
    } else {
      mood = MOOD_WANDER;
      // Circles the castle when there is one, else roams.
      if (player && player->castle.get())
        goal = v_add(player->castle->pos, v_make(cosf(wing * 0.05f) * 20.0f, 0, sinf(wing * 0.05f) * 20.0f, 0));
      else if (wrapped_dist_xz(pos, goal) < 4.0f || rnd() < 0.1f)
        goal = v_add(pos, v_make((rnd() - 0.5f) * 80.0f, 0, (rnd() - 0.5f) * 80.0f, 0));
    }
  }
  vec4f target = goal;
  float cruise = 14.0f;
  WorldObj* p = prey.get();
  // Without prey it goes for the god when near, else for the castle.
  CastleBuilding* castle = nullptr;
  bool at_player = false;
  float reach = 3.0f;
  if (mood == MOOD_SEEK || mood == MOOD_ATTACK) {
    if (p) {
      // Aims 1.5 above the prey and cruises 2 above that.
      target = v_add(p->pos, v_make(0, 1.5f, 0, 0)), cruise = 2.0f;
    } else if (player && wrapped_dist_xz(pos, player->pos) < 50.0f) {
      // A cruise of 0 aims straight at the player's height.
      target = player->pos, cruise = 0.0f, at_player = true;
    } else if ((castle = live_castle()) && wrapped_dist_xz(pos, castle->pos) < 80.0f) {
      target = castle->pos, cruise = 4.0f, reach = CASTLE_REACH;
    } else {
      castle = nullptr;
      mood = MOOD_WANDER;
    }
  } else if (mood == MOOD_FLEE && player) {
    // Mirrors the player's position through itself to get a point directly away from the player.
    target = v_sub(pos, wrapped_delta(pos, player->pos));
  }
  vec4f d = wrapped_delta(pos, target);
  float dist = dist_xz(d);
  // Attacking the player also needs it within 4 vertically.
  bool close = dist < reach && (!at_player || fabsf(v_y(d)) < 4.0f);
  // Seeking becomes attacking when close; attacking falls back to seeking when not close; other
  // moods stay as they are. For example, ATTACK at distance 5 with reach 3 becomes SEEK.
  mood = (mood == MOOD_SEEK || mood == MOOD_ATTACK) && close ? MOOD_ATTACK : mood == MOOD_ATTACK ? MOOD_SEEK : mood;
  // One bite every 2 s, in priority order prey, castle, then player.
  if (mood == MOOD_ATTACK && attack_wait <= 0) {
    attack_wait = 2.0f;
    play_sound_event(SND_wyvern_attack, pos, v_zero());
    if (p) {
      p->harm(WYVERN_BITE, HARM_BITE);
    } else if (castle) {
      harm_castle(castle, WYVERN_CASTLE_BITE);
    } else if (at_player) {
      hurt_player(WYVERN_PLAYER_BITE);
      send_world_event("player_hit", this);
    }
  }
  heading = turn_towards(heading, d, 1.5f, dt);
  float speed = mood == MOOD_FLEE ? 14.0f : mood == MOOD_WANDER ? 7.0f : 10.0f;
  if (mood == MOOD_ATTACK) speed = 3.0f;
  float ground = surface_height(v_x(pos), v_z(pos));
  // Wandering and fleeing fly cruise + 4 above the ground, so 18 with the default cruise. Seeking
  // flies at the target's height plus cruise but at least 2 above the ground: a castle at y 10
  // with cruise 4 gives 14.
  float want_y = mood == MOOD_WANDER || mood == MOOD_FLEE ? ground + cruise + 4.0f : fmaxf(v_y(target) + cruise, ground + 2.0f);
  // Eases towards want_y. The factor is capped at 1 so a long dt cannot overshoot.
  float y = v_y(pos) + (want_y - v_y(pos)) * fminf(1.0f, 1.5f * dt);
  // The vertical speed is worked back from the eased y; the fmaxf guards against dt = 0.
  velocity = v_make(cosf(heading) * speed, (y - v_y(pos)) / fmaxf(dt, 1e-4f), sinf(heading) * speed, 0);
  moveTo(v_make(v_x(pos) + v_x(velocity) * dt, y, v_z(pos) + v_z(velocity) * dt, 1));
  // Flying low over lava scorches it.
  if (fluid_under(pos) < -0.05f && v_y(pos) < ground + 2.0f) harm(100.0f * dt, HARM_LAVA);
}

void WyvernMonster::io(FieldIO& f) {
  BaseMonster::io(f);
  f.f(velocity);
  f.f(wing);
}

// ---- birds

void BirdMonster::step(float dt) {
  hurt_time = fmaxf(0, hurt_time - dt);
  // Steering: back towards the roost, along with the flock, away from
  // birds too close and from the player.
  vec4f steer = v_scale(wrapped_delta(pos, home), 0.02f);
  vec4f avg_vel = v_zero(), push = v_zero();
  int n = 0;
  ProximityQuery q;
  float x = v_x(pos), z = v_z(pos);
  q.proximityQuery(ProximityRect{x - 8, z - 8, x + 8, z + 8}, true);
  for (int b : q.bins)
    for (GameObj* g : proximity[b]) {
      if (g == this || g->getClassId() != CLS_BirdMonster || g->state != OBJ_ALIVE) continue;
      BirdMonster* o = static_cast<BirdMonster*>(g);
      vec4f d = wrapped_delta(pos, o->pos);
      float l = sqrtf(v_dot3(d, d));
      // The query is a square; this keeps birds within 8 in full 3D distance.
      if (l > 8.0f) continue;
      avg_vel = v_add(avg_vel, o->velocity);
      // Pushes away from birds within 2, harder the closer they are. At l = 1 the push has length
      // 1; at l = 0.5 the weight is 3 times a 0.5 delta, giving 1.5.
      if (l < 2.0f) push = v_sub(push, v_scale(d, (2.0f - l) / fmaxf(l, 0.1f)));
      n++;
    }
  // Alignment nudges by 10% of the gap between the neighbours' mean velocity and its own.
  if (n) steer = v_add(steer, v_scale(v_sub(v_scale(avg_vel, 1.0f / n), velocity), 0.1f));
  steer = v_add(steer, v_scale(push, 0.6f));
  if (Player* p = local_player) {
    vec4f d = wrapped_delta(pos, p->pos);
    float l = sqrtf(v_dot3(d, d));
    // Within 10 of the player it is pushed away with unit strength once farther than 0.5.
    if (l < 10.0f) steer = v_sub(steer, v_scale(d, 1.0f / fmaxf(l, 0.5f)));
  }
  float ground = surface_height(v_x(pos), v_z(pos));
  // Holds at least 8 above the ground, or at its home height, bobbing ±3. Here heading is only a
  // phase rising at 1 per second.
  float want_y = fmaxf(v_y(home), ground + 8.0f) + 3.0f * sinf(heading);
  steer = v_add(steer, v_make(0, (want_y - v_y(pos)) * 0.1f, 0, 0));
  velocity = v_add(velocity, v_scale(steer, dt * 20.0f));
  float speed = sqrtf(v_dot3(velocity, velocity));
  // Speed is clamped to [4, 9]. A near-zero velocity is replaced by 4 along +x, since it has no
  // direction to scale.
  if (speed > 9.0f) velocity = v_scale(velocity, 9.0f / speed);
  if (speed < 4.0f) velocity = speed > 0.01f ? v_scale(velocity, 4.0f / speed) : v_make(4, 0, 0, 0);
  heading += dt;
  vec4f p = v_add(pos, v_scale(velocity, dt));
  // Never flies lower than 1 above the ground.
  if (v_y(p) < ground + 1.0f) p = v_make(v_x(p), ground + 1.0f, v_z(p), 1);
  moveTo(p);
}

void BirdMonster::io(FieldIO& f) {
  BaseMonster::io(f);
  f.f(velocity);
  f.f(home);
}

// ---- tentacles

void Tentacle::step(float dt) {
  hurt_time = fmaxf(0, hurt_time - dt);
  attack_wait = fmaxf(0, attack_wait - dt);
  sway += dt;
  // Below -0.05 is lava, dealing 300 per second; under 1.5 of water it takes 15 per second for
  // being stranded.
  float water = fluid_under(pos);
  // Stranded when its water drains away; boiled in lava.
  if (water < -0.05f)
    harm(300.0f * dt, HARM_LAVA);
  else if (water < 1.5f)
    harm(15.0f * dt, HARM_WATER);
  think_wait -= dt;
  if (think_wait <= 0) {
    // Rethinks twice a second and picks the nearest gatherer or caterpillar strictly within 8
    // horizontally.
    think_wait = 0.5f;
    prey = nullptr;
    WorldObj* best = nullptr;
    float best_d = 8.0f;
    ProximityQuery q;
    float x = v_x(pos), z = v_z(pos);
    q.proximityQuery(ProximityRect{x - 8, z - 8, x + 8, z + 8}, true);
    for (int b : q.bins)
      for (GameObj* g : proximity[b]) {
        if (g == this || g->state != OBJ_ALIVE || !is_world_obj_class(g->getClassId())) continue;
        WorldObj* o = static_cast<WorldObj*>(g);
        bool food = o->getClassId() == CLS_ManaGatherer || o->getClassId() == CLS_LandMonster;
        float d = wrapped_dist_xz(pos, o->pos);
        if (food && d < best_d) best = o, best_d = d;
      }
    prey = best;
    mood = best ? MOOD_ATTACK : MOOD_WANDER;
  }
  // Rises towards 1 with prey and sinks towards 0.25 without, at a rate capped per step.
  float want = prey.get() ? 1.0f : 0.25f;
  rise += (want - rise) * fminf(1.0f, 2.0f * dt);
  // It stands in the water, its tip just under the surface until it rises.
  float surface = gameobj::get_land_height(v_x(pos), v_z(pos)) + fmaxf(water, 0.0f);
  // Height is set directly rather than through moveTo. The tip sits 1 below the surface at rise 0
  // and 0.5 below at rise 1; land 5 with water 3 gives y 7.5 at full rise.
  pos = v_make(v_x(pos), surface - 1.0f + rise * 0.5f, v_z(pos), 1);
  if (WorldObj* p = prey.get()) {
    // Bites only once it has mostly risen: 20 damage every 1.5 s.
    if (rise > 0.8f && attack_wait <= 0) {
      attack_wait = 1.5f;
      p->harm(20.0f, HARM_BITE);
    }
  }
}

void Tentacle::io(FieldIO& f) {
  BaseMonster::io(f);
  f.f(rise);
  f.f(sway);
}

// ---- sensors and nests

void Sensor::step(float dt) {
  follow_land(this, dt);
  Player* p = local_player;
  // Set to 1 while the local player is strictly inside range.
  int now = p && wrapped_dist_xz(pos, p->pos) < range;
  // Fires only on entering; staying inside is silent, and leaving just resets `inside`.
  if (now && !inside) {
    play_sound_event(SND_trigger_activated, pos, v_zero());
    send_world_event("sensor_entered", this);
  }
  inside = now;
}

void Sensor::io(FieldIO& f) {
  f.f(range);
  f.f(inside);
}

// A monster of a brood at a place: caterpillars on the land, wyverns and
// birds in the air above it.
BaseMonster* gameobj::spawn_monster(int class_id, vec4f at) {
  float ground = gameobj::get_land_height(v_x(at), v_z(at));
  vec4f p = v_make(v_x(at), ground, v_z(at), 1);
  if (class_id == CLS_WyvernMonster || class_id == CLS_BirdMonster) p = v_add(p, v_make(0, 12, 0, 0));
  // Tentacles start 1 below the water surface, the height Tentacle::step gives at rise 0.
  if (class_id == CLS_Tentacle) p = v_make(v_x(at), ground + fmaxf(0.0f, fluid_under(at)) - 1.0f, v_z(at), 1);
  WorldObj* o = spawn_world_object(class_id, p);
  // Anything that spawns but is not a monster is destroyed, and the caller gets nullptr.
  if (!o || !is_kind_of(o, CLS_BaseMonster)) {
    if (o) o->destroy();
    return nullptr;
  }
  BaseMonster* m = static_cast<BaseMonster*>(o);
  m->heading = m->rnd() * 6.2831853f;
  m->goal = p;
  if (class_id == CLS_LandMonster) {
    LandMonster* c = static_cast<LandMonster*>(m);
    // Lays the body in a straight line behind the heading: segment i sits GAP * (i + 1) back, so
    // 0.9, 1.8, 2.7 and so on.
    for (int i = 0; i < CATERPILLAR_SEGMENTS; i++)
      c->segment[i] = v_add(p, v_make(-cosf(m->heading) * CATERPILLAR_GAP * (i + 1), 0,
                                      -sinf(m->heading) * CATERPILLAR_GAP * (i + 1), 0));
    play_sound_event(SND_caterpillar_spawn, p, v_zero());
  } else if (class_id == CLS_WyvernMonster) {
    play_sound_event(SND_wyvern_spawn, p, v_zero());
  } else if (class_id == CLS_BirdMonster) {
    // Birds flock back towards their spawn point, 12 above the ground.
    static_cast<BirdMonster*>(m)->home = p;
  }
  send_world_event("monster_spawned", m);
  return m;
}

void MonsterNest::step(float dt) {
  // The Sensor part runs first, keeping the nest on the land and raising its entry event.
  Sensor::step(dt);
  float fluid = fluid_under(pos);
  if (fluid < -0.05f) harm(100.0f * dt, HARM_LAVA);
  if (!monster_spawn_on) return;
  int alive = 0;
  // Children count as alive while their weak links still resolve.
  for (WeakRef<BaseMonster>& c : child) alive += c.get() != nullptr;
  if (alive >= max_alive || alive >= MAX_BROOD) return;
  // The timer only runs while under both caps. After a spawn attempt it resets to 25 to 45 s.
  spawn_wait -= dt;
  if (spawn_wait > 0) return;
  spawn_wait = 25.0f + rnd() * 20.0f;
  // Any brood other than wyverns or birds hatches caterpillars; nests never hatch tentacles.
  int cls = brood == BROOD_WYVERNS ? CLS_WyvernMonster : brood == BROOD_BIRDS ? CLS_BirdMonster : CLS_LandMonster;
  vec4f at = v_add(pos, v_make((rnd() - 0.5f) * 4.0f, 0, (rnd() - 0.5f) * 4.0f, 0));
  BaseMonster* m = spawn_monster(cls, at);
  if (!m) return;
  // The new monster takes the first empty child slot.
  for (WeakRef<BaseMonster>& c : child)
    if (!c.get()) {
      c = m;
      break;
    }
}

void MonsterNest::harm(float amount, HarmKind kind) {
  // Nests ignore water and bites; only positive damage of other kinds hurts them.
  if (state != OBJ_ALIVE || amount <= 0 || kind == HARM_WATER || kind == HARM_BITE) return;
  health -= amount;
  if (health <= 0) {
    health = 0;
    play_sound_event(SND_volcano_explosion, pos, v_zero());
    send_world_event("nest_destroyed", this);
    destroy();
    remove_proximity_object(this);
  }
}

void MonsterNest::io(FieldIO& f) {
  Sensor::io(f);
  f.f(brood);
  f.f(max_alive);
  f.f(spawn_wait);
  f.f(health);
  for (WeakRef<BaseMonster>& c : child) f.link(c, CLS_BaseMonster);
  // On reading, a brood below 0 or above BROOD_BIRDS falls back to caterpillars.
  if (f.reading() && (brood < 0 || brood > BROOD_BIRDS)) brood = BROOD_CATERPILLARS;
}

// ---- guard towers

void GuardTower::step(float dt) {
  float land = gameobj::get_land_height(v_x(pos), v_z(pos));
  // Snapped to the land each step, so it moves as the terrain changes.
  pos = v_make(v_x(pos), land, v_z(pos), 1);
  // Towers only burn in lava deeper than -0.3, not at the monsters' -0.05.
  if (fluid_under(pos) < -0.3f) harm(50.0f * dt, HARM_LAVA);
  reload -= dt;
  if (reload > 0) return;
  BaseMonster* m = nearest_monster(pos, range);
  if (!m) {
    // With nothing in range it rescans every 0.5 s; otherwise it fires every 1.5 s.
    reload = 0.5f;
    return;
  }
  reload = 1.5f;
  vec4f top = v_add(pos, v_make(0, 7.5f, 0, 0));
  // The cast relies on spawn_world_object returning a missile or null for this class.
  GuardTowerMissile* shot = static_cast<GuardTowerMissile*>(spawn_world_object(CLS_GuardTowerMissile, top));
  if (!shot) return;
  shot->target = m;
  vec4f d = wrapped_delta(top, m->pos);
  float l = sqrtf(v_dot3(d, d));
  // Launches from 7.5 up at speed 25, aimed at where the target stands now.
  shot->velocity = v_scale(d, 25.0f / fmaxf(l, 0.1f));
  shot->trail = add_trail_fx(top, v_zero(), v_make(0, 0.25f, 0, 0), 0.6f, 0xFFFFA040);
  play_sound_event(SND_generic_missile, top, v_zero());
}

void GuardTower::harm(float amount, HarmKind kind) {
  // Towers ignore water but, unlike nests, do take bites.
  if (state != OBJ_ALIVE || amount <= 0 || kind == HARM_WATER) return;
  health -= amount;
  if (health <= 0) {
    send_world_event("tower_destroyed", this);
    destroy();
    remove_proximity_object(this);
  }
}

void GuardTower::io(FieldIO& f) {
  f.f(reload);
  f.f(range);
  f.f(health);
  f.link(owner, CLS_Player);
}

void GuardTowerMissile::step(float dt) {
  life -= dt;
  WorldObj* t = target.get();
  if (t) {
    // Homing: the velocity turns towards the target.
    vec4f d = wrapped_delta(pos, t->pos);
    float l = sqrtf(v_dot3(d, d));
    // A hit within 1.5 in 3D deals 35 and destroys the missile.
    if (l < 1.5f) {
      t->harm(35.0f, HARM_MISSILE);
      play_sound_event(SND_fireball_hit, pos, v_zero());
      destroy();
      return;
    }
    vec4f want = v_scale(d, 25.0f / fmaxf(l, 0.1f));
    // Blends the velocity towards a speed-25 heading at the target. At dt = 1/60 the blend is 10%
    // per step; with no target it flies straight.
    velocity = v_add(velocity, v_scale(v_sub(want, velocity), fminf(1.0f, 6.0f * dt)));
  }
  vec4f p = v_add(pos, v_scale(velocity, dt));
  // Runs out silently, without damage, when its life ends or its next position is below the land.
  if (life <= 0 || v_y(p) < gameobj::get_land_height(v_x(p), v_z(p))) {
    destroy();
    return;
  }
  moveTo(p);
  // A trail handle below 0 means there is no trail.
  if (trail >= 0) add_trail_point(trail, pos, v_zero(), v_make(0, 0.25f, 0, 0));
}

void GuardTowerMissile::io(FieldIO& f) {
  f.f(velocity);
  f.f(life);
  f.link(target, 0);
}

void GuardTowerMissile::onDestroy() {
  // Stopped once, then marked -1 so a later call does not stop it again.
  if (trail >= 0) stop_trail_fx(trail);
  trail = -1;
  remove_proximity_object(this);
}

// A tower for a player (the Guard tower spell builds one).
GuardTower* gameobj::build_guard_tower(vec4f pos, Player* owner) {
  vec4f p = v_make(v_x(pos), gameobj::get_land_height(v_x(pos), v_z(pos)), v_z(pos), 1);
  GuardTower* t = static_cast<GuardTower*>(spawn_world_object(CLS_GuardTower, p));
  // The owner is set only if the tower spawned; callers can get nullptr.
  if (t) t->owner = owner;
  return t;
}

// ---- the module's monster operations

int gameobj::count_alive_monsters() {
  // Counts caterpillars, wyverns and tentacles; birds and nests are not included.
  int n = 0;
  for (LandMonster* m : LandMonster_list) n += m->state == OBJ_ALIVE;
  for (WyvernMonster* m : WyvernMonster_list) n += m->state == OBJ_ALIVE;
  for (Tentacle* m : Tentacle_list) n += m->state == OBJ_ALIVE;
  return n;
}

void gameobj::remove_all_monsters() {
  for (LandMonster* m : LandMonster_list) m->destroy();
  for (WyvernMonster* m : WyvernMonster_list) m->destroy();
  for (BirdMonster* m : BirdMonster_list) m->destroy();
  for (Tentacle* m : Tentacle_list) m->destroy();
  // Removes every world object listed in deleted_gameobjs from the proximity grid, whether or not
  // it is a monster.
  for (BaseObject* o : deleted_gameobjs)
    if (is_world_obj_class(o->getClassId())) remove_proximity_object(static_cast<WorldObj*>(o));
}

void gameobj::toggle_monster_spawn() {
  // Affects only the nests' spawning; monsters already out are left alone.
  monster_spawn_on = !monster_spawn_on;
  debug("gameobj: monster spawning %s", monster_spawn_on ? "on" : "off");
}

