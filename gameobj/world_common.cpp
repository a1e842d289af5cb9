// What every object of the living world shares: positions on the wrapping
// map and proximity bins, the land and fluids under an object, harm by area,
// the saved record of each object, and the world step that runs them all.
#include <cmath>
#include <cstring>
#include "module.h"
#include "fx/trailFx.h"
#include "lib/check.h"
#include "script/streams.h"
#include "sound/sound.h"
#include "world/heightmap.h"
#include "world/worldGen.h"
#include "world/worldScript.h"

using gameobj::ConcreteClass;
using gameobj::class_info;
using gameobj::create_object;
using gameobj::surface_height;


static unsigned play_at(int sound, vec4f pos) { return ::play_sound_event(sound, pos, v_zero()); }

// ---- the wrapping map

static float wrap_coord(float v) { return v - 256.0f * floorf(v * (1.0f / 256.0f)); }
static float wrap_delta(float d) { return d - 256.0f * floorf(d * (1.0f / 256.0f) + 0.5f); }

vec4f gameobj::wrapped_delta(vec4f a, vec4f b) {
  return v_make(wrap_delta(v_x(b) - v_x(a)), v_y(b) - v_y(a), wrap_delta(v_z(b) - v_z(a)), 0.0f);
}

float gameobj::wrapped_dist_xz(vec4f a, vec4f b) {
  vec4f d = wrapped_delta(a, b);
  return sqrtf(v_x(d) * v_x(d) + v_z(d) * v_z(d));
}

static int cell_of(vec4f p) { return hmap_index(floor_coord(v_x(p) + 0.5f), floor_coord(v_z(p) + 0.5f)); }
// Fluid at the object's cell: positive water depth, negative lava depth.
static float fluid_at(vec4f p) { return HeightmapData::water[cell_of(p)].amount; }
static float land_at(vec4f p) { return gameobj::get_land_height(v_x(p), v_z(p)); }

// ---- class relations

static int parent_class[NUM_CLASS_IDS];
static bool parents_known = false;

static void learn_parents() {
  const char* bases[NUM_CLASS_IDS] = {nullptr,
#define GAMEOBJ_BASE_NAME(name, base, how) #base,
                                      GAMEOBJ_CLASSES(GAMEOBJ_BASE_NAME)
#undef GAMEOBJ_BASE_NAME
  };
  for (int i = 1; i < NUM_CLASS_IDS; i++) parent_class[i] = gameobj::gameobj_id_by_name(bases[i]);
  parents_known = true;
}

bool gameobj::is_class_kind_of(int id, int class_id) {
  if (!parents_known) learn_parents();
  for (; id > CLS_NONE && id < NUM_CLASS_IDS; id = parent_class[id])
    if (id == class_id) return true;
  return false;
}

bool gameobj::is_kind_of(BaseObject* o, int class_id) { return o && is_class_kind_of(o->getClassId(), class_id); }

// Which classes are world objects: a probe of each concrete class.
template <class T>
constexpr bool world_class() {
  return std::is_base_of_v<WorldObj, typename ConcreteClass<T>::type>;
}
static const bool world_classes[NUM_CLASS_IDS] = {false,
#define GAMEOBJ_IS_WORLD(name, base, how) world_class<name>(),
                                                  GAMEOBJ_CLASSES(GAMEOBJ_IS_WORLD)
#undef GAMEOBJ_IS_WORLD
};

bool gameobj::is_world_obj_class(int class_id) {
  return class_id > CLS_NONE && class_id < NUM_CLASS_IDS && world_classes[class_id];
}

static WorldObj* as_world(BaseObject* o) {
  return o && is_world_obj_class(o->getClassId()) ? static_cast<WorldObj*>(o) : nullptr;
}

// ---- objects

void WorldObj::moveTo(vec4f p) {
  pos = v_make(wrap_coord(v_x(p)), v_y(p), wrap_coord(v_z(p)), 1.0f);
  float r = radius(), x = v_x(pos), z = v_z(pos);
  update_proximity(this, ProximityRect{x - r, z - r, x + r, z + r});
}

float WorldObj::rnd() {
  rng = rng * 1664525u + 1013904223u;
  return (float)(rng >> 8) * (1.0f / 16777216.0f);
}

void WorldObj::push(HSQUIRRELVM vm) { push_object(this, vm); }

// Keeps a standing object on the land: it rides up with rising land and
// falls (with gravity) when the land under it drops away.
static void follow_land(WorldObj* o, float dt) {
  float land = land_at(o->pos), y = v_y(o->pos);
  if (y > land + 0.001f) {
    o->fall_speed += 20.0f * dt;
    y -= o->fall_speed * dt;
    if (y <= land) y = land, o->fall_speed = 0;
  } else {
    y = land;
    o->fall_speed = 0;
  }
  o->pos = v_make(v_x(o->pos), y, v_z(o->pos), 1.0f);
}

// Every live world object within radius of pos, found through the bins.
template <class Fn>
static void for_each_near(vec4f pos, float radius, Fn fn) {
  ProximityQuery q;
  float x = v_x(pos), z = v_z(pos);
  q.proximityQuery(ProximityRect{x - radius, z - radius, x + radius, z + radius}, false);
  // Collected first: what fn does may move objects between bins.
  DynArray<WorldObj*> found;
  for (int b : q.bins)
    for (GameObj* g : proximity[b]) {
      WorldObj* o = as_world(g);
      if (o && o->state == OBJ_ALIVE && wrapped_dist_xz(pos, o->pos) <= radius + o->radius()) found.push_back(o);
    }
  for (WorldObj* o : found)
    if (o->state == OBJ_ALIVE) fn(o);
}

void gameobj::harm_around(vec4f pos, float radius, float damage, HarmKind kind) {
  for_each_near(pos, radius, [&](WorldObj* o) {
    float d = wrapped_dist_xz(pos, o->pos);
    float falloff = d < radius ? 1.0f - 0.5f * d / radius : 0.5f;
    o->harm(damage * falloff, kind);
  });
}

void gameobj::burn_around(vec4f pos, float radius, float damage) { harm_around(pos, radius, damage, HARM_FIRE); }

BaseMonster* gameobj::nearest_monster(vec4f pos, float radius) {
  BaseMonster* best = nullptr;
  float best_d = 1e30f;
  for_each_near(pos, radius, [&](WorldObj* o) {
    if (!is_kind_of(o, CLS_BaseMonster)) return;
    BaseMonster* m = static_cast<BaseMonster*>(o);
    float d = wrapped_dist_xz(pos, o->pos);
    if (m->health > 0 && d < best_d) best = m, best_d = d;
  });
  return best;
}

WorldObj* gameobj::spawn_world_object(int class_id, vec4f pos) {
  if (!is_world_obj_class(class_id)) return nullptr;
  WorldObj* o = static_cast<WorldObj*>(create_object(class_id));
  if (!o) return nullptr;
  o->rng = (uint32_t)o->ser_id * 2654435761u + 12345u;
  o->moveTo(pos);
  return o;
}

// ---- trees

// A tree burns this long, then stands charred until it sprouts again.
static const float TREE_BURN_SECONDS = 8.0f;
static const float TREE_REGROW_MIN = 45.0f, TREE_REGROW_MAX = 90.0f;
// From a sapling to a grown tree.
static const float TREE_GROW_SECONDS = 120.0f;
// Standing in water deeper than this for DROWN_SECONDS kills a tree (it dies
// standing: a dead tree, which never regrows).
static const float TREE_DROWN_DEPTH = 1.2f, TREE_DROWN_SECONDS = 30.0f;

void TreeObject::ignite() {
  if (charred || burn_time > 0 || (kind == TREE_DEAD && growth < 0.2f)) return;
  burn_time = 0.001f;
  BurnEffect* fx = static_cast<BurnEffect*>(spawn_world_object(CLS_BurnEffect, pos));
  if (fx) {
    fx->target = this;
    fx->spread_time = 1.0f + rnd();
  }
  send_world_event("tree_burning", this);
}

void TreeObject::eaten() {
  if (charred) return;
  burn_time = 0;
  charred = 1;
  regrow_time = TREE_REGROW_MIN + rnd() * (TREE_REGROW_MAX - TREE_REGROW_MIN);
}

void TreeObject::harm(float amount, HarmKind how) {
  if (how == HARM_FIRE || how == HARM_LAVA || how == HARM_LIGHTNING) ignite();
}

void TreeObject::step(float dt) {
  follow_land(this, dt);
  float fluid = fluid_at(pos);
  if (fluid < -0.05f) ignite();  // lava sets it alight; it burns where it stands
  if (burn_time > 0) {
    burn_time += dt;
    if (burn_time >= TREE_BURN_SECONDS) {
      burn_time = 0;
      charred = 1;
      regrow_time = TREE_REGROW_MIN + rnd() * (TREE_REGROW_MAX - TREE_REGROW_MIN);
    }
    return;
  }
  if (charred) {
    // Sprouts again only on dry land.
    if (fluid != 0) return;
    regrow_time -= dt;
    if (regrow_time <= 0) {
      regrow_time = 0;
      charred = 0;
      growth = 0.05f;
      if (kind == TREE_DEAD) kind = TREE_BROADLEAF;
      play_at(SND_tree_regrows, pos);
      send_world_event("tree_regrown", this);
    }
    return;
  }
  if (fluid > TREE_DROWN_DEPTH) {
    drown_time += dt;
    if (drown_time >= TREE_DROWN_SECONDS && kind != TREE_DEAD) kind = TREE_DEAD;
  } else {
    drown_time = drown_time > dt ? drown_time - dt : 0;
  }
  if (kind != TREE_DEAD && growth < 1.0f) growth = fminf(1.0f, growth + dt / TREE_GROW_SECONDS);
}

void TreeObject::io(FieldIO& f) {
  f.f(kind);
  f.f(growth);
  f.f(burn_time);
  f.f(regrow_time);
  f.f(drown_time);
  f.f(yaw);
  f.f(scale);
  f.f(charred);
  if (f.reading() && (kind < 0 || kind >= NUM_TREE_KINDS)) kind = TREE_BROADLEAF;
}

// ---- fire

static void fire_particles(vec4f p, float height, uint32_t& rng, int count) {
  for (int i = 0; i < count; i++) {
    rng = rng * 1664525u + 1013904223u;
    float u = (float)(rng >> 8) * (1.0f / 16777216.0f);
    ParticleParams pp = {};
    pp.pos = v_add(p, v_make((u - 0.5f) * 1.5f, height * (0.3f + 0.6f * u), (0.5f - u) * 1.2f, 0));
    pp.vel = v_make(0, 2.0f + 2.0f * u, 0, 0.5f);
    pp.acc = v_make(0, 1.0f, 0, 0);
    pp.life = 0.8f + 0.6f * u;
    pp.size = 0.8f + 0.8f * u;
    pp.color = 0xFFFF9A40;
    pp.map_u = 256.0f + 64.0f * (float)(i & 3);
    pp.map_v = 0;
    pp.map_size = 64;
    pp.roll = u * 6.28f;
    pp.roll_scale = 1.0f;
    // Faded in and out: a flame without a ramp pops in and out whole.
    pp.color_ramp = &blend_std_fade_anim;
    add_blend_particle(pp);
  }
}

void BurnEffect::step(float dt) {
  WorldObj* t = target.get();
  if (!t || t->state != OBJ_ALIVE) {
    destroy();
    return;
  }
  time += dt;
  moveTo(t->pos);
  if (channel == 0) channel = play_at(SND_burn_loop, pos);
  fire_particles(pos, 4.0f, rng, 1);
  // Fire spreads to what stands close by, now and then.
  spread_time -= dt;
  if (spread_time <= 0) {
    spread_time = 1.5f + rnd() * 2.0f;
    vec4f here = pos;
    for_each_near(here, 3.5f, [&](WorldObj* o) {
      if (o != t && o->getClassId() == CLS_TreeObject && rnd() < 0.35f) static_cast<TreeObject*>(o)->ignite();
      else if (o != t && is_kind_of(o, CLS_BaseMonster)) o->harm(5.0f, HARM_FIRE);
    });
  }
  TreeObject* tree = t->getClassId() == CLS_TreeObject ? static_cast<TreeObject*>(t) : nullptr;
  if ((tree && !tree->isBurning()) || time > 30.0f) destroy();
}

void BurnEffect::io(FieldIO& f) {
  f.link(target, 0);
  f.f(time);
  f.f(spread_time);
}

void BurnEffect::onDestroy() {
  if (channel) fade_out_and_stop_sound(channel, 300);
  channel = 0;
  remove_proximity_object(this);
}

// ---- stones and statues

void StaticWorldObj::step(float dt) {
  follow_land(this, dt);
  // Lava swallows it slowly; once sunk it is gone.
  if (fluid_at(pos) < -0.3f) {
    melt += dt * 0.05f;
    if (melt >= 1.0f) destroy();
  }
}

void StaticWorldObj::io(FieldIO& f) {
  f.f(yaw);
  f.f(scale);
  f.f(melt);
}

// ---- natural volcanoes

// Lava bombs an erupting volcano throws, on average.
static const float LAVA_BOMBS_PER_SECOND = 0.8f;

void NaturalVolcano::step(float dt) {
  follow_land(this, dt);
  if (erupt_time > 0) {
    erupt_time -= dt;
    // Lava wells up in the vent's cells.
    int cx = floor_coord(v_x(pos) + 0.5f), cz = floor_coord(v_z(pos) + 0.5f);
    for (int dz = -1; dz <= 1; dz++)
      for (int dx = -1; dx <= 1; dx++) {
        HeightmapData::Water& w = HeightmapData::water[hmap_index(cx + dx, cz + dz)];
        if (w.amount > 0) {
          // Water in the vent boils away into steam.
          gameobj::spawn_water_vapor_fx(cx + dx, cz + dz, v_y(pos) + w.amount, w.amount);
          w.amount = 0;
        }
        w.amount -= lava_rate * dt * (dx == 0 && dz == 0 ? 1.0f : 0.4f);
      }
    // A plume: some puffs a second over the vent, each faint, so that they
    // pile up into a column of haze rather than a ball hanging over the cone.
    if (rnd() < 0.2f) gameobj::spawn_volcano_smoke_fx(v_add(pos, v_make(0, 4, 0, 0)), 0.5f);
    fire_particles(pos, 3.0f, rng, 2);
    burn_around(pos, 6.0f, 20.0f * dt);
    // Now and then it throws a lava bomb onto its slopes.
    if (rnd() < LAVA_BOMBS_PER_SECOND * dt) {
      float a = rnd() * 6.2831853f, d = 6.0f + 12.0f * rnd();
      float x = v_x(pos) + cosf(a) * d, z = v_z(pos) + sinf(a) * d;
      vec4f to = v_make(x, gameobj::get_land_height(x, z), z, 1);
      launch_missile(CLS_LavaBomb, v_add(pos, v_make(0, 2.0f, 0, 0)), to, 12.0f, 8.0f + 8.0f * rnd());
    }
    if (erupt_time <= 0) {
      erupt_time = 0;
      rest_time = 90.0f + rnd() * 120.0f;
    }
    return;
  }
  rest_time -= dt;
  if (rnd() < 0.02f) gameobj::spawn_volcano_smoke_fx(v_add(pos, v_make(0, 1, 0, 0)), 0.3f);
  if (rest_time <= 0) {
    erupt_time = 8.0f + rnd() * 8.0f;
    play_at(SND_volcano_explosion, pos);
    play_at(SND_volcano_eruption, pos);
    send_world_event("volcano_erupts", this);
  }
}

void NaturalVolcano::io(FieldIO& f) {
  f.f(rest_time);
  f.f(erupt_time);
  f.f(lava_rate);
}

// ---- world portals

void WorldPortal::step(float dt) {
  follow_land(this, dt);
  spin += dt * (open ? 2.0f : 0.3f);
  if (!open) return;
  if (rnd() < 0.5f) {
    ParticleParams pp = {};
    float a = spin * 3.0f + rnd() * 6.28f;
    pp.pos = v_add(pos, v_make(cosf(a) * 2.5f, 3.0f + sinf(a) * 2.5f, 0, 0));
    pp.vel = v_make(0, 0.5f, 0, 0.2f);
    pp.life = 1.5f;
    pp.size = 0.6f;
    pp.color = 0xFF80C0FF;
    pp.map_u = 64;
    pp.map_v = 64;
    pp.map_size = 64;
    add_glow_particle(pp);
  }
  // The player flying through an open portal leaves the world.
  Player* p = local_player;
  if (p && wrapped_dist_xz(pos, p->pos) < 3.0f && fabsf(v_y(p->pos) - (v_y(pos) + 3.0f)) < 5.0f) {
    open = 0;
    play_sound_event(SND_use_portal);
    send_world_event("portal_used", this);
    gameobj::warp_to_universe();
  }
}

void WorldPortal::io(FieldIO& f) {
  f.f(open);
  f.f(spin);
}

// Opens the world's portal, making one at pos when the world has none.
WorldPortal* gameobj::open_world_portal(vec4f pos) {
  WorldPortal* portal = WorldPortal_list.empty() ? nullptr : WorldPortal_list[0];
  if (!portal) portal = static_cast<WorldPortal*>(spawn_world_object(CLS_WorldPortal, pos));
  if (portal && !portal->open) {
    portal->open = 1;
    play_at(SND_portal_appears, portal->pos);
    send_world_event("portal_opened", portal);
  }
  return portal;
}

// ---- saved records

void FieldIO::raw(void* p, int n) {
  if (out) {
    out->write(p, n);
    return;
  }
  if (n > left) throw InputStream::Exception("object record too short", in->position());
  in->read(p, n);
  left -= n;
}

namespace {
struct PendingWorldLink {
  WeakRefLink* ref;
  int ser_id;
  int kind;
};
DynArray<PendingWorldLink> pending_links;
}  // namespace

void FieldIO::link(WeakRefLink& r, int kind) {
  if (out) {
    int id = r.target ? r.target->ser_id : 0;
    out->writeValue(id);
    return;
  }
  int id = 0;
  f(id);
  weak_ref_detach(&r);
  if (id < 0) throw InputStream::Exception("invalid object link", in->position());
  if (id) pending_links.push_back({&r, id, kind});
}

void gameobj::save_world_obj(OutputStream& s, BaseObject* obj) {
  WorldObj* o = static_cast<WorldObj*>(obj);
  // The size first, patched once the fields are written.
  int at = s.position();
  s.writeValue((int)0);
  FieldIO f;
  f.out = &s;
  f.f(o->pos);
  f.f(o->fall_speed);
  f.f(o->rng);
  o->io(f);
  int end = s.position();
  int size = end - at - (int)sizeof(int);
  s.seekTo(at);
  s.writeValue(size);
  s.seekTo(end);
}

void gameobj::load_world_obj(InputStream& s, BaseObject* obj, int size) {
  WorldObj* o = static_cast<WorldObj*>(obj);
  FieldIO f;
  f.in = &s;
  f.left = size;
  vec4f p;
  f.f(p);
  f.f(o->fall_speed);
  f.f(o->rng);
  o->io(f);
  if (f.left != 0) throw InputStream::Exception("object record longer than its fields", s.position());
  if (!(fabsf(v_x(p)) < 1e6f && fabsf(v_y(p)) < 1e6f && fabsf(v_z(p)) < 1e6f))
    throw InputStream::Exception("object position out of range", s.position());
  o->moveTo(p);
}

void gameobj::forget_world_obj_links() { pending_links.clear(); }

void gameobj::resolve_world_obj_links(InputStream& s) {
  DynArray<PendingWorldLink> links = std::move(pending_links);
  pending_links.clear();
  for (const PendingWorldLink& l : links) {
    BaseObject* t = gameobj::get_gameobj_by_ser_id(l.ser_id);
    if (!t || (l.kind && !is_kind_of(t, l.kind)))
      throw InputStream::Exception("object link to a missing object or one of the wrong kind", s.position());
    weak_ref_attach(l.ref, t);
  }
}

// ---- the step

// Steps every live object of a list, including objects made during the step.
template <class T>
static void step_list(DynArray<T*>& list, float dt) {
  for (int i = 0; i < list.count(); i++) {
    T* o = list[i];
    if (o->state != OBJ_ALIVE) continue;
    // An object made without a place (by class id alone) joins its bin here.
    if (o->proximity_bin < 0) o->moveTo(o->pos);
    o->step(dt);
  }
}

void gameobj::update_world_objects(float dt) {
  begin_house_step();
  step_list(TreeObject_list, dt);
  step_list(BurnEffect_list, dt);
  step_list(Stone1StaticObject_list, dt);
  step_list(Menhir1StaticObject_list, dt);
  step_list(Menhir2StaticObject_list, dt);
  step_list(HumanoidStaticObject_list, dt);
  step_list(StoneCup1Object_list, dt);
  step_list(NaturalVolcano_list, dt);
  step_list(ManaBall_list, dt);
  step_list(ManaGatherer_list, dt);
  step_list(Sensor_list, dt);
  step_list(LandMonster_list, dt);
  step_list(WyvernMonster_list, dt);
  step_list(BirdMonster_list, dt);
  step_list(Tentacle_list, dt);
  step_list(GuardTower_list, dt);
  step_list(GuardTowerMissile_list, dt);
  step_list(WorldPortal_list, dt);
  step_list(GlobResObject_list, dt);
  // Every spell scroll sits in this list as well as in its spell's own.
  step_list(SpellObject_list, dt);
  house_fire_fx();
  // Moving objects change bins; a destroyed one leaves its bin at once so
  // queries of the same step no longer find it.
  for (BaseObject* o : deleted_gameobjs)
    if (WorldObj* w = as_world(o)) remove_proximity_object(w);
  // The gameplay mode's world rules take their step with the objects.
  ::update_world_script(dt);
}

