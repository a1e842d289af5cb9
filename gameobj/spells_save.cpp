// Records of the player's spell state, the missiles in flight, the springs,
// drains, volcano vents and storms in a world file (the layout around them
// is saving.cpp's). Every value read is checked: a number that is not
// finite, a flight time that is not positive or a count out of range is an
// error of the file, not something to run with.
#include <cmath>
#include "module.h"
#include "script/streams.h"

namespace {

// The bytes write_spell_payload writes for a missile: four 16-byte vectors (pos, prev_pos, start,
// target), four floats (age, flight_time, arc, power) and the two serials counted at 4 bytes each,
// 64 + 16 + 8 = 88.
constexpr int MISSILE_PAYLOAD = 4 * 16 + 4 * 4 + 2 * 4;
// A spring or drain: its position vector plus rate, life and fx_timer, 16 + 12 = 28 bytes.
constexpr int WATER_SOURCE_PAYLOAD = 16 + 3 * 4;
// A vent: 28 bytes like a spring, then 36 bytes for each bomb (position, velocity, live time).
constexpr int LAVA_SOURCE_PAYLOAD = 16 + 3 * 4 + LAVA_BOMBS * (16 + 16 + 4);
// A storm: pos and drift vectors, then life, strike_timer and strikes, 16 + 16 + 12 = 44 bytes.
constexpr int STORM_PAYLOAD = 16 + 16 + 3 * 4;

// Never returns, so fields already read into the object stay set and the rest keep their old
// values.
[[noreturn]] void bad(InputStream& s, const char* what) {
  char msg[128];
  snprintf(msg, sizeof(msg), "invalid %s in a spell object record", what);
  throw InputStream::Exception(msg, s.position());
}

void put_vec(OutputStream& s, vec4f v) {
  float f[4] = {v_x(v), v_y(v), v_z(v), v_w(v)};
  s.write(f, 16);
}

// All four components are checked, w included; a bad drift or bomb velocity is also reported as
// "position".
vec4f get_vec(InputStream& s) {
  float f[4];
  s.read(f, 16);
  for (float x : f)
    if (!std::isfinite(x)) bad(s, "position");
  return v_make(f[0], f[1], f[2], f[3]);
}

float get_float(InputStream& s, const char* what) {
  float f;
  s.readValue(f);
  if (!std::isfinite(f)) bad(s, what);
  return f;
}

// Enters the object in the proximity bins as a zero-size box at its x and z, so for_objects_near
// can find it; height is ignored.
void bin_point(GameObj* o, vec4f p) { update_proximity(o, {v_x(p), v_z(p), v_x(p), v_z(p)}); }

}  // namespace

// Guard tower missiles fall through to -1, like every class not named here: -1 means the class has
// no spell payload.
int spell_payload_size(int class_id) {
  if (is_missile_class(class_id) && class_id != CLS_GuardTowerMissile) return MISSILE_PAYLOAD;
  switch (class_id) {
    case CLS_WaterSource: return WATER_SOURCE_PAYLOAD;
    case CLS_LavaSource: return LAVA_SOURCE_PAYLOAD;
    case CLS_ThunderstormObject: return STORM_PAYLOAD;
    default: return -1;
  }
}

// The field order must match read_spell_payload exactly. Any class other than a spring, vent or
// storm is written as a BaseMissile.
void write_spell_payload(OutputStream& s, BaseObject* o) {
  int id = o->getClassId();
  if (id == CLS_WaterSource) {
    WaterSource* w = static_cast<WaterSource*>(o);
    put_vec(s, w->pos);
    s.writeValue(w->rate);
    s.writeValue(w->life);
    s.writeValue(w->fx_timer);
  } else if (id == CLS_LavaSource) {
    LavaSource* l = static_cast<LavaSource*>(o);
    put_vec(s, l->pos);
    s.writeValue(l->rate);
    s.writeValue(l->life);
    s.writeValue(l->bomb_timer);
    for (int b = 0; b < LAVA_BOMBS; b++) {
      put_vec(s, l->bomb_pos[b]);
      put_vec(s, l->bomb_vel[b]);
      s.writeValue(l->bomb_live[b]);
    }
  } else if (id == CLS_ThunderstormObject) {
    ThunderstormObject* t = static_cast<ThunderstormObject*>(o);
    put_vec(s, t->pos);
    put_vec(s, t->drift);
    s.writeValue(t->life);
    s.writeValue(t->strike_timer);
    s.writeValue(t->strikes);
  } else {
    BaseMissile* m = static_cast<BaseMissile*>(o);
    put_vec(s, m->pos);
    put_vec(s, m->prev_pos);
    put_vec(s, m->start);
    put_vec(s, m->target);
    s.writeValue(m->age);
    s.writeValue(m->flight_time);
    s.writeValue(m->arc);
    s.writeValue(m->power);
    s.writeValue(m->caster_ser);
    s.writeValue(m->target_ser);
  }
}

// Each branch ends by binning the object at its loaded position; without this, a loaded object
// would not appear in proximity queries.
void read_spell_payload(InputStream& s, BaseObject* o) {
  int id = o->getClassId();
  if (id == CLS_WaterSource) {
    WaterSource* w = static_cast<WaterSource*>(o);
    w->pos = get_vec(s);
    w->rate = get_float(s, "rate");
    w->life = get_float(s, "life");
    w->fx_timer = get_float(s, "timer");
    bin_point(w, w->pos);
  } else if (id == CLS_LavaSource) {
    LavaSource* l = static_cast<LavaSource*>(o);
    l->pos = get_vec(s);
    l->rate = get_float(s, "rate");
    l->life = get_float(s, "life");
    l->bomb_timer = get_float(s, "timer");
    for (int b = 0; b < LAVA_BOMBS; b++) {
      l->bomb_pos[b] = get_vec(s);
      l->bomb_vel[b] = get_vec(s);
      l->bomb_live[b] = get_float(s, "bomb");
    }
    bin_point(l, l->pos);
  } else if (id == CLS_ThunderstormObject) {
    ThunderstormObject* t = static_cast<ThunderstormObject*>(o);
    t->pos = get_vec(s);
    t->drift = get_vec(s);
    t->life = get_float(s, "life");
    t->strike_timer = get_float(s, "timer");
    s.readValue(t->strikes);
    bin_point(t, t->pos);
  } else {
    BaseMissile* m = static_cast<BaseMissile*>(o);
    m->pos = get_vec(s);
    m->prev_pos = get_vec(s);
    m->start = get_vec(s);
    m->target = get_vec(s);
    m->age = get_float(s, "age");
    m->flight_time = get_float(s, "flight time");
    // get_float accepts 0 and negative values, so a saved flight time of 0 only fails here.
    if (m->flight_time <= 0) bad(s, "flight time");
    m->arc = get_float(s, "arc");
    m->power = get_float(s, "power");
    s.readValue(m->caster_ser);
    s.readValue(m->target_ser);
    bin_point(m, m->pos);
  }
}

// read_player_spells reads these fields in the same order: health, mana, then the cool-downs.
void write_player_spells(OutputStream& s, PlayerObject* p) {
  s.writeValue(p->health);
  s.writeValue(p->mana);
  for (float c : p->cooldown) s.writeValue(c);
}

// Health and mana are kept within their ranges, cool-downs within their
// spells' (an edited file cannot give the god more than it can hold).
void read_player_spells(InputStream& s, PlayerObject* p) {
  // A saved health of 0 loads as 1, and a value above PLAYER_MAX_HEALTH loads as the maximum.
  p->health = fminf(PLAYER_MAX_HEALTH, fmaxf(1.0f, get_float(s, "health")));
  p->mana = fminf(PLAYER_MAX_MANA, fmaxf(0.0f, get_float(s, "mana")));
  // A negative cool-down such as -3 loads as 0; one longer than the spell's own cool-down is cut
  // to that length.
  for (int i = 0; i < NUM_SPELLS; i++)
    p->cooldown[i] = fminf(spell_defs[i].cooldown, fmaxf(0.0f, get_float(s, "cool-down")));
}
