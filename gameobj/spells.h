// The player, the spells and their missiles, and the fluid sources and
// storms the spells leave in the world. Included by classes.h (after the
// class ids and the spell base), so these classes can serve as the bases of
// the table's generated classes.
//
// Every spell is one row of spell_defs: its mana cost, its cool-down and the
// missile that carries it to the point under the cursor. The missile's
// impact changes the world through the host's brushes, generators and fluid
// grid (the operations create_hill, carve_crack, add_water_globe ... of
// module.h); spells without a missile act at once.
#pragma once
#include "lib/vecmath.h"
#include "objects/base_object.h"
#include "objects/player.h"
#include "objects/proximity.h"
#include "objects/spells.h"

class OutputStream;
class InputStream;

// ---- the spell table

// How a spell reaches its target.
enum SpellDelivery {
  SPELL_MISSILE,  // a missile flies from the player to the target and acts on impact
  SPELL_FALLING,  // a missile falls from the sky above the target
  SPELL_INSTANT,  // acts at once at the target
};

struct SpellDef {
  int class_id;       // the spell's class (the host's spell table)
  float cost;         // mana
  float cooldown;     // seconds before the same spell can be cast again
  SpellDelivery delivery;
  int missile_class;  // class of the missile (0 for instant spells)
  float missile_speed;  // units per second
  int cast_sound;     // sound event played at the player when cast
};

// Rows in the order of the host's spell table (spell_info).
extern const SpellDef spell_defs[NUM_SPELLS];
// The row of a spell class, or null.
const SpellDef* spell_def(int spell_class_id);
// Row index 0-15 of a spell class in both tables, or -1.
int spell_row(int spell_class_id);

// The sound events the spells play (indices of the host's event table).
enum SpellSoundEvent {
  SFX_use_portal = 0,
  SFX_player_hit = 5,
  SFX_spell_discharge = 10,
  SFX_generic_cast = 18,
  SFX_generic_missile = 19,
  SFX_fireball_cast = 20,
  SFX_fireball_missile = 21,
  SFX_fireball_hit = 22,
  SFX_fireball_hit_water = 23,
  SFX_meteor_cast = 24,
  SFX_meteor_missile = 25,
  SFX_meteor_hit = 26,
  SFX_lightning_cast = 27,
  SFX_thstorm_cast = 28,
  SFX_thstorm_missile = 29,
  SFX_thstorm_lightning = 30,
  SFX_claim_mana = 35,
  SFX_volcano_explosion = 46,
  SFX_volcano_eruption = 47,
};

// ---- mana and health

constexpr float PLAYER_MAX_HEALTH = 100.0f;
constexpr float PLAYER_MAX_MANA = 250.0f;
constexpr float PLAYER_START_MANA = 120.0f;
// Mana per second every god has; the claimed wells add get_owned_mana().
constexpr float BASE_MANA_INCOME = 2.0f;
// The player's whole income per second.
float player_mana_income();

// The spells the player holds, in the order found, each with a count.
struct SpellGrid {
  int count = 0;
  int class_id[NUM_SPELLS] = {};
  int amount[NUM_SPELLS] = {};
};

// ---- the player

constexpr int PLAYER_SEGMENTS = 12;      // body segments behind the head
constexpr float PLAYER_SEGMENT_GAP = 0.6f;

// Why a cast was refused (the last one is kept for the interface and tests).
enum CastResult {
  CAST_OK,
  CAST_NO_SPELL,      // nothing in that hand, or the player does not hold the spell
  CAST_COOLING_DOWN,
  CAST_NO_MANA,
  CAST_NO_TARGET,     // the cursor points at no land, or the spell needs another target
  CAST_NOT_ALLOWED,   // a second castle, a portal out of reach ...
};

// The player: the host declares its interface (objects/player.h), the
// module implements it and keeps the god's health, mana and cool-downs.
class PlayerObject final : public Player {
 public:
  float health = PLAYER_MAX_HEALTH;
  float mana = PLAYER_START_MANA;
  float cooldown[NUM_SPELLS] = {};  // seconds left, per spell table row
  int last_cast_result = CAST_OK;
  // A copy of the module's spell grid: the module's own state is lost when
  // a new build is swapped in, the player is not (spell_grid.cpp).
  SpellGrid grid;
  vec4f body[PLAYER_SEGMENTS];      // segment positions, head first (not saved: rebuilt from pos)

  PlayerObject();
  GAMEOBJ_TEST_REPLY
  const char* getClassName() override { return "Player"; }
  int getClassId() override { return CLS_Player; }
  vec4f getPos() override;
  void onPlayResumed() override;
  void initPlayer() override;
  void selectSpell(int hand, int spell_class_id) override;
  void fly(float dt, float speed, vec4f velocity, const Matrix44& cam, int dash) override;
  void onLoaded() override;
};

// The local player as the module's class (null when there is none).
PlayerObject* module_player();
namespace gameobj {
// Gives a new or loaded player the spell grid as it stands.
void give_player_spell_grid(PlayerObject* p);
}

// Casts the spell in hand 0 or 1 at the target point: checks the hand,
// the spell grid, the cool-down, the mana and the spell's own rule, then
// pays, starts the cool-down and sends the missile (or acts at once).
CastResult cast_spell(PlayerObject* p, int hand, vec4f target);
// The land point under the cursor (the screen centre while the mouse steers
// the view), from the camera; false when the ray meets no land.
bool cursor_land_point(vec4f* out);
// One step of the player's spells: mana income, cool-downs, health, and in
// play the spell buttons.
void update_player_spells(float dt);
// Damage to the player (monsters, lava); heals with negative amounts.
void hurt_player(float amount);

// ---- missiles

// A missile flying from start to target on an arc; on arrival its class
// decides what happens (missile_impact). The subclasses of the class table
// (Fireball, Waterball, HillMissile ...) are this state with their own id.
class BaseMissile : public GameObj {
 public:
  vec4f pos = v_make(0, 0, 0, 1);
  vec4f prev_pos = v_make(0, 0, 0, 1);
  vec4f start = v_make(0, 0, 0, 1);
  vec4f target = v_make(0, 0, 0, 1);  // unwrapped to lie within 128 of start
  float age = 0;          // seconds in flight
  float flight_time = 1;  // seconds from start to target
  float arc = 0;          // height of the arc's top over the straight line
  float power = 1;        // strength of the effect (1 = the spell's normal)
  int caster_ser = 0;     // serial id of the player who cast it
  int target_ser = 0;     // serial id of the object aimed at (claiming), 0 for none
  int trail = -1;         // effect trail, -1 for none (not saved)
  unsigned sound = 0;     // flight sound channel (not saved)

  GAMEOBJ_TEST_REPLY
  const char* getClassName() override { return "BaseMissile"; }
  int getClassId() override { return CLS_BaseMissile; }
  void onDestroy() override;
};

// Whether objects of the class are missiles (BaseMissile or derived).
bool is_missile_class(int class_id);
// Makes a missile of class `cls` flying from `from` to `to` at `speed`.
BaseMissile* launch_missile(int cls, vec4f from, vec4f to, float speed, float arc);
void update_missiles(float dt);
// What a missile does where it lands.
void missile_impact(BaseMissile* m);

// ---- what spells leave in the world

// A spring (rate > 0) or a drain (rate < 0) that adds or removes water every
// step, for as long as it lives (life < 0: for ever).
class WaterSource : public GameObj {
 public:
  vec4f pos = v_make(0, 0, 0, 1);
  float rate = 0;    // water per second, spread over a small disc
  float life = -1;   // seconds left, < 0 for ever
  float fx_timer = 0;

  GAMEOBJ_TEST_REPLY
  const char* getClassName() override { return "WaterSource"; }
  int getClassId() override { return CLS_WaterSource; }
};

enum { LAVA_BOMBS = 6 };

// A volcano's vent: erupts lava every step while it lives and throws lava
// bombs that add lava where they land.
class LavaSource : public GameObj {
 public:
  vec4f pos = v_make(0, 0, 0, 1);
  float rate = 0;   // lava per second at the vent
  float life = 0;   // seconds of eruption left
  float bomb_timer = 0;
  vec4f bomb_pos[LAVA_BOMBS];
  vec4f bomb_vel[LAVA_BOMBS];
  float bomb_live[LAVA_BOMBS] = {};  // > 0: in flight

  LavaSource();
  GAMEOBJ_TEST_REPLY
  const char* getClassName() override { return "LavaSource"; }
  int getClassId() override { return CLS_LavaSource; }
};

// A thunder cloud drifting over the land, striking lightning at monsters and
// trees below it now and then.
class ThunderstormObject : public GameObj {
 public:
  vec4f pos = v_make(0, 0, 0, 1);  // the cloud, high over the land
  vec4f drift = v_zero();          // units per second
  float life = 0;
  float strike_timer = 0;
  int strikes = 0;

  GAMEOBJ_TEST_REPLY
  const char* getClassName() override { return "ThunderstormObject"; }
  int getClassId() override { return CLS_ThunderstormObject; }
};

// One step of the storms and of the volcano vents' lava bombs (the vents'
// and springs' fluid is simulate_water's).
void update_lasting_spells(float dt);
// Everything of the spells for one world step: the player's mana, health,
// cool-downs and spell buttons, the missiles, the fluid sources, the storms.
void update_spells(float dt);

// Tuning of the world effects, in one place.
namespace spell_tuning {
constexpr float HILL_RADIUS = 9.0f, HILL_HEIGHT = 6.0f;
constexpr float PIT_RADIUS = 9.0f, PIT_DEPTH = 6.0f;
constexpr float CRACK_DEPTH = 5.0f, CRACK_HALF_LENGTH = 22.0f;
constexpr float WATER_GLOBE_AMOUNT = 120.0f;  // volume (depth x cells)
constexpr float FIREBALL_RADIUS = 5.0f;
constexpr float METEOR_RADIUS = 7.0f, METEOR_DEPTH = 1.2f;
constexpr float VOLCANO_RADIUS = 12.0f, VOLCANO_HEIGHT = 10.0f;
constexpr float VOLCANO_LAVA_RATE = 3.0f, VOLCANO_LIFE = 40.0f;
constexpr float SPRING_RATE = 4.0f, DRAIN_RATE = -6.0f;
constexpr float STORM_LIFE = 30.0f, STORM_HEIGHT = 20.0f, STORM_STRIKE_EVERY = 2.5f, STORM_REACH = 14.0f;
constexpr float LIGHTNING_REACH = 6.0f;
constexpr float HEAL_AMOUNT = 40.0f, HEAL_RADIUS = 12.0f;
constexpr float PORTAL_REACH = 12.0f;
constexpr float CLAIM_REACH = 10.0f;
}  // namespace spell_tuning

// ---- drawing

// Queues the instanced records of the spells' objects for one pass.
void queue_spell_instances(float t, bool shadow);
// A storm's cloud puffs for one step.
void spawn_storm_cloud_fx(vec4f pos);
// The god's glowing body for the coming step.
void spawn_player_body_fx(PlayerObject* p);

// ---- saving

// The module's object records of these classes: payload size of a class
// (-1 when the class is not one of these), writing and reading it.
int spell_payload_size(int class_id);
void write_spell_payload(OutputStream& s, BaseObject* o);
void read_spell_payload(InputStream& s, BaseObject* o);
// The player's health, mana and cool-downs, appended to the player's record.
constexpr int PLAYER_SPELLS_PAYLOAD = 4 + 4 + 4 * NUM_SPELLS;
void write_player_spells(OutputStream& s, PlayerObject* p);
void read_player_spells(InputStream& s, PlayerObject* p);

// ---- the world's objects, as the spells see them
//
// Defined with the world's objects (trees, monsters, wells, towers), which
// know their own positions and health.

// Where the object stands; false for an object without a place in the world.
bool world_object_pos(BaseObject* o, vec4f* pos);
enum SpellHarm { SPELL_HARM_FIRE, SPELL_HARM_LIGHTNING, SPELL_HARM_HEAL };
// Damage (or with SPELL_HARM_HEAL, healing) of a world object by a spell;
// fire sets what burns alight.
void harm_world_object(BaseObject* o, float amount, int cause);
namespace gameobj {
// A claim-mana missile reached the well: it now belongs to `by`, a gatherer
// comes and the income grows (the mana wells' code).
void claim_mana_ball(BaseObject* ball, Player* by);
}
// Builds a guard tower standing at pos; null when none can stand there.
BaseObject* place_guard_tower(vec4f pos, Player* by);

// Objects near a point, by the proximity bins: calls fn for every live
// object whose position lies within radius of pos (x and z, wrapping).
typedef void (*NearObjectVisitor)(BaseObject* o, vec4f pos, float dist, void* ctx);
void for_objects_near(vec4f pos, float radius, NearObjectVisitor fn, void* ctx);
