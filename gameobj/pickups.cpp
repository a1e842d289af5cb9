// Things the god picks up by flying through them: resources of the global
// resource table and spell scrolls. Each hovers over the land where it lies,
// turning and sparkling; when the player comes close it is counted at once
// (the universe's resources, or the spell grid) and then flies to the player
// and vanishes, with the spells bar's pick-up animation.
#include <cmath>
#include "module.h"
#include "objects/spells.h"
#include "sound/sound.h"

namespace {

// The player takes what lies within this distance on the ground and this
// height of its hovering point.
constexpr float PICK_REACH = 3.0f, PICK_HEIGHT = 4.0f;
// How high a pickup hovers over the land, and how long it flies to the player.
constexpr float HOVER = 1.5f;
constexpr float FLY_SECONDS = 0.6f;

constexpr int SND_pick_up_spell = 11, SND_pick_up_res = 15;

}  // namespace

void PickupObj::step(float dt) {
  phase += dt;
  Player* p = local_player;
  if (taken > 0) {
    // On its way to the god: it closes in and is gone when it arrives.
    taken += dt;
    if (!p || taken >= FLY_SECONDS) {
      destroy();
      remove_proximity_object(this);
      return;
    }
    float k = fminf(1.0f, dt / fmaxf(FLY_SECONDS - taken + dt, dt));
    moveTo(v_add(pos, v_scale(wrapped_delta(pos, p->pos), k)));
    return;
  }
  // Lying: it keeps to the land under it (and goes under water with it).
  float land = gameobj::get_land_height(v_x(pos), v_z(pos));
  pos = v_make(v_x(pos), land, v_z(pos), 1);
  if (rnd() < 0.1f) sparkle();
  if (!p) return;
  vec4f d = wrapped_delta(v_add(pos, v_make(0, HOVER, 0, 0)), p->pos);
  if (sqrtf(v_x(d) * v_x(d) + v_z(d) * v_z(d)) > PICK_REACH || fabsf(v_y(d)) > PICK_HEIGHT) return;
  if (!collect()) return;
  taken = 0.001f;
  pos = v_add(pos, v_make(0, HOVER, 0, 0));
}

void PickupObj::io(FieldIO& f) {
  f.f(phase);
  f.f(taken);
  if (f.reading() && !(std::isfinite(phase) && std::isfinite(taken) && taken >= 0))
    throw InputStream::Exception("invalid pickup state", f.in->position());
}

// ---- resources

void GlobResObject::io(FieldIO& f) {
  PickupObj::io(f);
  f.f(res);
  f.f(amount);
  if (f.reading() && (res < 0 || res >= NUM_GLOB_RES || amount < 1))
    throw InputStream::Exception("invalid resource record", f.in->position());
}

bool GlobResObject::collect() {
  if (res < 0 || res >= NUM_GLOB_RES) return false;
  // Without a universe (or with one whose table cannot take it) it stays
  // where it is, to be taken later.
  if (!add_glob_res_amount(glob_res_info[res].name, amount)) return false;
  play_sound_event(SND_pick_up_res, pos, v_zero());
  gameobj::start_res_pick_up_anim(res, v_add(pos, v_make(0, HOVER, 0, 0)));
  send_world_event("resource_picked", this);
  return true;
}

void GlobResObject::sparkle() { gameobj::spawn_resobj_fx(v_add(pos, v_make(0, HOVER, 0, 0)), res); }

// ---- spell scrolls

void SpellObject::io(FieldIO& f) {
  PickupObj::io(f);
  f.f(count);
  if (f.reading() && count < 1) throw InputStream::Exception("invalid spell scroll record", f.in->position());
}

bool SpellObject::collect() {
  // Only a scroll of a spell of the table teaches anything; the bare base
  // class is nothing to take.
  if (!get_spell_info(getClassId())) return false;
  gameobj::add_spell_to_grid(getClassId(), count);
  play_sound_event(SND_pick_up_spell, pos, v_zero());
  gameobj::start_spell_pick_up_anim(getClassId(), v_add(pos, v_make(0, HOVER, 0, 0)));
  send_world_event("spell_picked", this);
  return true;
}

void SpellObject::sparkle() { gameobj::spawn_spellobj_fx(v_add(pos, v_make(0, HOVER, 0, 0)), getClassId()); }

namespace gameobj {

// A resource by name lying at a place on the land; null for a name not in the table.
GlobResObject* place_glob_res(const char* name, vec4f at, int amount) {
  int res = get_glob_res_id(name);
  if (res < 0 || amount < 1) return nullptr;
  vec4f p = v_make(v_x(at), get_land_height(v_x(at), v_z(at)), v_z(at), 1);
  GlobResObject* o = static_cast<GlobResObject*>(spawn_world_object(CLS_GlobResObject, p));
  if (o) o->res = res, o->amount = amount;
  return o;
}

// A scroll of a spell (class id of the spell table) at a place on the land.
SpellObject* place_spell_scroll(int spell_class_id, vec4f at, int count) {
  if (!get_spell_info(spell_class_id) || count < 1) return nullptr;
  vec4f p = v_make(v_x(at), get_land_height(v_x(at), v_z(at)), v_z(at), 1);
  SpellObject* o = static_cast<SpellObject*>(spawn_world_object(spell_class_id, p));
  if (o) o->count = count;
  return o;
}

}  // namespace gameobj
