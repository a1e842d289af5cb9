// Missiles in flight and what they do on impact; the storms and the
// volcano vents' lava bombs; the spells' step.
#include <cmath>
#include <type_traits>
#include "module.h"
#include "fx/trailFx.h"
#include "sound/sound.h"
#include "world/heightmap.h"
#include "world/hmGen.h"
#include "world/noise.h"

using namespace HeightmapData;

namespace {

// Expands to one entry per class in GAMEOBJ_CLASSES, true where that class derives from
// BaseMissile; the leading false fills entry 0, and the table is read by class id.
#define GAMEOBJ_IS_MISSILE(name, base, how) std::is_base_of_v<BaseMissile, name>,
const bool missile_class[NUM_CLASS_IDS] = {false, GAMEOBJ_CLASSES(GAMEOBJ_IS_MISSILE)};
#undef GAMEOBJ_IS_MISSILE

// How each missile looks and sounds in flight.
struct MissileLook {
  // Class this look applies to; look_of matches missiles against it.
  int class_id;
  D3dColor trail_color;
  // Size of the trail's head, passed to add_trail_fx when the trail is started.
  float head_size;
  // Sound started on a missile's first step in flight and then moved along with it.
  int flight_sound;
};
// A missile class absent here has no look: spell_missile_class rejects it, so launch_missile
// returns null for it and update_missiles never moves it.
const MissileLook missile_looks[] = {
    {CLS_Fireball, D3dColor(255, 140, 40, 255), 0.9f, SFX_fireball_missile},
    {CLS_Waterball, D3dColor(80, 150, 255, 255), 0.8f, SFX_generic_missile},
    {CLS_FaultMissile, D3dColor(200, 150, 90, 255), 0.6f, SFX_generic_missile},
    {CLS_MeteorMissile, D3dColor(255, 110, 30, 255), 1.6f, SFX_meteor_missile},
    {CLS_HillMissile, D3dColor(150, 230, 90, 255), 0.6f, SFX_generic_missile},
    {CLS_PitMissile, D3dColor(170, 110, 220, 255), 0.6f, SFX_generic_missile},
    {CLS_VolcanoMissile, D3dColor(255, 70, 20, 255), 0.9f, SFX_generic_missile},
    {CLS_WaterSourceMissile, D3dColor(90, 200, 255, 255), 0.6f, SFX_generic_missile},
    {CLS_WaterSinkMissile, D3dColor(40, 80, 200, 255), 0.6f, SFX_generic_missile},
    {CLS_ThunderstormMissile, D3dColor(170, 190, 255, 255), 0.9f, SFX_thstorm_missile},
    {CLS_CastleMissile, D3dColor(255, 230, 140, 255), 0.9f, SFX_generic_missile},
    {CLS_ClaimManaMissile, D3dColor(120, 255, 220, 255), 0.7f, SFX_generic_missile},
    {CLS_LavaBomb, D3dColor(255, 90, 20, 255), 0.5f, SFX_generic_missile},
};

// Linear search over the short table; null when the class has no look.
const MissileLook* look_of(int class_id) {
  for (const MissileLook& l : missile_looks)
    if (l.class_id == class_id) return &l;
  return nullptr;
}

// Moves v by a whole number of 256-unit map widths so it lies within half a map of ref. Example: v
// = 250, ref = 10 gives 240 / 256 + 0.5 = 1.4375, floored to 1, so the result is 10 + 240 - 256 =
// -6, the same point reached across the edge.
float wrap_near(float v, float ref) { return ref + (v - ref) - 256.0f * floorf((v - ref) / 256.0f + 0.5f); }

// Registers the object in the proximity bins as a zero-size box at p's x and z.
void bin_at(GameObj* o, vec4f p) { update_proximity(o, {v_x(p), v_z(p), v_x(p), v_z(p)}); }

// The missiles of every spell (the guard towers' shots fly by their towers' rules).
bool spell_missile_class(int id) { return missile_class[id] && id != CLS_GuardTowerMissile && look_of(id); }

// Resolves the caster by serial id at the time of the call; gives null if that object no longer
// exists or is not a player.
PlayerObject* caster_of(BaseMissile* m) {
  BaseObject* o = gameobj::get_gameobj_by_ser_id(m->caster_ser);
  return o && o->getClassId() == CLS_Player ? static_cast<PlayerObject*>(o) : nullptr;
}

// The castle of a castle missile: the land flattened to its mean height,
// the castle on it, linked with the player who cast it.
void found_castle(BaseMissile* m) {
  for (CastleObject* c : CastleObject_list)
    if (c->state == OBJ_ALIVE) return;  // one castle per world, even if two were cast
  float x = v_x(m->target), z = v_z(m->target);
  // The castle's level is the mean height over radius 6, and a slightly wider circle of radius 7
  // is flattened to it in target_hmap.
  float level = get_average_circle_height(x, z, 6.0f, target_hmap);
  flatten_circle(x, z, 7.0f, level, 1.0f, 3.0f, target_hmap);
  CastleObject* c = static_cast<CastleObject*>(gameobj::create_object(CLS_CastleObject));
  if (!c) return;
  // Wrapping around 128 keeps the castle's x and z in the 0 to 256 range even when the target was
  // unwrapped beyond an edge by launch_missile.
  c->pos = v_make(wrap_near(x, 128), level, wrap_near(z, 128), 1);
  // The link goes both ways, so the player finds its castle and the castle its owner; with no
  // player caster the castle stands without an owner.
  if (PlayerObject* p = caster_of(m)) {
    c->owner = p;
    p->castle = c;
  }
  gameobj::gatherer_summon_fx(c->pos);
}

// The storm hangs STORM_HEIGHT over the surface below the impact, drifts at speed 1.2 in a random
// direction, and strikes first after one second.
void start_storm(vec4f ground) {
  using namespace spell_tuning;
  ThunderstormObject* t = static_cast<ThunderstormObject*>(gameobj::create_object(CLS_ThunderstormObject));
  if (!t) return;
  t->pos = v_make(v_x(ground), gameobj::surface_height(v_x(ground), v_z(ground)) + STORM_HEIGHT, v_z(ground), 1);
  float a = frnd() * 6.2831853f;
  t->drift = v_make(cosf(a) * 1.2f, 0, sinf(a) * 1.2f, 0);
  t->life = STORM_LIFE;
  t->strike_timer = 1.0f;
  bin_at(t, t->pos);
}

// Used for the drain spell with DRAIN_RATE as its rate.
void make_water_source(vec4f ground, float rate) {
  WaterSource* w = static_cast<WaterSource*>(gameobj::create_object(CLS_WaterSource));
  if (!w) return;
  w->pos = gameobj::get_land_pos_at(ground);
  w->rate = rate;
  w->life = -1;
  bin_at(w, w->pos);
}

}  // namespace

// Bounds-checked before the table is read; unlike spell_missile_class it also accepts missile
// classes without a look, such as the guard towers' shots.
bool is_missile_class(int class_id) { return class_id > CLS_NONE && class_id < NUM_CLASS_IDS && missile_class[class_id]; }

BaseMissile* launch_missile(int cls, vec4f from, vec4f to, float speed, float arc) {
  // Only spell missiles with a look can be launched; every other class gets null.
  if (!spell_missile_class(cls)) return nullptr;
  BaseMissile* m = static_cast<BaseMissile*>(gameobj::create_object(cls));
  if (!m) return nullptr;
  m->start = m->pos = m->prev_pos = from;
  // The target is unwrapped next to the start, so a missile flies the short way across the map's
  // edge rather than back over the whole map.
  m->target = v_make(wrap_near(v_x(to), v_x(from)), v_y(to), wrap_near(v_z(to), v_z(from)), 1);
  float dist = v_length3(v_sub(m->target, from));
  // Speed is taken as at least 1 and the flight as at least 0.15 s. Example: 30 units at speed 20
  // gives a 1.5 s flight.
  m->flight_time = fmaxf(0.15f, dist / fmaxf(speed, 1.0f));
  m->arc = arc;
  bin_at(m, m->pos);
  return m;
}

// Both handles are reset after stopping, so calling this again does not stop the trail or sound a
// second time.
void BaseMissile::onDestroy() {
  if (trail >= 0) stop_trail_fx(trail);
  trail = -1;
  if (sound) fade_out_and_stop_sound(sound, 200);
  sound = 0;
  remove_proximity_object(this);
}

// Applies the spell at the missile's target; power scales the radius, amount or depth of the
// spells that use it.
void missile_impact(BaseMissile* m) {
  using namespace spell_tuning;
  vec4f at = m->target;
  switch (m->getClassId()) {
    case CLS_Fireball: gameobj::apply_fireball(at, FIREBALL_RADIUS * m->power); break;
    case CLS_Waterball: gameobj::add_water_globe(at, WATER_GLOBE_AMOUNT * m->power); break;
    case CLS_FaultMissile: gameobj::carve_crack(m->start, at, CRACK_DEPTH * m->power); break;
    case CLS_MeteorMissile:
      HeightmapData::genCrater(Point2(v_x(at), v_z(at)), METEOR_RADIUS, METEOR_DEPTH, target_hmap);
      ::play_sound_event(SFX_meteor_hit, at, v_zero());
      gameobj::meteor_explode_fx(at);
      gameobj::apply_fireball(at, METEOR_RADIUS * 1.4f);
      // The ash cloud over the crater.
      gameobj::spawn_volcano_smoke_fx(v_add(at, v_make(0, 3, 0, 0)), 3.0f);
      break;
    case CLS_HillMissile: gameobj::create_hill(at, HILL_RADIUS, HILL_HEIGHT * m->power); break;
    // A pit is a hill of negative height.
    case CLS_PitMissile: gameobj::create_hill(at, PIT_RADIUS, -PIT_DEPTH * m->power); break;
    case CLS_VolcanoMissile: gameobj::add_magic_volcano(at); break;
    case CLS_WaterSourceMissile: gameobj::add_water_source(at); break;
    case CLS_WaterSinkMissile:
      make_water_source(at, DRAIN_RATE);
      gameobj::spawn_water_sink_fx(at);
      break;
    case CLS_ThunderstormMissile: start_storm(at); break;
    case CLS_CastleMissile: found_castle(m); break;
    case CLS_LavaBomb:
      // A natural volcano's bomb: a splash of lava that sets what it hits alight.
      gameobj::add_source_lava(at, 0.8f);
      gameobj::fireball_explode_fx(at);
      ::play_sound_event(SFX_fireball_hit, at, v_zero());
      burn_around(at, 2.5f, 20.0f);
      break;
    case CLS_ClaimManaMissile: {
      // The well is looked up only at impact, so a well gone while the missile flew is simply
      // skipped; a null caster passed on makes claim_mana_ball set the well unclaimed.
      BaseObject* ball = gameobj::get_gameobj_by_ser_id(m->target_ser);
      // The well's own code plays the claim and summons its gatherer.
      if (ball && ball->state == OBJ_ALIVE && ball->getClassId() == CLS_ManaBall)
        gameobj::claim_mana_ball(ball, caster_of(m));
      break;
    }
    default: break;
  }
}

void update_missiles(float dt) {
  for (int list_id = 1; list_id < NUM_CLASS_IDS; list_id++) {
    // Walks class ids rather than lists, skipping those that are not spell missiles or have no
    // list.
    if (!spell_missile_class(list_id) || !gameobj::class_info[list_id].lists[0]) continue;
    DynArray<BaseObject*>& list = *gameobj::class_info[list_id].lists[0];
    // A list shared by two classes (lava bombs fly with the volcano
    // missiles) is walked once, under the first class that names it.
    bool walked = false;
    for (int before = 1; before < list_id && !walked; before++)
      walked = spell_missile_class(before) && gameobj::class_info[before].lists[0] == &list;
    if (walked) continue;
    for (int i = 0; i < list.count(); i++) {
      BaseMissile* m = static_cast<BaseMissile*>(list[i]);
      // Destroyed missiles stay in their list until the step's end, so dead ones are passed over
      // here.
      if (m->state != OBJ_ALIVE) continue;
      int id = m->getClassId();
      const MissileLook* look = look_of(id);
      if (!look) continue;
      m->prev_pos = m->pos;
      m->age += dt;
      // Flight progress from 0 at launch to 1 at the target, clamped at 1.
      float s = fminf(1.0f, m->age / m->flight_time);
      vec4f p = v_add(m->start, v_mul(v_sub(m->target, m->start), v_splat(s)));
      // A parabolic rise peaking at arc at mid-flight. Example: arc 10 at s = 0.25 lifts the
      // missile by 4 × 0.25 × 0.75 × 10 = 7.5.
      p = v_add(p, v_make(0, m->arc * 4.0f * s * (1.0f - s), 0, 0));
      // Land rising in the way stops the missile where it meets it.
      if (s < 1.0f && v_y(p) < gameobj::get_land_height(v_x(p), v_z(p))) {
        m->target = p;
        s = 1.0f;
      }
      m->pos = p;
      // Velocity is taken from this step's movement, for the trail effects and the moving sound.
      vec4f vel = v_mul(v_sub(m->pos, m->prev_pos), v_splat(1.0f / dt));
      if (m->trail < 0)
        m->trail = add_trail_fx(p, v_zero(), v_make(0, 0.25f, 0, 0), look->head_size, look->trail_color);
      else
        add_trail_point(m->trail, p, v_zero(), v_make(0, 0.25f, 0, 0));
      if (!m->sound) m->sound = ::play_sound_event(look->flight_sound, p, vel);
      else update_3d_sound(m->sound, p, vel);
      switch (id) {
        case CLS_Fireball:
        case CLS_LavaBomb: gameobj::spawn_fireball_fx(p, vel); break;
        case CLS_MeteorMissile: gameobj::spawn_meteor_fx(p, vel); break;
        case CLS_Waterball:
        case CLS_WaterSourceMissile:
        case CLS_WaterSinkMissile: gameobj::spawn_waterball_missile_fx(p, vel); break;
        default: gameobj::spawn_magic_missile_fx(m->prev_pos, p); break;
      }
      bin_at(m, p);
      // Impact comes before destroy, so the spell applies at the final position; onDestroy then
      // ends the trail and the sound.
      if (s >= 1.0f) {
        missile_impact(m);
        m->destroy();
      }
    }
  }
}

void update_lasting_spells(float dt) {
  using namespace spell_tuning;
  for (int i = 0; i < ThunderstormObject_list.count(); i++) {
    ThunderstormObject* t = ThunderstormObject_list[i];
    if (t->state != OBJ_ALIVE) continue;
    t->pos = v_add(t->pos, v_mul(t->drift, v_splat(dt)));
    t->pos = v_make(wrap_near(v_x(t->pos), 128), v_y(t->pos), wrap_near(v_z(t->pos), 128), 1);
    bin_at(t, t->pos);
    spawn_storm_cloud_fx(t->pos);
    if ((t->strike_timer -= dt) <= 0) {
      t->strike_timer = STORM_STRIKE_EVERY * (0.6f + 0.8f * frnd());
      vec4f below = gameobj::get_land_pos_at(t->pos);
      // A target found near the ground below takes the bolt; otherwise it falls at a random offset
      // from that point, placed back on the land.
      BaseObject* hit = gameobj::pick_lightning_target(below, STORM_REACH);
      vec4f to = v_add(below, v_make(srnd() * 8.0f, 0, srnd() * 8.0f, 0));
      to = gameobj::get_land_pos_at(to);
      if (hit) world_object_pos(hit, &to);
      gameobj::cast_lightning(t->pos, to);
      t->strikes++;
    }
    if ((t->life -= dt) <= 0) {
      t->destroy();
      remove_proximity_object(t);
    }
  }

  // Volcano vents throw lava bombs while they erupt.
  for (int i = 0; i < LavaSource_list.count(); i++) {
    LavaSource* l = LavaSource_list[i];
    if (l->state != OBJ_ALIVE) continue;
    // Each time the timer runs out at most one bomb is launched, into the first free slot; with
    // every slot in flight none is, but the timer still restarts.
    if ((l->bomb_timer -= dt) <= 0) {
      l->bomb_timer = 0.8f + 1.6f * frnd();
      for (int b = 0; b < LAVA_BOMBS; b++) {
        if (l->bomb_live[b] > 0) continue;
        float a = frnd() * 6.2831853f, out = 2.0f + 4.0f * frnd();
        l->bomb_pos[b] = v_add(l->pos, v_make(0, 1.0f, 0, 0));
        l->bomb_vel[b] = v_make(cosf(a) * out, 9.0f + 5.0f * frnd(), sinf(a) * out, 0);
        l->bomb_live[b] = 1;
        ::play_sound_event(SFX_volcano_eruption, l->pos, v_zero());
        gameobj::spawn_volcano_smoke_fx(l->pos, 1.0f);
        break;
      }
    }
    // These bombs are not LavaBomb objects: they live in the vent's own arrays, fall under gravity
    // 9.8, and on reaching the surface while descending leave lava there and free their slot.
    for (int b = 0; b < LAVA_BOMBS; b++) {
      if (l->bomb_live[b] <= 0) continue;
      l->bomb_vel[b] = v_sub(l->bomb_vel[b], v_make(0, 9.8f * dt, 0, 0));
      l->bomb_pos[b] = v_add(l->bomb_pos[b], v_mul(l->bomb_vel[b], v_splat(dt)));
      vec4f p = l->bomb_pos[b];
      gameobj::spawn_fireball_fx(p, l->bomb_vel[b]);
      if (v_y(p) <= gameobj::surface_height(v_x(p), v_z(p)) && v_y(l->bomb_vel[b]) < 0) {
        l->bomb_live[b] = 0;
        gameobj::add_source_lava(p, 1.5f);
        gameobj::fireball_explode_fx(p);
      }
    }
  }
  // Dead sources are taken out of the proximity bins on every step while they remain in their
  // lists.
  for (LavaSource* l : LavaSource_list)
    if (l->state != OBJ_ALIVE) remove_proximity_object(l);
  for (WaterSource* w : WaterSource_list)
    if (w->state != OBJ_ALIVE) remove_proximity_object(w);
}

LavaSource::LavaSource() {
  for (int b = 0; b < LAVA_BOMBS; b++) bomb_pos[b] = bomb_vel[b] = v_zero();
}

// Missile impacts come before simulate_water, so water or lava they add flows in this same step;
// lava from vent bombs added later in update_lasting_spells flows from the next step.
void update_spells(float dt) {
  update_player_spells(dt);
  update_missiles(dt);
  gameobj::simulate_water(dt);
  update_lasting_spells(dt);
}
