// The living world's objects: trees, stones and statues, natural volcanoes,
// mana wells and their gatherers, monsters and their nests, guard towers and
// world portals. Each is a WorldObj: a GameObj with a position that sits in
// its proximity bin, steps once per world step, follows the land under it
// and describes its saved fields once (io) for both saving and loading.
//
// Included only by classes.h (include that), in the middle: after the class
// ids, before the table's default classes, some of which derive from a base
// class defined here (BaseMonster).
#pragma once
#include <cstdint>
#include "lib/vecmath.h"
#include "objects/proximity.h"

class InputStream;
class OutputStream;

// Reads or writes the fields of one object's saved record. Reading checks
// every field against the bytes left in the record; links to other objects
// travel as serial ids and are resolved once every object exists.
struct FieldIO {
  OutputStream* out = nullptr;
  InputStream* in = nullptr;
  int left = 0;  // bytes of the record not read yet

  bool reading() const { return in != nullptr; }
  void raw(void* p, int n);
  template <class T>
  void f(T& v) {
    raw(&v, (int)sizeof(T));
  }
  // A weak link; `kind` is the class id whose objects (or objects of a class
  // derived from it) it may point at.
  void link(WeakRefLink& r, int kind);
};

// What hurts an object.
enum HarmKind { HARM_FIRE, HARM_WATER, HARM_LAVA, HARM_LIGHTNING, HARM_BITE, HARM_MISSILE };

class WorldObj : public GameObj {
 public:
  GAMEOBJ_TEST_REPLY
  vec4f pos = v_make(0, 0, 0, 1);
  float fall_speed = 0;  // downwards, while the land under it drops away faster than it settles
  uint32_t rng = 1;      // the object's own random state, so steps do not depend on each other

  // One world step.
  virtual void step(float dt) {}
  // The saved fields (after the common ones: position, fall speed, random state).
  virtual void io(FieldIO& f) {}
  // Half the extent on the ground, for its proximity bin.
  virtual float radius() { return 1.0f; }
  // Damage of a kind; the base ignores it.
  virtual void harm(float amount, HarmKind kind) {}
  // Whether monsters may eat or attack it.
  virtual bool isPrey() { return false; }

  void push(HSQUIRRELVM vm) override;

  // Puts the object at p (x and z wrapped into 0 ... 256) and into its bin.
  void moveTo(vec4f p);
  // A draw of 0 ... 1 from the object's own random state.
  float rnd();
};

// ---- trees, stones and statues

enum TreeKind { TREE_BROADLEAF, TREE_FIR, TREE_PALM, TREE_DEAD, NUM_TREE_KINDS };

class TreeObject final : public WorldObj {
 public:
  int kind = TREE_BROADLEAF;
  float growth = 1.0f;     // 0.05 (a sapling) ... 1 (grown)
  float burn_time = 0;     // seconds burning; 0 when not burning
  float regrow_time = 0;   // seconds until a charred tree sprouts again; 0 when not charred
  float drown_time = 0;    // seconds standing in deep water
  float yaw = 0, scale = 1;
  int charred = 0;

  const char* getClassName() override { return "TreeObject"; }
  int getClassId() override { return CLS_TreeObject; }
  void step(float dt) override;
  void io(FieldIO& f) override;
  float radius() override { return 1.0f; }
  void harm(float amount, HarmKind kind) override;
  bool isPrey() override { return !charred && burn_time <= 0 && growth > 0.3f; }

  bool isBurning() const { return burn_time > 0; }
  // Sets the tree on fire (a charred or burning one does not catch again).
  void ignite();
  // Eaten down to a sapling's stump: it grows again from nothing.
  void eaten();
};

class BurnEffect final : public WorldObj {
 public:
  WeakRef<WorldObj> target;  // the burning object
  float time = 0;
  float spread_time = 0;     // until the next try to set neighbours on fire
  unsigned channel = 0;      // the fire's sound, not saved

  const char* getClassName() override { return "BurnEffect"; }
  int getClassId() override { return CLS_BurnEffect; }
  void step(float dt) override;
  void io(FieldIO& f) override;
  void onDestroy() override;
};

// Stones, menhirs, statues and stone cups: they stand, follow the land and
// sink out of sight in lava.
class StaticWorldObj : public WorldObj {
 public:
  float yaw = 0, scale = 1;
  float melt = 0;  // 0 ... 1, sunk into lava

  void step(float dt) override;
  void io(FieldIO& f) override;
  float radius() override { return 1.5f * scale; }
};

#define GAMEOBJ_STATIC_CLASS(name)                                \
  class name final : public StaticWorldObj {                      \
   public:                                                        \
    const char* getClassName() override { return #name; }         \
    int getClassId() override { return CLS_##name; }              \
  };
GAMEOBJ_STATIC_CLASS(Stone1StaticObject)
GAMEOBJ_STATIC_CLASS(Menhir1StaticObject)
GAMEOBJ_STATIC_CLASS(Menhir2StaticObject)
GAMEOBJ_STATIC_CLASS(HumanoidStaticObject)
GAMEOBJ_STATIC_CLASS(StoneCup1Object)
#undef GAMEOBJ_STATIC_CLASS

// A volcano of the land: quiet for a while, then it erupts, pouring lava
// into its crater and throwing smoke, then rests again.
class NaturalVolcano final : public WorldObj {
 public:
  float rest_time = 60;   // seconds until the next eruption
  float erupt_time = 0;   // seconds of eruption left
  float lava_rate = 1.2f; // lava depth poured per second at the vent

  const char* getClassName() override { return "NaturalVolcano"; }
  int getClassId() override { return CLS_NaturalVolcano; }
  void step(float dt) override;
  void io(FieldIO& f) override;
  float radius() override { return 4.0f; }
};

// ---- mana

class ManaGatherer;

class ManaBall final : public WorldObj {
 public:
  float income = 1.0f;           // mana per second it gives the god who claimed it
  float phase = 0;               // of its floating
  float resummon_time = 0;       // until a lost gatherer is replaced
  // Claimed by the god. The game has one god, whose Player object is made
  // anew on every visit of a world, so the claim is not a link to one.
  int claimed = 0;
  WeakRef<ManaGatherer> gatherer;

  const char* getClassName() override { return "ManaBall"; }
  int getClassId() override { return CLS_ManaBall; }
  void step(float dt) override;
  void io(FieldIO& f) override;
  float radius() override { return 1.5f; }
  bool isClaimed() const { return claimed != 0; }
};

enum GathererState { GATHER_TO_CASTLE, GATHER_TO_WELL };

class ManaGatherer final : public WorldObj {
 public:
  WeakRef<ManaBall> well;
  float health = 40;
  int task = GATHER_TO_CASTLE;
  float carried = 0;  // mana carried to the castle
  float heading = 0;  // yaw
  float walk = 0;     // walk cycle

  const char* getClassName() override { return "ManaGatherer"; }
  int getClassId() override { return CLS_ManaGatherer; }
  void step(float dt) override;
  void io(FieldIO& f) override;
  void harm(float amount, HarmKind kind) override;
  bool isPrey() override { return true; }
  void onDestroy() override;
};

// ---- monsters

enum MonsterMood { MOOD_WANDER, MOOD_SEEK, MOOD_ATTACK, MOOD_FLEE };

class BaseMonster : public WorldObj {
 public:
  float health = 100, max_health = 100;
  int mood = MOOD_WANDER;
  float heading = 0;         // yaw
  float attack_wait = 0;     // until the next bite
  float think_wait = 0;      // until the next look around
  float hurt_time = 0;       // recently hurt (a flash, and a reason to flee)
  vec4f goal = v_make(0, 0, 0, 1);
  WeakRef<WorldObj> prey;

  void io(FieldIO& f) override;
  void harm(float amount, HarmKind kind) override;
  // Dies with its sound and effect; tells the world script.
  void die();
};

enum { CATERPILLAR_SEGMENTS = 6 };

class LandMonster final : public BaseMonster {
 public:
  vec4f segment[CATERPILLAR_SEGMENTS];  // body from the head back, each a step behind
  float drown = 0;                      // seconds with its head under water

  LandMonster();
  const char* getClassName() override { return "LandMonster"; }
  int getClassId() override { return CLS_LandMonster; }
  void step(float dt) override;
  void io(FieldIO& f) override;
  float radius() override { return 2.0f; }
};

class WyvernMonster final : public BaseMonster {
 public:
  vec4f velocity = v_zero();
  float wing = 0;  // wing beat phase

  WyvernMonster() { health = max_health = 60; }
  const char* getClassName() override { return "WyvernMonster"; }
  int getClassId() override { return CLS_WyvernMonster; }
  void step(float dt) override;
  void io(FieldIO& f) override;
  float radius() override { return 2.5f; }
};

class BirdMonster final : public BaseMonster {
 public:
  vec4f velocity = v_zero();
  vec4f home = v_make(0, 0, 0, 1);  // the flock's roost it circles

  BirdMonster() { health = max_health = 10; }
  const char* getClassName() override { return "BirdMonster"; }
  int getClassId() override { return CLS_BirdMonster; }
  void step(float dt) override;
  void io(FieldIO& f) override;
};

class Tentacle final : public BaseMonster {
 public:
  float rise = 0;  // 0 hidden under water ... 1 fully risen
  float sway = 0;

  Tentacle() { health = max_health = 80; }
  const char* getClassName() override { return "Tentacle"; }
  int getClassId() override { return CLS_Tentacle; }
  void step(float dt) override;
  void io(FieldIO& f) override;
};

// A place that watches an area for the world script; a monster nest is one.
class Sensor : public WorldObj {
 public:
  float range = 10;
  int inside = 0;  // the player was inside at the last step

  const char* getClassName() override { return "Sensor"; }
  int getClassId() override { return CLS_Sensor; }
  void step(float dt) override;
  void io(FieldIO& f) override;
};

enum NestBrood { BROOD_CATERPILLARS, BROOD_WYVERNS, BROOD_BIRDS };

class MonsterNest final : public Sensor {
 public:
  int brood = BROOD_CATERPILLARS;
  int max_alive = 3;  // at most MAX_BROOD
  float spawn_wait = 20;
  float health = 150;
  enum { MAX_BROOD = 4 };
  WeakRef<BaseMonster> child[MAX_BROOD];  // the monsters it hatched that live

  const char* getClassName() override { return "MonsterNest"; }
  int getClassId() override { return CLS_MonsterNest; }
  void step(float dt) override;
  void io(FieldIO& f) override;
  void harm(float amount, HarmKind kind) override;
  float radius() override { return 2.5f; }
};

// ---- villages

// A building of the terrain: a block of house cells (the GT_HOUSE ground
// that the generation's tile strings leave), drawn by the terrain through
// render_building. The object keeps the block's place and what happens to
// it. The host keeps no list of buildings, so they live in the sensors'
// list, as the nests do: a building is a place the world watches.
class BuildingObject : public Sensor {
 public:
  int cell_x = 0, cell_z = 0;  // the block's lowest cell (0 ... 255)
  int size_x = 1, size_z = 1;  // its extent in cells (1 ... MAX_SIZE)
  enum { MAX_SIZE = 24 };

  const char* getClassName() override { return "BuildingObject"; }
  int getClassId() override { return CLS_BuildingObject; }
  void step(float dt) override {}
  void io(FieldIO& f) override;
  float radius() override { return 0.5f * (float)(size_x > size_z ? size_x : size_z) + 0.5f; }
  // Whether the cell (x, z), wrapped, lies in the block.
  bool covers(int x, int z) const;
};

// A village house: lava or fire sets it burning until it collapses into
// ash; deep water standing over it long enough washes it away. Either way
// its cells turn back into bare ground and the world script hears of it.
class HouseObject final : public BuildingObject {
 public:
  float burn_time = 0;   // seconds burning; 0 when not burning
  float flood_time = 0;  // seconds under deep water

  const char* getClassName() override { return "HouseObject"; }
  int getClassId() override { return CLS_HouseObject; }
  void step(float dt) override;
  void io(FieldIO& f) override;
  void harm(float amount, HarmKind kind) override;
  bool isBurning() const { return burn_time > 0; }
  void ignite();
  // Turns the house's cells into ground and removes it; `burnt` leaves ash.
  void collapse(bool burnt);
};

// ---- things to pick up

// Something lying (hovering) in the world that the god takes by flying
// through it: it flies to the player and is counted when it is taken, so a
// world saved while it flies never counts it twice.
class PickupObj : public WorldObj {
 public:
  float phase = 0;  // bobbing and turning
  float taken = 0;  // seconds since the god took it; 0 while it lies

  void step(float dt) override;
  void io(FieldIO& f) override;
  float radius() override { return 1.0f; }
  // Counts it for the god; false when it cannot be counted now (it stays).
  virtual bool collect() = 0;
  // Its sparkle, now and then while it lies.
  virtual void sparkle() = 0;
};

// A resource of the global resource table (crystal shard, magic vortex,
// firebloom, fallen star, rare seed), kept across worlds in the universe.
class GlobResObject final : public PickupObj {
 public:
  int res = 0;     // index of glob_res_info
  int amount = 1;  // added when taken

  const char* getClassName() override { return "GlobResObject"; }
  int getClassId() override { return CLS_GlobResObject; }
  void io(FieldIO& f) override;
  bool collect() override;
  void sparkle() override;
};

// A spell scroll: an object of a spell's class (a FireballSpell lying in the
// world teaches the fireball); taken, it adds `count` casts of its spell to
// the spell grid. Every spell class derives from it.
class SpellObject : public PickupObj {
 public:
  int count = 1;

  const char* getClassName() override { return "SpellObject"; }
  int getClassId() override { return CLS_SpellObject; }
  void io(FieldIO& f) override;
  bool collect() override;
  void sparkle() override;
};

// ---- towers, portals

class GuardTower final : public WorldObj {
 public:
  float reload = 0;  // until the next shot
  float range = 30;
  float health = 200;
  WeakRef<Player> owner;

  const char* getClassName() override { return "GuardTower"; }
  int getClassId() override { return CLS_GuardTower; }
  void step(float dt) override;
  void io(FieldIO& f) override;
  void harm(float amount, HarmKind kind) override;
  float radius() override { return 2.0f; }
};

class GuardTowerMissile final : public WorldObj {
 public:
  vec4f velocity = v_zero();
  float life = 4;
  WeakRef<WorldObj> target;
  int trail = -1;  // not saved

  const char* getClassName() override { return "GuardTowerMissile"; }
  int getClassId() override { return CLS_GuardTowerMissile; }
  void step(float dt) override;
  void io(FieldIO& f) override;
  void onDestroy() override;
  float radius() override { return 0.5f; }
};

class WorldPortal final : public WorldObj {
 public:
  int open = 0;
  float spin = 0;

  const char* getClassName() override { return "WorldPortal"; }
  int getClassId() override { return CLS_WorldPortal; }
  void step(float dt) override;
  void io(FieldIO& f) override;
  float radius() override { return 3.0f; }
};

// A vector times a number.
inline vec4f v_scale(vec4f a, float k) { return v_mul(a, v_splat(k)); }

// Sound events of the living world (indices of the sound event table).
enum {
  SND_use_portal = 0,
  SND_portal_appears = 2,
  SND_trigger_activated = 4,
  SND_player_hit = 5,
  SND_gatherer_summon = 16,
  SND_gatherer_death = 17,
  SND_generic_missile = 19,
  SND_fireball_hit = 22,
  SND_burn_loop = 31,
  SND_tree_regrows = 32,
  SND_mana_idle = 34,
  SND_claim_mana = 35,
  SND_wyvern_spawn = 36,
  SND_wyvern_attack = 38,
  SND_wyvern_hit = 39,
  SND_caterpillar_spawn = 40,
  SND_caterpillar_attack = 42,
  SND_caterpillar_hit = 43,
  SND_bird_hit = 45,
  SND_volcano_explosion = 46,
  SND_volcano_eruption = 47,
};

// ---- the world's interface for the rest of the module (spells included)

namespace gameobj {


// Claims a mana well for a player (the Claim mana spell's missile): the well
// becomes the god's, a gatherer is summoned and the income grows; a null
// player gives the well up.
void claim_mana_ball(BaseObject* ball, Player* by);
// Mana per second the local player's wells give (with the cheat's extra).
float owned_mana_income();
// Fire at a point: trees within radius catch fire, everything else there
// is hurt by fire (damage falls off towards the edge).
void burn_around(vec4f pos, float radius, float damage);
// Harm of a kind to every world object within radius.
void harm_around(vec4f pos, float radius, float damage, HarmKind kind);
// The monster nearest to pos within radius, or null.
BaseMonster* nearest_monster(vec4f pos, float radius);
// New objects of the living world at a position on the land.
WorldObj* spawn_world_object(int class_id, vec4f pos);
// Scatters the objects of a freshly generated world of a type (see
// world_place.cpp) from the game random state.
void populate_world(const char* world_type);
// A monster of class class_id (a BaseMonster class) at a place on the land
// (wyverns and birds in the air above it); null for another class.
BaseMonster* spawn_monster(int class_id, vec4f at);
// A guard tower for a player (the Guard tower spell builds them).
GuardTower* build_guard_tower(vec4f pos, Player* owner);
// Opens the world's portal, making one at pos when the world has none.
WorldPortal* open_world_portal(vec4f pos);
// The mana cheat on or off (the sandbox turns it on for plenty of mana).
void set_mana_cheat(bool on);
// Queues the instance records of the world objects near the camera, for a
// drawing pass (world_render.cpp).
void queue_world_instances(bool shadow);
// Forgets the renderers of meshes looked up by name (their meshes were closed).
void forget_world_renderers();
// One step of every world object (update_gameobj calls it).
void update_world_objects(float dt);

// Gives every block of house cells without a house its HouseObject (houses.cpp).
void find_village_houses();
// The houses' part of a world step: the list of burning houses is rebuilt
// by their steps, then their flames are spawned.
void begin_house_step();
void house_fire_fx();
// Darkening 0 ... 1 of a house cell's tiles by fire (render_building).
float house_char_at(int x, int z);
// Queues the house tiles a shadow pass draws (the terrain queues only the
// scene pass's); camera is the camera's position.
void queue_house_shadow_tiles(vec4f camera);
// Queues a house cell's tile for the scene pass (near or far mesh by its
// distance from the camera) or a shadow pass (inst_draw.cpp).
void queue_house_tile(uint32_t cell_info, int x, int z, bool shadow);
// Pickups lying at a place on the land (pickups.cpp): a resource by name,
// a scroll of a spell of the spell table; null for a name or class not in
// its table.
GlobResObject* place_glob_res(const char* name, vec4f at, int amount);
SpellObject* place_spell_scroll(int spell_class_id, vec4f at, int count);
// Damage to the castle (monsters); at no health it falls. Negative amounts
// mend it up to its full health.
void harm_castle(CastleObject* c, float amount);
// The developer mode's view of the proximity bins on or off (dev_tools.cpp).
void toggle_object_bins_view();
// A natural spring (a water source of the land) at a place.
WaterSource* add_spring(vec4f at);

// A world object's saved record (saving.cpp calls these for WorldObj classes).
bool is_world_obj_class(int class_id);
void save_world_obj(OutputStream& s, BaseObject* o);
// Reads a record of `size` bytes; links are resolved by resolve_world_obj_links.
void load_world_obj(InputStream& s, BaseObject* o, int size);
void resolve_world_obj_links(InputStream& s);
// Drops the links of a load that failed.
void forget_world_obj_links();

// Whether o's class is class_id or derived from it.
bool is_kind_of(BaseObject* o, int class_id);
// Whether the class `id` is class_id or derived from it.
bool is_class_kind_of(int id, int class_id);
// Pushes an object's script instance (made on first push).
void push_object(BaseObject* o, HSQUIRRELVM vm);
// Sends the world script an event table { type = type, obj = o } (o may be null).
void send_world_event(const char* type, BaseObject* o);

// Wrapped difference b - a on the map (x and z within -128 ... 128).
vec4f wrapped_delta(vec4f a, vec4f b);
float wrapped_dist_xz(vec4f a, vec4f b);

}  // namespace gameobj

// The world's own names, usable outside the namespace by the classes'
// definitions (the operations of the host's table stay qualified).
using gameobj::build_guard_tower;
using gameobj::burn_around;
using gameobj::claim_mana_ball;
using gameobj::forget_world_obj_links;
using gameobj::forget_world_renderers;
using gameobj::harm_around;
using gameobj::harm_castle;
using gameobj::begin_house_step;
using gameobj::house_fire_fx;
using gameobj::is_kind_of;
using gameobj::is_class_kind_of;
using gameobj::is_world_obj_class;
using gameobj::load_world_obj;
using gameobj::nearest_monster;
using gameobj::open_world_portal;
using gameobj::owned_mana_income;
using gameobj::populate_world;
using gameobj::push_object;
using gameobj::queue_world_instances;
using gameobj::resolve_world_obj_links;
using gameobj::save_world_obj;
using gameobj::send_world_event;
using gameobj::set_mana_cheat;
using gameobj::spawn_monster;
using gameobj::spawn_world_object;
using gameobj::update_world_objects;
using gameobj::wrapped_delta;
using gameobj::wrapped_dist_xz;
