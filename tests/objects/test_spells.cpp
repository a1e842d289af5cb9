// The player's spells through the real module: what each spell does to the
// world, casting with the spell buttons in play (mana, cool-downs, the
// spells' own rules), saving the spell state and objects, and determinism.
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include "fx/trailFx.h"
#include "game/camera.h"
#include "game/game_mode.h"
#include "gameobj/classes.h"
#include "input/input.h"
#include "objects/gameobj_host.h"
#include "objects/gameobj_ops.h"
#include "persist/savedGame.h"
#include "script/streams.h"
#include "tests/game/game_fixture.h"
#include "tests/support/test_support.h"
#include "world/heightmap.h"
#include "world/hmGen.h"
#include "world/noise.h"

using namespace HeightmapData;

namespace {

constexpr float GROUND = 10.0f;

float water_volume() {
  double v = 0;
  for (int i = 0; i < HMAP_CELLS; i++) v += fmaxf(0.0f, water[i].amount);
  return (float)v;
}
float lava_volume() {
  double v = 0;
  for (int i = 0; i < HMAP_CELLS; i++) v += fmaxf(0.0f, -water[i].amount);
  return (float)v;
}
double target_sum() {
  double v = 0;
  for (int i = 0; i < HMAP_CELLS; i++) v += target_hmap[i];
  return v;
}
float target_at(int x, int z) { return target_hmap[hmap_index(x, z)]; }

SDL_Event mouse_at(int x, int y) {
  SDL_Event e = {};
  e.type = SDL_MOUSEMOTION;
  e.motion.x = x;
  e.motion.y = y;
  return e;
}

// The missiles of the spells (the module's objects cannot be cast across the
// module's boundary: their type information is the module's own).
bool is_spell_missile(BaseObject* o) {
  static const int ids[] = {CLS_Fireball,        CLS_Waterball,         CLS_FaultMissile,         CLS_MeteorMissile,
                            CLS_HillMissile,     CLS_PitMissile,        CLS_VolcanoMissile,       CLS_WaterSourceMissile,
                            CLS_WaterSinkMissile, CLS_ThunderstormMissile, CLS_CastleMissile, CLS_ClaimManaMissile};
  for (int id : ids)
    if (o->getClassId() == id) return true;
  return false;
}

PlayerObject* player() { return static_cast<PlayerObject*>(local_player); }

int live_count(DynArray<BaseObject*>* list) {
  int n = 0;
  for (BaseObject* o : *list) n += o->state == OBJ_ALIVE;
  return n;
}
template <class T>
int live(DynArray<T*>& list) {
  return live_count(reinterpret_cast<DynArray<BaseObject*>*>(&list));
}

// A flat, dry world at GROUND, the real module in play, and the player
// hovering over the middle of the map looking down and ahead (+z).
class SpellTest : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    set_rnd_seed(4242);
    flat_world();
    reset_common_fx();
    create_player(v_make(128, 30, 128, 1));
    init_spell_grid();
    set_game_mode(play_mode);
    camera_yaw = 0;
    camera_pitch = -1.2f;
    step({mouse_at(320, 180)});
  }
  void flat_world() {
    for (int i = 0; i < HMAP_CELLS; i++) {
      hmap[i] = target_hmap[i] = GROUND;
      water[i] = tmpw[i] = Water{};
      surface[i] = Surface{D3dColor(0xFF808080u), D3dColor(0xFF30A030u), (uint32_t)(GT_SOIL | (ST_GRASS << 4))};
    }
  }
  // A step in which the left or right spell button is clicked.
  void click(int hand) {
    Uint8 b = hand == 0 ? SDL_BUTTON_LEFT : SDL_BUTTON_RIGHT;
    step({button_event(true, b), button_event(false, b)});
  }
  void steps(int n) {
    for (int i = 0; i < n; i++) step();
  }
  void cast(int spell_class_id, int hand = 0) {
    local_player->selectSpell(hand, spell_class_id);
    click(hand);
  }
  int missiles_in_flight() {
    int n = 0;
    for (const ObjectListRef& l : object_lists)
      for (BaseObject* o : *l.list) n += o->state == OBJ_ALIVE && is_spell_missile(o);
    return n;
  }
};

// ---- the world effects of the module's operations

TEST_F(SpellTest, LandSpellsReshapeOnlyTheTargetHeightsOfTheirDisc) {
  struct Case {
    const char* what;
    std::function<void()> apply;
    float centre_change;  // sign and least size at the centre
    float radius;         // nothing changes beyond it
  };
  const Case cases[] = {
      {"hill", [] { create_hill(v_make(100, 0, 100, 1), 8, 6); }, 6.0f, 8},
      {"pit", [] { create_hill(v_make(100, 0, 100, 1), 8, -6); }, -6.0f, 8},
      {"volcano cone", [] { volcano_cone(v_make(100, 0, 100, 1), 10, 8); }, 4.0f, 10},
  };
  for (const Case& c : cases) {
    flat_world();
    c.apply();
    float centre = target_at(100, 100) - GROUND;
    if (c.centre_change > 0)
      EXPECT_GE(centre, c.centre_change - 0.01f) << c.what;
    else
      EXPECT_LE(centre, c.centre_change + 0.01f) << c.what;
    // Inside the disc the land moved the same way; at and beyond the rim not at all.
    EXPECT_GT((target_at(103, 100) - GROUND) * c.centre_change, 0) << c.what;
    for (int x = 0; x < 256; x++)
      for (int z = 0; z < 256; z++) {
        float dx = (float)x - 100, dz = (float)z - 100;
        if (dx * dx + dz * dz >= c.radius * c.radius) {
          ASSERT_EQ(target_at(x, z), GROUND) << c.what << " " << x << "," << z;
        }
      }
    // The land itself only moves there with the world steps.
    EXPECT_EQ(hmap[hmap_index(100, 100)], GROUND) << c.what;
    steps(20);
    EXPECT_NE(hmap[hmap_index(100, 100)], GROUND) << c.what;
  }
}

TEST_F(SpellTest, FractureCarvesATrenchAlongTheCastDirection) {
  // Cast from the west towards (128, 128): the crack runs along x.
  carve_crack(v_make(90, 20, 128, 1), v_make(128, 10, 128, 1), 5);
  float along = 0, across = 0;
  for (int d = -10; d <= 10; d += 5) along += target_at(128 + d, 128) - GROUND;
  for (int d = 10; d <= 40; d += 10) across += (target_at(128, 128 + d) - GROUND) + (target_at(128, 128 - d) - GROUND);
  EXPECT_LT(along / 5, -2.0f);          // the trench, all along the line
  EXPECT_LT(fabsf(across / 8), 0.5f);    // the land beside it stays
  EXPECT_LT(target_at(128, 128), GROUND - 3.0f);
  // The crack has ends: far along the line the land is untouched.
  for (int d = 30; d <= 120; d += 10) {
    EXPECT_EQ(target_at(128 + d, 128), GROUND) << d;
    EXPECT_EQ(target_at(128 - d, 128), GROUND) << d;
  }
}

TEST_F(SpellTest, WaterGlobeAddsItsVolumeAsADisc) {
  add_water_globe(v_make(60, 0, 60, 1), 120);
  EXPECT_NEAR(water_volume(), 120.0f, 0.01f);
  EXPECT_GT(water[hmap_index(60, 60)].amount, water[hmap_index(63, 60)].amount);
  EXPECT_GT(water[hmap_index(63, 60)].amount, 0.0f);
  EXPECT_EQ(water[hmap_index(66, 60)].amount, 0.0f);
}

TEST_F(SpellTest, WaterAndLavaMeetingTurnIntoRock) {
  add_source_lava(v_make(40, 0, 40, 1), 10);
  float lava = lava_volume();
  double land = target_sum();
  EXPECT_NEAR(lava, 10.0f, 1e-3f);
  add_source_water(v_make(40, 0, 40, 1), 4);
  // Four of water met four of lava: eight units of the grid became four of rock.
  EXPECT_NEAR(lava_volume(), 6.0f, 1e-3f);
  EXPECT_NEAR(water_volume(), 0.0f, 1e-3f);
  EXPECT_NEAR(target_sum() - land, 4.0, 1e-3);
}

TEST_F(SpellTest, SpringAddsWaterEveryStepUntilTheWorldEnds) {
  // In a basin, where its water gathers instead of spreading thin and drying.
  create_hill(v_make(70, 0, 70, 1), 12, -6);
  for (int i = 0; i < HMAP_CELLS; i++) hmap[i] = target_hmap[i];
  add_water_source(v_make(70, 0, 70, 1));
  ASSERT_EQ(live(WaterSource_list), 1);
  float before = water_volume();
  for (int i = 0; i < 5; i++) {
    simulate_water(0.05f);
    float now = water_volume();
    EXPECT_NEAR(now - before, 0.2f, 1e-3f) << "step " << i;  // 4 per second
    before = now;
  }
  // It still runs many seconds later.
  steps(200);
  EXPECT_EQ(live(WaterSource_list), 1);
  EXPECT_GT(water_volume(), 30.0f);  // of the 41 poured in, the shallow rim evaporates a little
}

TEST_F(SpellTest, VolcanoMakesLavaThatCoolsIntoRock) {
  add_magic_volcano(v_make(150, 0, 150, 1));
  ASSERT_EQ(live(LavaSource_list), 1);
  double cone = target_sum();
  steps(100);  // five seconds of eruption
  EXPECT_GT(lava_volume(), 5.0f);
  // Cooling lava raises the land under it: the target heights grew beyond the cone.
  EXPECT_GT(target_sum(), cone + 0.1);
  steps(800);  // the vent's forty seconds are over
  EXPECT_EQ(live(LavaSource_list), 0);
  double after_eruption = target_sum();
  float lava_left = lava_volume();
  steps(200);
  EXPECT_LT(lava_volume(), lava_left);
  EXPECT_GT(target_sum(), after_eruption);
}

TEST_F(SpellTest, FireballScorchesTheLandButOnlySteamsOverWater) {
  apply_fireball(v_make(30, GROUND, 30, 1), 5);
  const Surface& hit = surface[hmap_index(30, 30)];
  EXPECT_EQ(info_cover(hit.info), ST_ASH);
  EXPECT_LT(color_to_vec(hit.top_color)[1], 0.3f);  // the green cover went dark
  EXPECT_EQ(info_cover(surface[hmap_index(40, 30)].info), ST_GRASS);

  for (int z = 45; z <= 55; z++)
    for (int x = 45; x <= 55; x++) water[hmap_index(x, z)].amount = 1.0f;
  apply_fireball(v_make(50, GROUND + 1, 50, 1), 5);
  EXPECT_EQ(info_cover(surface[hmap_index(50, 50)].info), ST_GRASS);
}

TEST_F(SpellTest, LightningIsABoltThatScorchesWhereItStrikes) {
  int bolts_before = bolts.count();
  cast_lightning(v_make(20, 40, 20, 1), v_make(24, GROUND, 20, 1));
  EXPECT_EQ(bolts.count(), bolts_before + 1);
  EXPECT_LT(color_to_vec(surface[hmap_index(24, 20)].top_color)[1], 0.5f);
  EXPECT_EQ(pick_lightning_target(v_make(24, GROUND, 20, 1), 6), nullptr);  // nothing stands there
}

// ---- casting with the spell buttons

// Where the cursor's ray meets the land for this camera: straight ahead and
// down from (128, 30, 128); the tests find the changed cells around it.
constexpr float AIM_X = 128, AIM_Z = 136;

TEST_F(SpellTest, EverySpellCastWithTheButtonsDoesItsWork) {
  struct Case {
    int spell;
    int flight_steps;                          // steps to wait after the click
    std::function<void()> prepare;
    std::function<bool(std::string&)> worked;  // false with a reason
  };
  auto near_max_change = [](std::string& why, float sign) {
    float best = 0;
    int bx = 0, bz = 0;
    for (int z = 120; z < 150; z++)
      for (int x = 112; x < 144; x++) {
        float d = (target_at(x, z) - GROUND) * sign;
        if (d > best) best = d, bx = x, bz = z;
      }
    why = "largest change " + std::to_string(best) + " at " + std::to_string(bx) + "," + std::to_string(bz);
    return best > 1.0f && fabsf((float)bx - AIM_X) <= 4 && fabsf((float)bz - AIM_Z) <= 4;
  };
  const Case cases[] = {
      {CLS_FireballSpell, 30, nullptr,
       [](std::string& why) { return info_cover(surface[hmap_index((int)AIM_X, (int)AIM_Z)].info) == ST_ASH; }},
      {CLS_WaterballSpell, 30, nullptr, [](std::string&) { return water_volume() > 100.0f; }},
      {CLS_FaultSpell, 30, nullptr, [&](std::string& why) { return near_max_change(why, -1); }},
      {CLS_MeteorSpell, 60, nullptr, [&](std::string& why) { return near_max_change(why, -1); }},
      {CLS_HillSpell, 30, nullptr, [&](std::string& why) { return near_max_change(why, 1); }},
      {CLS_PitSpell, 30, nullptr, [&](std::string& why) { return near_max_change(why, -1); }},
      {CLS_VolcanoSpell, 30, nullptr,
       [&](std::string& why) { return near_max_change(why, 1) && live(LavaSource_list) == 1; }},
      {CLS_WaterSourceSpell, 30, nullptr,
       [](std::string&) { return live(WaterSource_list) == 1 && water_volume() > 0.5f; }},
      {CLS_WaterSinkSpell, 30,
       [] {
         for (int i = 0; i < HMAP_CELLS; i++) water[i].amount = tmpw[i].amount = 1.0f;
       },
       [](std::string& why) {
         why = "water " + std::to_string(water_volume());
         return live(WaterSource_list) == 1 && water_volume() < 65536.0f - 3.0f;
       }},
      {CLS_ThunderstormSpell, 100, nullptr,
       [](std::string&) { return live(ThunderstormObject_list) == 1 && ThunderstormObject_list[0]->strikes > 0; }},
      {CLS_HealingSpell, 1, [] { player()->health = 20; },
       [](std::string& why) {
         why = "health " + std::to_string(player()->health);
         return player()->health >= 59.0f;
       }},
      {CLS_LightningSpell, 1, [] { bolts.clear(); }, [](std::string&) { return bolts.count() == 1; }},
      {CLS_CastleSpell, 40, nullptr,
       [](std::string&) {
         return live(CastleObject_list) == 1 && local_player->castle.get() == CastleObject_list[0] &&
                CastleObject_list[0]->owner.get() == local_player;
       }},
      {CLS_GuardTowerSpell, 1, nullptr, [](std::string&) { return live(GuardTower_list) == 1; }},
  };
  add_all_spells();
  for (const Case& c : cases) {
    const char* name = get_spell_info(c.spell)->class_name;
    remove_all_gameobj();
    flat_world();
    create_player(v_make(128, 30, 128, 1));
    step();
    if (c.prepare) c.prepare();
    player()->mana = PLAYER_MAX_MANA;
    cast(c.spell);
    EXPECT_EQ(player()->last_cast_result, CAST_OK) << name;
    EXPECT_LT(player()->mana, PLAYER_MAX_MANA - 5.0f) << name;
    steps(c.flight_steps);
    std::string why;
    EXPECT_TRUE(c.worked(why)) << name << ": " << why;
    EXPECT_EQ(missiles_in_flight(), 0) << name;
  }
}

TEST_F(SpellTest, SpellsReachTheWorldsObjectsAtTheTarget) {
  struct Case {
    int spell;
    const char* target_class;
    int flight_steps;
    std::function<bool(WorldObj*)> worked;
  };
  const Case cases[] = {
      {CLS_ClaimManaSpell, "ManaBall", 40, [](WorldObj* o) { return static_cast<ManaBall*>(o)->claimed == 1; }},
      {CLS_FireballSpell, "TreeObject", 30,
       [](WorldObj* o) {
         TreeObject* t = static_cast<TreeObject*>(o);
         return t->isBurning() || t->charred;
       }},
      {CLS_LightningSpell, "LandMonster", 1,
       [](WorldObj* o) {
         BaseMonster* m = static_cast<BaseMonster*>(o);
         return m->health < m->max_health;
       }},
  };
  add_all_spells();
  for (const Case& c : cases) {
    remove_all_gameobj();
    flat_world();
    create_player(v_make(128, 30, 128, 1));
    step();
    // The object stands where the cursor's ray meets the land.
    WorldObj* o = (WorldObj*)new_gameobj_by_id(gameobj_id_by_name(c.target_class));
    ASSERT_NE(o, nullptr) << c.target_class;
    o->pos = v_make(AIM_X, GROUND, AIM_Z, 1);
    update_proximity(o, {AIM_X - 1, AIM_Z - 1, AIM_X + 1, AIM_Z + 1});
    player()->mana = PLAYER_MAX_MANA;
    cast(c.spell);
    EXPECT_EQ(player()->last_cast_result, CAST_OK) << c.target_class;
    WeakRef<WorldObj> alive(o);
    steps(c.flight_steps);
    // Killed outright counts too (the object is gone then).
    EXPECT_TRUE(!alive.get() || c.worked(o)) << c.target_class;
  }
}

TEST_F(SpellTest, CastingCostsManaAndWaitsForTheCoolDown) {
  add_all_spells();
  player()->mana = 100;
  cast(CLS_HillSpell);
  ASSERT_EQ(player()->last_cast_result, CAST_OK);
  float after_first = player()->mana;
  EXPECT_LT(after_first, 100.0f - 10.0f);
  EXPECT_EQ(live(HillMissile_list), 1);
  // At once again: the cool-down refuses it, and nothing is paid.
  click(0);
  EXPECT_EQ(player()->last_cast_result, CAST_COOLING_DOWN);
  EXPECT_EQ(live(HillMissile_list) + live(SpellObject_list), 1);
  EXPECT_GT(player()->mana, after_first);  // the income went on
  // The other hand holds another spell with its own cool-down.
  cast(CLS_PitSpell, 1);
  EXPECT_EQ(player()->last_cast_result, CAST_OK);
  // After the cool-down the hill can be cast again.
  steps(40);
  cast(CLS_HillSpell);
  EXPECT_EQ(player()->last_cast_result, CAST_OK);

  // Without the mana nothing happens, and nothing is taken.
  steps(40);
  player()->mana = 5;
  cast(CLS_HillSpell);
  EXPECT_EQ(player()->last_cast_result, CAST_NO_MANA);
  EXPECT_GE(player()->mana, 5.0f);
  EXPECT_EQ(live(HillMissile_list), 0);
}

TEST_F(SpellTest, SpellRulesRefuseWithoutPaying) {
  struct Case {
    int spell;
    bool all_spells;
    int expected;
  };
  const Case cases[] = {
      {CLS_MeteorSpell, false, CAST_NO_SPELL},        // not in the starting grid
      {CLS_ClaimManaSpell, true, CAST_NO_TARGET},    // no well near the target
      {CLS_UsePortalSpell, true, CAST_NOT_ALLOWED},  // no portal within reach
      {0, true, CAST_NO_SPELL},                      // an empty hand
  };
  for (const Case& c : cases) {
    init_spell_grid();
    if (c.all_spells) add_all_spells();
    player()->mana = 200;
    for (float& cd : player()->cooldown) cd = 0;
    float before = player()->mana;
    cast(c.spell);
    EXPECT_EQ(player()->last_cast_result, c.expected) << c.spell;
    EXPECT_GE(player()->mana, before) << c.spell;
  }
  // One castle per world.
  add_all_spells();
  player()->mana = 250;
  cast(CLS_CastleSpell);
  steps(40);
  ASSERT_EQ(live(CastleObject_list), 1);
  steps(120);
  cast(CLS_CastleSpell);
  EXPECT_EQ(player()->last_cast_result, CAST_NOT_ALLOWED);
}

TEST_F(SpellTest, SpellButtonsCastOnlyInPlay) {
  add_all_spells();
  local_player->selectSpell(0, CLS_HillSpell);
  set_game_mode(dev_mode);
  click(0);
  EXPECT_EQ(live(HillMissile_list), 0);
  set_game_mode(play_mode);
  // Holding the spell-grid button keeps the clicks for the grid.
  step({key_event(true, SDL_SCANCODE_LCTRL)});
  click(0);
  EXPECT_EQ(live(HillMissile_list), 0);
  step({key_event(false, SDL_SCANCODE_LCTRL)});
  click(0);
  EXPECT_EQ(live(HillMissile_list), 1);
}

TEST_F(SpellTest, ManaComesFromTheBaseIncomeAndClaimedWellsUpToTheMost) {
  player()->mana = 0;
  steps(20);
  EXPECT_NEAR(player()->mana, 2.0f, 0.01f);  // one second of the base income
  EXPECT_EQ(get_owned_mana(), 0.0f);
  player()->mana = PLAYER_MAX_MANA - 0.5f;
  steps(20);
  EXPECT_EQ(player()->mana, PLAYER_MAX_MANA);
}

TEST_F(SpellTest, TheBodyFollowsTheHeadAcrossTheMapEdgeAndGlows) {
  PlayerObject* p = player();
  Matrix44 cam = Matrix44::identity();
  p->pos = v_make(250, 40, 100, 1);
  // Through the host's interface: the module's code is not linked here.
  local_player->initPlayer();
  // Flying +x across the edge at x = 256.
  for (int i = 0; i < 30; i++) local_player->fly(0.05f, 0.4f, v_make(0.4f, 0, 0, 0), cam, 0);
  EXPECT_LT(v_x(p->pos), 10.0f);
  vec4f lead = p->pos;
  for (int i = 0; i < PLAYER_SEGMENTS; i++) {
    float dx = v_x(p->body[i]) - v_x(lead), dz = v_z(p->body[i]) - v_z(lead);
    EXPECT_NEAR(sqrtf(dx * dx + dz * dz), PLAYER_SEGMENT_GAP, 1e-3f) << i;  // no jump across the edge
    EXPECT_LT(dx, 0.0f) << i;                                               // trailing behind
    lead = p->body[i];
  }
  // One orb per segment but the two nearest the eye, renewed each step.
  step();
  EXPECT_EQ(glow_particles.live, PLAYER_SEGMENTS - 2);
  step();
  EXPECT_EQ(glow_particles.live, PLAYER_SEGMENTS - 2);
}

// ---- saving

TEST_F(SpellTest, SpellStateAndObjectsComeBackFromTheWorldFile) {
  add_all_spells();
  player()->mana = 180;
  player()->health = 70;
  cast(CLS_VolcanoSpell);
  steps(30);
  cast(CLS_WaterSinkSpell, 1);  // still in flight when saved
  player()->cooldown[3] = 4.5f;
  add_water_source(v_make(30, 0, 30, 1));
  ASSERT_EQ(live(LavaSource_list), 1);
  ASSERT_EQ(live(WaterSinkMissile_list), 1);

  MemoryOutputStream out;
  save_gameobjs(out);
  float mana = player()->mana, health = player()->health, cd3 = player()->cooldown[3];
  LavaSource* vent = LavaSource_list[0];
  float vent_life = vent->life;
  vec4f vent_pos = vent->pos;
  BaseMissile* m = WaterSinkMissile_list[0];
  float m_age = m->age, m_time = m->flight_time;
  vec4f m_target = m->target;

  remove_all_gameobj();
  MemoryInputStream in(out.bytes.data(), out.bytes.count());
  load_gameobjs(in);
  ASSERT_EQ(Player_list.count(), 1);
  PlayerObject* p = static_cast<PlayerObject*>(Player_list[0]);
  EXPECT_EQ(p->mana, mana);
  EXPECT_EQ(p->health, health);
  EXPECT_EQ(p->cooldown[3], cd3);
  ASSERT_EQ(live(LavaSource_list), 1);
  EXPECT_EQ(LavaSource_list[0]->life, vent_life);
  EXPECT_EQ(memcmp(&LavaSource_list[0]->pos, &vent_pos, 16), 0);
  EXPECT_GE(LavaSource_list[0]->proximity_bin, 0);
  ASSERT_EQ(live(WaterSinkMissile_list), 1);
  BaseMissile* back = WaterSinkMissile_list[0];
  EXPECT_EQ(back->age, m_age);
  EXPECT_EQ(back->flight_time, m_time);
  EXPECT_EQ(memcmp(&back->target, &m_target, 16), 0);
  EXPECT_EQ(back->caster_ser, p->ser_id);
  EXPECT_EQ(live(WaterSource_list), 1);

  // The loaded missile flies on and lands.
  local_player = p;
  steps(40);
  EXPECT_EQ(live(WaterSinkMissile_list), 0);
  EXPECT_EQ(live(WaterSource_list), 2);
}

TEST_F(SpellTest, ACutOrCorruptSpellRecordIsAnErrorAndLeavesNothing) {
  add_all_spells();
  player()->mana = 200;
  cast(CLS_HillSpell);
  MemoryOutputStream out;
  save_gameobjs(out);
  remove_all_gameobj();

  // Cut inside the missile's record.
  MemoryInputStream cut(out.bytes.data(), out.bytes.count() - 40);
  EXPECT_THROW(load_gameobjs(cut), InputStream::Exception);
  for (const ObjectListRef& l : object_lists) EXPECT_TRUE(l.list->empty()) << l.name;
  for (const ProximityBin& b : proximity) ASSERT_TRUE(b.empty());

  // A flight time that is no number. Records: the header (version,
  // count), then the player's (class, serial id, size, payload) and the
  // missile's, whose flight time follows four positions and the age.
  DynArray<uint8_t> bad = out.bytes;
  const int player_payload = 16 + 16 + 4 + 4 + 4 + PLAYER_SPELLS_PAYLOAD;
  const int flight_time_at = 8 + 12 + player_payload + 12 + 4 * 16 + 4;
  float flight;
  memcpy(&flight, &bad[flight_time_at], 4);
  ASSERT_GT(flight, 0.15f);  // the layout is as described
  float nan = NAN;
  memcpy(&bad[flight_time_at], &nan, 4);
  MemoryInputStream corrupt(bad.data(), bad.count());
  EXPECT_THROW(load_gameobjs(corrupt), InputStream::Exception);
  for (const ObjectListRef& l : object_lists) EXPECT_TRUE(l.list->empty()) << l.name;
}

TEST_F(SpellTest, SpellGridRoundTripsThroughTheUniverseAndSurvivesAModuleSwap) {
  HSQUIRRELVM v = sq_open(1024);
  sq_newtable(v);
  universe = sqbind::SqObject::fromStack(v, -1);
  sq_poptop(v);

  add_spell_to_grid(CLS_MeteorSpell, 3);
  pick_up_spell(CLS_MeteorSpell);
  save_spells();
  init_spell_grid();
  EXPECT_FALSE(player_has_spell("MeteorSpell"));
  load_spells();
  EXPECT_TRUE(player_has_spell("MeteorSpell"));
  EXPECT_TRUE(player_has_spell("FireballSpell"));
  EXPECT_FALSE(player_has_spell("VolcanoSpell"));
  // The meteors follow the starting spells, three added and one picked up.
  const SpellGrid& g = player()->grid;
  ASSERT_GT(g.count, 0);
  EXPECT_EQ(g.class_id[g.count - 1], CLS_MeteorSpell);
  EXPECT_EQ(g.amount[g.count - 1], 4);

  // A new build of the module starts with empty variables; the spells and
  // the god's mana stay with the player.
  player()->mana = 77;
  unload_gameobj_module();
  load_gameobj_module((std::string(test_folder("QV_GAME_DIR")) + "/" GAMEOBJ_MODULE_FILE).c_str());
  EXPECT_TRUE(player_has_spell("MeteorSpell"));
  EXPECT_FALSE(player_has_spell("VolcanoSpell"));
  EXPECT_EQ(player()->mana, 77.0f);

  universe.release();
  sq_close(v);
}

// ---- determinism

// A hash (FNV-1a) of the grids and of the state every object of the spells keeps.
uint64_t hash_state = 0;
void mix(const void* p, size_t n) {
  const uint8_t* b = (const uint8_t*)p;
  for (size_t i = 0; i < n; i++) hash_state = (hash_state ^ b[i]) * 1099511628211ull;
}

void mix_object(BaseObject* o, void*) {
  // Serial ids are left out: they go on counting from run to run.
  int id = o->getClassId();
  mix(&id, 4);
  if (id == CLS_Player) {
    PlayerObject* p = static_cast<PlayerObject*>(o);
    mix(&p->pos, 16);
    mix(&p->mana, 4);
    mix(&p->health, 4);
    mix(p->cooldown, sizeof(p->cooldown));
  } else if (id == CLS_LavaSource) {
    LavaSource* l = static_cast<LavaSource*>(o);
    mix(&l->life, 4);
    mix(l->bomb_pos, sizeof(l->bomb_pos));
  } else if (id == CLS_ThunderstormObject) {
    ThunderstormObject* t = static_cast<ThunderstormObject*>(o);
    mix(&t->pos, 16);
    mix(&t->strikes, 4);
  } else if (id == CLS_WaterSource) {
    mix(&static_cast<WaterSource*>(o)->pos, 16);
  } else if (is_spell_missile(o)) {
    BaseMissile* m = static_cast<BaseMissile*>(o);
    mix(&m->pos, 16);
    mix(&m->target, 16);
  }
}

uint64_t world_hash() {
  hash_state = 1469598103934665603ull;
  mix(hmap, HMAP_CELLS * sizeof(float));
  mix(target_hmap, HMAP_CELLS * sizeof(float));
  mix(water, HMAP_CELLS * sizeof(Water));
  mix(surface, HMAP_CELLS * sizeof(Surface));
  for_each_game_object(mix_object, nullptr);
  return hash_state;
}

class DeterminismTest : public SpellTest {
 protected:
  // A fixed play: land from the seed, then a sequence of casts while the
  // player turns, with world steps between them.
  uint64_t play(int seed, bool extra_cast) {
    remove_all_gameobj();
    reset_common_fx();
    set_rnd_seed(seed);
    flat_world();
    makeFastNoise(hmap, 6.0f, 0.5f);
    for (int i = 0; i < HMAP_CELLS; i++) hmap[i] += GROUND, target_hmap[i] = hmap[i];
    create_player(v_make(128, 40, 128, 1));
    init_spell_grid();
    add_all_spells();
    player()->mana = PLAYER_MAX_MANA;
    camera_yaw = 0;
    step();
    const int sequence[] = {CLS_VolcanoSpell, CLS_ThunderstormSpell, CLS_WaterballSpell, CLS_FireballSpell,
                            CLS_HillSpell,    CLS_FaultSpell,        CLS_MeteorSpell,    CLS_WaterSourceSpell};
    for (int spell : sequence) {
      camera_yaw += 0.7f;
      player()->mana = PLAYER_MAX_MANA;
      cast(spell);
      steps(15);
    }
    if (extra_cast) cast(CLS_PitSpell);
    steps(100);
    return world_hash();
  }
};

TEST_F(DeterminismTest, TheSameSeedAndCastsGiveTheSameWorld) {
  uint64_t a = play(77, false);
  EXPECT_GT(live(LavaSource_list) + live(ThunderstormObject_list) + live(WaterSource_list), 1);
  uint64_t b = play(77, false);
  EXPECT_EQ(a, b);
  // The hash does see the casts and the seed.
  EXPECT_NE(play(77, true), a);
  EXPECT_NE(play(78, false), a);
}

}  // namespace
