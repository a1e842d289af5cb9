// The living world through the real module: objects made and driven by a
// world script, stepped with the module's update, burnt, drowned, carried
// by moving land, saved and loaded, and kept across a live swap.
#include <gtest/gtest.h>
#include <SDL2/SDL.h>
#include <unistd.h>
#include <cmath>
#include <string>
#include <vector>
#include "game/world_session.h"
#include "gameobj/classes.h"
#include "objects/gameobj_host.h"
#include "objects/gameobj_ops.h"
#include "objects/object_lists.h"
#include "objects/player.h"
#include "objects/spells.h"
#include "persist/savedGame.h"
#include "render/instRender.h"
#include "render/renderBatch.h"
#include "render/view.h"
#include "script/streams.h"
#include "tests/objects/drawing_module.h"
#include "tests/worldgen/worldgen_fixture.h"
#include "world/heightmap.h"

namespace {

// The gameplay modes' shared world rules, then the test's own.
const char* const MODE_SCRIPT = R"(
include("gen/rules.nut");
game_mode_info <- { title = "Objects" };
events <- [];
function generate_world(name) {}
keep <- null;
function process_event(e) { if (typeof e == "table") events.append(e.type); }
function count_events(type) {
  local n = 0;
  foreach (e in events) if (e == type) n++;
  return n;
}
// A game object among the saved globals travels by its serial id.
function get_savegame_globals() { return { events = ::events, keep = ::keep }; }
)";

// Distance on the ground between a world object and a point.
float gameobj_dist(BaseObject* o, vec4f p) {
  vec4f a = static_cast<WorldObj*>(o)->pos;
  float dx = v_x(a) - v_x(p), dz = v_z(a) - v_z(p);
  return sqrtf(dx * dx + dz * dz);
}

struct WorldObjectsTest : WorldScriptTest {
  void SetUp() override {
    WorldScriptTest::SetUp();
    init_world_session();
    load_gameobj_module((std::string(test_folder("QV_GAME_DIR")) + "/" GAMEOBJ_MODULE_FILE).c_str());
    init_gameobj();
    HeightmapData::reset();
    flat_land(2.0f);
    std::string rules;
    ASSERT_TRUE(read_file(std::string(test_folder("QV_GAME_DIR")) + "/gen/rules.nut", rules));
    write("gen/rules.nut", rules);
    ASSERT_EQ(start(MODE_SCRIPT, "objects"), "");
  }
  void TearDown() override {
    universe = sqbind::SqObject();
    close_world_script();
    remove_all_gameobj();
    unload_gameobj_module();
    WorldScriptTest::TearDown();
  }

  static void flat_land(float h) {
    for (int i = 0; i < HMAP_CELLS; i++) {
      HeightmapData::hmap[i] = HeightmapData::target_hmap[i] = h;
      HeightmapData::water[i] = {};
    }
  }
  // Blocks of house cells {x, z, size x, size z}, as the villages' tile strings leave them.
  struct HouseBlock {
    int x, z, sx, sz;
  };
  static void houses(std::initializer_list<HouseBlock> blocks) {
    for (const HouseBlock& b : blocks)
      for (int dz = 0; dz < b.sz; dz++)
        for (int dx = 0; dx < b.sx; dx++) {
          HeightmapData::Surface& s = HeightmapData::surface[hmap_index(b.x + dx, b.z + dz)];
          s.info = info_with_ground(s.info & ~INFO_TILE_MASK, GT_HOUSE) | (3u << INFO_TILE_SHIFT);
          s.info = info_with_marks(s.info, MARK_HOUSE);
        }
  }
  static int ground_of(int x, int z) { return info_ground(HeightmapData::surface[hmap_index(x, z)].info); }
  // Fluid of depth d (negative: lava) on the cells of a square around (x, z).
  static void pour(int x, int z, int half, float d) {
    for (int dz = -half; dz <= half; dz++)
      for (int dx = -half; dx <= half; dx++) HeightmapData::water[hmap_index(x + dx, z + dz)].amount = d;
  }
  void steps(float seconds) {
    for (int i = 0; i < (int)lrintf(seconds * 20.0f); i++) update_gameobj(0.05f);
  }
  // Makes an object through the script (as the world rules do); returns the
  // object, also kept in the script global `name`.
  BaseObject* spawn(const char* name, const char* cls, float x, float z) {
    std::string err = run(std::string(name) + " <- spawn_object(\"" + cls + "\", vec4f(" + std::to_string(x) +
                          ", 0, " + std::to_string(z) + ", 1));");
    EXPECT_EQ(err, "");
    return get_gameobj_by_ser_id(atoi(eval(std::string(name) + ".getSerId()").c_str()));
  }
  // A universe (as the gameplay mode makes it) with an empty resources table.
  void make_universe() {
    ASSERT_EQ(run("test_universe <- { resources = {} };"), "");
    universe = sqbind::getSlot(sqbind::SqObject::root(vm()), "test_universe");
  }
  static int count_objects_of(int class_id) {
    int n = 0;
    for (const ObjectListRef& l : object_lists)
      for (BaseObject* o : *l.list) n += o->getClassId() == class_id && o->state == 0;
    return n;
  }
  int events_of(const char* type) {
    return atoi(eval("count_events(\"" + std::string(type) + "\")").c_str());
  }
};

TEST_F(WorldObjectsTest, AFireballBurnsATreeThatRegrowsLater) {
  TreeObject* tree = static_cast<TreeObject*>(spawn("tree", "TreeObject", 40, 40));
  ASSERT_NE(tree, nullptr);
  TreeObject* far_tree = static_cast<TreeObject*>(spawn("far", "TreeObject", 60, 40));
  steps(0.1f);
  // The fireball's fire at the tree.
  ASSERT_EQ(run("burn_around(vec4f(40, 2, 40, 1), 2.0);"), "");
  EXPECT_TRUE(tree->isBurning());
  EXPECT_EQ(eval("tree.isBurning()"), "true");
  EXPECT_EQ(BurnEffect_list.count(), 1);
  EXPECT_FALSE(far_tree->isBurning());

  steps(9.0f);
  EXPECT_FALSE(tree->isBurning());
  EXPECT_TRUE(tree->charred);
  EXPECT_FALSE(tree->isPrey());
  EXPECT_EQ(BurnEffect_list.count(), 0);  // the fire went out with the tree
  EXPECT_EQ(far_tree->charred, 0);

  steps(95.0f);
  EXPECT_EQ(tree->charred, 0);
  EXPECT_EQ(events_of("tree_regrown"), 1);
  float sapling = tree->growth;
  EXPECT_LT(sapling, 0.5f);
  steps(30.0f);
  EXPECT_GT(tree->growth, sapling);
  EXPECT_EQ(events_of("tree_burning"), 1);
}

TEST_F(WorldObjectsTest, ClaimingAWellGivesIncomeWhileItsGathererLives) {
  Player* p = create_player(v_make(20, 10, 20, 1));
  CastleObject* castle = static_cast<CastleObject*>(new_gameobj_by_id(gameobj_id_by_name("CastleObject")));
  castle->pos = v_make(90, 2, 50, 1);
  p->castle = castle;
  ManaBall* well = static_cast<ManaBall*>(spawn("well", "ManaBall", 50, 50));
  ASSERT_NE(well, nullptr);
  well->income = 2.0f;
  steps(0.1f);
  EXPECT_FLOAT_EQ(get_owned_mana(), 0.0f);
  EXPECT_GT(v_y(well->pos), 2.0f + 3.0f);  // it floats over the land

  ASSERT_EQ(run("well.claim();"), "");
  EXPECT_FLOAT_EQ(get_owned_mana(), 2.0f);
  EXPECT_EQ(eval("well.isMine()"), "true");
  EXPECT_EQ(eval("count_claimed_wells()"), "1");
  EXPECT_EQ(events_of("mana_claimed"), 1);
  ASSERT_EQ(ManaGatherer_list.count(), 1);
  ManaGatherer* g = ManaGatherer_list[0];

  // It walks from its well to the castle.
  float before = gameobj_dist(g, castle->pos);
  steps(5.0f);
  EXPECT_LT(gameobj_dist(g, castle->pos), before - 10.0f);

  // Lost in lava: the income stops until a new gatherer is summoned.
  pour((int)lrintf(v_x(g->pos)), (int)lrintf(v_z(g->pos)), 2, -1.0f);
  steps(1.0f);
  EXPECT_EQ(ManaGatherer_list.count(), 0);
  EXPECT_FLOAT_EQ(get_owned_mana(), 0.0f);
  EXPECT_EQ(events_of("gatherer_died"), 1);
  for (int i = 0; i < HMAP_CELLS; i++) HeightmapData::water[i] = {};
  steps(21.0f);
  EXPECT_EQ(ManaGatherer_list.count(), 1);
  EXPECT_FLOAT_EQ(get_owned_mana(), 2.0f);

  toggle_mana_cheat();
  EXPECT_GT(get_owned_mana(), 50.0f);
  toggle_mana_cheat();

  // Entering the world again makes a new player object: the god's wells stay its own.
  p->destroy();
  delete_gameobj();
  Player* again = create_player(v_make(20, 10, 20, 1));
  again->castle = castle;
  EXPECT_FLOAT_EQ(get_owned_mana(), 2.0f);
}

TEST_F(WorldObjectsTest, TheWorldRulesGiveObjectsTooltips) {
  create_player(v_make(20, 10, 20, 1));
  spawn("well", "ManaBall", 50, 50);
  spawn("tree", "TreeObject", 80, 80);
  spawn("cat", "LandMonster", 120, 120);
  EXPECT_EQ(eval("get_world_tooltip(well)"), "Mana well, 1 mana a second");
  ASSERT_EQ(run("well.claim(); burn_around(vec4f(80, 2, 80, 1), 1.0);"), "");
  EXPECT_EQ(eval("get_world_tooltip(well)"), "Mana well, 1 mana a second (yours)");
  EXPECT_EQ(eval("get_world_tooltip(tree)"), "A burning tree");
  EXPECT_EQ(eval("get_world_tooltip(cat)"), "Caterpillar");
  ASSERT_EQ(run("r <- place_resource(\"seed\", vec4f(10, 0, 10, 1), 2);"
                "s <- place_spell_scroll(\"LightningSpell\", vec4f(12, 0, 10, 1));"), "");
  EXPECT_EQ(eval("get_world_tooltip(r)"), "Rare seed (2)");
  EXPECT_EQ(eval("get_world_tooltip(s)"), "A scroll: Lightning");
  ASSERT_EQ(run("cat.destroy();"), "");
  steps(0.05f);
  EXPECT_EQ(eval("get_world_tooltip(cat) == null"), "true");  // a dead object has none
}

struct FluidCase {
  const char* monster;
  float fluid;      // depth under it; negative is lava
  float seconds;    // it must be dead by then (or alive, when survives)
  bool survives;
};

TEST_F(WorldObjectsTest, WaterDrownsAndLavaBurnsMonsters) {
  const FluidCase cases[] = {
      {"LandMonster", 2.0f, 6.0f, false},    // a flood (or a water globe) drowns a caterpillar
      {"LandMonster", -1.0f, 1.0f, false},   // lava kills it at once
      {"LandMonster", 0.0f, 10.0f, true},    // on dry land it lives
      {"Tentacle", 0.0f, 10.0f, false},      // a tentacle left without water dies
      {"Tentacle", 4.0f, 10.0f, true},
      {"WyvernMonster", -1.0f, 10.0f, true},  // flying high over lava it is safe
  };
  for (const FluidCase& c : cases) {
    SCOPED_TRACE(std::string(c.monster) + " in " + std::to_string(c.fluid));
    flat_land(2.0f);
    pour(100, 100, 12, c.fluid);
    BaseObject* m = spawn("m", c.monster, 100, 100);
    ASSERT_NE(m, nullptr);
    int killed = events_of("monster_killed");
    steps(c.seconds);
    EXPECT_EQ(eval("m.isAlive()"), c.survives ? "true" : "false");
    EXPECT_EQ(events_of("monster_killed"), killed + (c.survives ? 0 : 1));
    remove_all_monsters();
    steps(0.05f);
  }
  EXPECT_EQ(count_alive_monsters(), 0);
}

TEST_F(WorldObjectsTest, ACaterpillarEatsTreesAndATowerShootsIt) {
  TreeObject* tree = static_cast<TreeObject*>(spawn("tree", "TreeObject", 70, 70));
  LandMonster* cat = static_cast<LandMonster*>(spawn("cat", "LandMonster", 80, 70));
  steps(12.0f);
  EXPECT_TRUE(tree->charred);  // eaten to a stump
  // The body trails the head a segment's gap apart.
  vec4f ahead = cat->pos;
  for (vec4f s : cat->segment) {
    vec4f d = v_sub(s, ahead);
    EXPECT_LE(sqrtf(v_dot3(d, d)), 0.9f + 1e-3f);
    ahead = s;
  }

  spawn("tower", "GuardTower", 75, 80);
  float health = cat->health;
  steps(3.0f);
  EXPECT_LT(cat->health, health);
  steps(12.0f);
  EXPECT_EQ(eval("cat.isAlive()"), "false");
}

TEST_F(WorldObjectsTest, ObjectsFollowTheLandAsItSinksAndRises) {
  const char* classes[] = {"Stone1StaticObject", "TreeObject", "Menhir1StaticObject", "MonsterNest", "GuardTower"};
  flat_land(10.0f);
  std::vector<WorldObj*> objs;
  for (int i = 0; i < 5; i++) objs.push_back(static_cast<WorldObj*>(spawn("o", classes[i], 120.0f + 3 * i, 120)));
  steps(0.1f);
  for (WorldObj* o : objs) EXPECT_FLOAT_EQ(v_y(o->pos), 10.0f) << o->getClassName();

  // The land under them sinks to 1 (as a pit spell makes it) and moves there step by step.
  for (int z = 100; z < 140; z++)
    for (int x = 100; x < 150; x++) HeightmapData::target_hmap[hmap_index(x, z)] = 1.0f;
  for (int i = 0; i < 400; i++) {
    HeightmapData::updateHmap(0.05f);
    update_gameobj(0.05f);
    for (WorldObj* o : objs) {
      float land = get_land_height(v_x(o->pos), v_z(o->pos));
      // Never below the land; falling at most a little behind it.
      ASSERT_GE(v_y(o->pos), land - 1e-4f) << o->getClassName();
      ASSERT_LT(v_y(o->pos), land + 0.5f) << o->getClassName();
    }
  }
  for (WorldObj* o : objs) EXPECT_NEAR(v_y(o->pos), 1.0f, 1e-3f) << o->getClassName();

  // And it carries them up again.
  for (int z = 100; z < 140; z++)
    for (int x = 100; x < 150; x++) HeightmapData::target_hmap[hmap_index(x, z)] = 6.0f;
  for (int i = 0; i < 400; i++) {
    HeightmapData::updateHmap(0.05f);
    update_gameobj(0.05f);
  }
  for (WorldObj* o : objs) EXPECT_NEAR(v_y(o->pos), 6.0f, 1e-3f) << o->getClassName();
}

// ---- things to pick up, houses, the castle under attack, volcanoes and springs

TEST_F(WorldObjectsTest, ResourcesAndScrollsAreTakenByFlyingThroughThem) {
  static PlayerObject* p;
  p = static_cast<PlayerObject*>(create_player(v_make(200, 30, 200, 1)));
  struct Case {
    const char* place;  // the script that lays it at (50, 50)
    int (*kept)();      // what the god has of it
    const char* event;
    bool needs_universe;
  };
  const Case cases[] = {
      {"o <- place_resource(\"shard\", vec4f(50, 0, 50, 1), 3);", [] { return get_glob_res_amount("shard"); },
       "resource_picked", true},
      {"o <- place_spell_scroll(\"MeteorSpell\", vec4f(50, 0, 50, 1), 2);",
       [] {
         for (int i = 0; i < p->grid.count; i++)
           if (p->grid.class_id[i] == CLS_MeteorSpell) return p->grid.amount[i];
         return 0;
       },
       "spell_picked", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.place);
    universe = sqbind::SqObject();
    ASSERT_EQ(run(c.place), "");
    p->pos = v_make(200, 30, 200, 1);
    steps(1.0f);
    EXPECT_EQ(eval("o.isAlive()"), "true");  // far from the god it lies on
    // The god flies through it: counted at once, then it flies to the god and is gone.
    p->pos = v_make(50.5f, 4.0f, 50.0f, 1);
    if (c.needs_universe) {
      // Without a universe to keep it in, it is not taken (and nothing is lost).
      steps(0.5f);
      EXPECT_EQ(eval("o.isAlive()"), "true");
      EXPECT_EQ(events_of(c.event), 0);
      EXPECT_EQ(c.kept(), 0);
      make_universe();
    }
    steps(0.05f);
    EXPECT_EQ(c.kept(), c.needs_universe ? 3 : 2);
    EXPECT_EQ(events_of(c.event), 1);
    steps(1.0f);
    EXPECT_EQ(eval("o.isAlive()"), "false");
    EXPECT_EQ(c.kept(), c.needs_universe ? 3 : 2);  // counted once
    EXPECT_EQ(events_of(c.event), 1);
  }
  // Names not in their tables are refused.
  EXPECT_NE(run("place_resource(\"gold\", vec4f(1, 0, 1, 1));"), "");
  EXPECT_NE(run("place_spell_scroll(\"SpellObject\", vec4f(1, 0, 1, 1));"), "");
}

TEST_F(WorldObjectsTest, HousesBurnInLavaAndFireAndAreWashedAwayByFloods) {
  struct Case {
    const char* what;
    float fluid;    // on the house's cells; negative is lava
    bool fire;      // a fireball's fire at the house
    float seconds;
    const char* event;  // null: it still stands
    int ground;         // of its cells afterwards
  };
  const Case cases[] = {
      {"lava", -0.5f, false, 16.0f, "house_burnt", GT_ROCK},
      {"fire", 0.0f, true, 16.0f, "house_burnt", GT_ROCK},
      {"a flood", 2.5f, false, 22.0f, "house_flooded", GT_SOIL},
      {"shallow water", 0.6f, false, 40.0f, nullptr, GT_HOUSE},
      {"dry land", 0.0f, false, 40.0f, nullptr, GT_HOUSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    remove_all_gameobj();
    flat_land(2.0f);
    houses({{60, 60, 3, 2}});
    ASSERT_EQ(run("find_village_houses();"), "");
    ASSERT_EQ(Sensor_list.count(), 1);
    HouseObject* h = static_cast<HouseObject*>(Sensor_list[0]);
    ASSERT_EQ(h->getClassId(), CLS_HouseObject);
    EXPECT_EQ(h->cell_x, 60);
    EXPECT_EQ(h->size_x, 3);
    EXPECT_EQ(h->size_z, 2);
    if (c.fluid != 0) pour(61, 60, 1, c.fluid);
    if (c.fire) {
      ASSERT_EQ(run("burn_around(vec4f(61.5, 2, 61, 1), 1.0);"), "");
    }
    int before = c.event ? events_of(c.event) : 0;
    steps(c.seconds);
    for (int z = 60; z < 62; z++)
      for (int x = 60; x < 63; x++) EXPECT_EQ(ground_of(x, z), c.ground) << x << "," << z;
    if (c.event) {
      EXPECT_EQ(events_of(c.event), before + 1);
      EXPECT_EQ(count_objects_of(CLS_HouseObject), 0);
    } else {
      EXPECT_EQ(count_objects_of(CLS_HouseObject), 1);
      EXPECT_FALSE(h->isBurning());
    }
  }
}

TEST_F(WorldObjectsTest, WyvernsAndCaterpillarsHurtTheGodAndWearDownTheCastle) {
  struct Case {
    const char* monster;
    bool god_near;     // the god hovers at the monster
    bool castle_near;  // the castle stands 10 units away
    bool god_hurt, castle_hurt;
  };
  const Case cases[] = {
      {"WyvernMonster", true, false, true, false},
      {"WyvernMonster", false, true, false, true},
      {"LandMonster", false, true, false, true},
      {"LandMonster", true, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.monster) + (c.god_near ? " near the god" : " near the castle"));
    remove_all_gameobj();
    delete_gameobj();
    PlayerObject* p = static_cast<PlayerObject*>(create_player(v_make(200, 40, 200, 1)));
    CastleBuilding* castle = static_cast<CastleBuilding*>(new_gameobj_by_id(gameobj_id_by_name("CastleObject")));
    castle->pos = c.castle_near ? v_make(110, 2, 100, 1) : v_make(10, 2, 240, 1);
    p->castle = castle;
    WorldObj* m = static_cast<WorldObj*>(spawn("m", c.monster, 100, 100));
    ASSERT_NE(m, nullptr);
    for (int i = 0; i < 20 * 20; i++) {
      // The god keeps close to it, low over the land.
      if (c.god_near) p->pos = v_add(m->pos, v_make(0.5f, 1.0f, 0, 0));
      update_gameobj(0.05f);
    }
    EXPECT_EQ(p->health < PLAYER_MAX_HEALTH, c.god_hurt) << p->health;
    EXPECT_EQ(castle->health < CASTLE_MAX_HEALTH, c.castle_hurt) << castle->health;
    if (c.god_hurt) {
      EXPECT_GT(events_of("player_hit"), 0);
    }
  }
  // A castle worn down to nothing falls, and the god may found another.
  CastleBuilding* castle = static_cast<CastleBuilding*>(CastleObject_list[0]);
  castle->health = 1;
  castle->pos = v_make(110, 2, 100, 1);
  int hits = events_of("castle_destroyed");
  steps(8.0f);
  EXPECT_EQ(events_of("castle_destroyed"), hits + 1);
  EXPECT_EQ(count_objects_of(CLS_CastleObject), 0);  // gone (and deleted: not to be looked at again)
  EXPECT_EQ(local_player->castle.get(), nullptr);
}

TEST_F(WorldObjectsTest, AnEruptingVolcanoThrowsLavaBombsOntoItsSlopes) {
  NaturalVolcano* v = static_cast<NaturalVolcano*>(spawn("v", "NaturalVolcano", 128, 128));
  v->rest_time = 0.01f;
  int most_in_flight = 0;
  bool lava_away = false;
  for (int i = 0; i < 20 * 14; i++) {
    update_gameobj(0.05f);
    int bombs = 0;
    for (BaseObject* o : VolcanoMissile_list) bombs += o->getClassId() == CLS_LavaBomb && o->state == 0;
    most_in_flight = std::max(most_in_flight, bombs);
    // Lava that only a bomb can have put there: beyond the vent's own cells.
    for (int z = 100; z < 156 && !lava_away; z++)
      for (int x = 100; x < 156 && !lava_away; x++)
        if (HeightmapData::water[hmap_index(x, z)].amount < 0 && (abs(x - 128) > 4 || abs(z - 128) > 4)) lava_away = true;
  }
  EXPECT_GT(v->erupt_time + v->rest_time, 0.0f);
  EXPECT_GT(most_in_flight, 0);
  EXPECT_TRUE(lava_away);
}

TEST_F(WorldObjectsTest, PopulatingAWorldGivesHousesSpringsResourcesAndScrolls) {
  // A lake marked by the generation, and two villages' houses, one across the map's edge.
  for (int z = 90; z < 110; z++)
    for (int x = 150; x < 170; x++) {
      HeightmapData::water[hmap_index(x, z)].amount = 1.0f;
      mark_rect(x, z, x, z, MARK_WATER, 0);
    }
  houses({{30, 30, 4, 3}, {254, 200, 4, 2}});
  mark_rect(20, 40, 40, 50, MARK_PLACE, 0);  // the village's open ground
  ASSERT_EQ(run("populate_world(\"hills\");"), "");
  std::vector<HouseObject*> found;
  for (Sensor* s : Sensor_list)
    if (s->getClassId() == CLS_HouseObject) found.push_back(static_cast<HouseObject*>(s));
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0]->cell_x, 30);
  EXPECT_EQ(found[0]->size_x, 4);
  EXPECT_EQ(found[0]->size_z, 3);
  EXPECT_EQ(found[1]->cell_x, 254);  // one block, not two halves
  EXPECT_EQ(found[1]->size_x, 4);

  ASSERT_GT(WaterSource_list.count(), 0);
  for (WaterSource* w : WaterSource_list) {
    int x = (int)lrintf(v_x(w->pos)), z = (int)lrintf(v_z(w->pos));
    EXPECT_TRUE(x >= 148 && x < 172 && z >= 88 && z < 112) << x << "," << z;  // on the lake's shore
  }
  EXPECT_GT(GlobResObject_list.count(), 0);
  EXPECT_GT(SpellObject_list.count(), 0);
  for (SpellObject* o : SpellObject_list) EXPECT_NE(get_spell_info(o->getClassId()), nullptr);
  // A spring keeps its shore wet.
  WaterSource* w = WaterSource_list[0];
  int at = hmap_index((int)lrintf(v_x(w->pos)), (int)lrintf(v_z(w->pos)));
  HeightmapData::water[at].amount = 0;
  steps(0.5f);
  EXPECT_GT(HeightmapData::water[at].amount, 0.0f);
}

TEST_F(WorldObjectsTest, ADeveloperClickPicksTheObjectWhereTheViewMeetsTheLand) {
  spawn("tree", "TreeObject", 60, 60);
  spawn("stone", "Stone1StaticObject", 90, 60);
  steps(0.05f);
  // From 20 units south and 28 up, looking down at a point: the tree's, a
  // point 3 units beside the stone, and bare land.
  auto click_at = [](float x, float z) {
    vec4f eye = v_make(x, 30, z - 20, 1);
    on_devmode_click(eye, v_norm3(v_make(0, -28, 20, 0)));
  };
  click_at(60, 60);
  EXPECT_EQ(events_of("dev_picked"), 1);
  click_at(60, 60);  // held on the same object: picked once
  EXPECT_EQ(events_of("dev_picked"), 1);
  click_at(93, 60);
  EXPECT_EQ(events_of("dev_picked"), 2);
  click_at(150, 150);
  EXPECT_EQ(events_of("dev_picked"), 2);
}

// ---- saving, loading and swapping

// Every field of the living world's objects as text, in serial-id order.
std::string describe_world() {
  std::vector<BaseObject*> all;
  for (const ObjectListRef& l : object_lists)
    for (BaseObject* o : *l.list)
      if (std::find(all.begin(), all.end(), o) == all.end()) all.push_back(o);
  std::sort(all.begin(), all.end(), [](BaseObject* a, BaseObject* b) { return a->ser_id < b->ser_id; });
  std::string s;
  char buf[512];
  auto v = [&](vec4f p) {
    snprintf(buf, sizeof(buf), " (%.9g %.9g %.9g %.9g)", v_x(p), v_y(p), v_z(p), v_w(p));
    s += buf;
  };
  auto f = [&](double x) {
    snprintf(buf, sizeof(buf), " %.9g", x);
    s += buf;
  };
  auto link = [&](WeakRefLink& r) { f(r.target ? r.target->ser_id : 0); };
  for (BaseObject* o : all) {
    s += std::string("\n") + o->getClassName() + " #" + std::to_string(o->ser_id) + ":";
    int id = o->getClassId();
    if (id == CLS_Player) {
      v(static_cast<Player*>(o)->pos);
      continue;
    }
    if (id == CLS_CastleObject) {
      f(static_cast<CastleBuilding*>(o)->health);
      continue;
    }
    WorldObj* w = static_cast<WorldObj*>(o);
    v(w->pos);
    f(w->fall_speed);
    f(w->rng);
    switch (id) {
      case CLS_TreeObject: {
        TreeObject* t = static_cast<TreeObject*>(o);
        f(t->kind), f(t->growth), f(t->burn_time), f(t->regrow_time), f(t->drown_time), f(t->yaw), f(t->scale),
            f(t->charred);
        break;
      }
      case CLS_BurnEffect: {
        BurnEffect* b = static_cast<BurnEffect*>(o);
        link(b->target), f(b->time), f(b->spread_time);
        break;
      }
      case CLS_ManaBall: {
        ManaBall* b = static_cast<ManaBall*>(o);
        f(b->income), f(b->phase), f(b->resummon_time), f(b->claimed), link(b->gatherer);
        break;
      }
      case CLS_ManaGatherer: {
        ManaGatherer* g = static_cast<ManaGatherer*>(o);
        link(g->well), f(g->health), f(g->task), f(g->carried), f(g->heading), f(g->walk);
        break;
      }
      case CLS_LandMonster: case CLS_WyvernMonster: case CLS_BirdMonster: case CLS_Tentacle: {
        BaseMonster* m = static_cast<BaseMonster*>(o);
        f(m->health), f(m->max_health), f(m->mood), f(m->heading), f(m->attack_wait), f(m->think_wait),
            f(m->hurt_time), v(m->goal), link(m->prey);
        if (id == CLS_LandMonster)
          for (vec4f& sg : static_cast<LandMonster*>(o)->segment) v(sg);
        if (id == CLS_WyvernMonster) v(static_cast<WyvernMonster*>(o)->velocity), f(static_cast<WyvernMonster*>(o)->wing);
        break;
      }
      case CLS_MonsterNest: {
        MonsterNest* n = static_cast<MonsterNest*>(o);
        f(n->range), f(n->inside), f(n->brood), f(n->max_alive), f(n->spawn_wait), f(n->health);
        for (auto& c : n->child) link(c);
        break;
      }
      case CLS_GuardTower: {
        GuardTower* t = static_cast<GuardTower*>(o);
        f(t->reload), f(t->range), f(t->health), link(t->owner);
        break;
      }
      case CLS_GuardTowerMissile: {
        GuardTowerMissile* m = static_cast<GuardTowerMissile*>(o);
        v(m->velocity), f(m->life), link(m->target);
        break;
      }
      case CLS_NaturalVolcano: {
        NaturalVolcano* n = static_cast<NaturalVolcano*>(o);
        f(n->rest_time), f(n->erupt_time), f(n->lava_rate);
        break;
      }
      case CLS_WorldPortal: {
        WorldPortal* p = static_cast<WorldPortal*>(o);
        f(p->open), f(p->spin);
        break;
      }
      case CLS_GlobResObject: {
        GlobResObject* r = static_cast<GlobResObject*>(o);
        f(r->phase), f(r->taken), f(r->res), f(r->amount);
        break;
      }
      case CLS_HouseObject: {
        HouseObject* h = static_cast<HouseObject*>(o);
        f(h->range), f(h->inside), f(h->cell_x), f(h->cell_z), f(h->size_x), f(h->size_z), f(h->burn_time),
            f(h->flood_time);
        break;
      }
      default: {
        if (o->getClassId() == CLS_SpellObject || get_spell_info(o->getClassId())) {
          SpellObject* sp = static_cast<SpellObject*>(o);
          f(sp->phase), f(sp->taken), f(sp->count);
          break;
        }
        StaticWorldObj* st = static_cast<StaticWorldObj*>(o);
        f(st->yaw), f(st->scale), f(st->melt);
      }
    }
  }
  return s;
}

// A busy corner of a world: every kind of object, in the middle of things.
void WorldObjectsTestBusyWorld(WorldObjectsTest& t) {
  Player* p = create_player(v_make(30, 10, 30, 1));
  t.spawn("t1", "TreeObject", 40, 40);
  t.spawn("t2", "TreeObject", 41, 42);
  t.spawn("t3", "TreeObject", 44, 70);
  t.spawn("w", "ManaBall", 60, 60);
  t.spawn("n", "MonsterNest", 150, 150);
  t.spawn("c", "LandMonster", 150, 155);
  t.spawn("wy", "WyvernMonster", 200, 50);
  t.spawn("b", "BirdMonster", 10, 200);
  t.spawn("s", "Stone1StaticObject", 90, 90);
  t.spawn("m", "Menhir2StaticObject", 95, 90);
  t.spawn("v", "NaturalVolcano", 220, 220);
  t.spawn("g", "GuardTower", 150, 160);
  t.spawn("pt", "WorldPortal", 20, 20);
  CastleBuilding* castle = static_cast<CastleBuilding*>(new_gameobj_by_id(gameobj_id_by_name("CastleObject")));
  castle->pos = v_make(100, 2, 30, 1);
  castle->health = 250;
  // A house of two blocks of cells (one across the map's edge), a resource
  // and a scroll lying about, and one being taken as the save is made.
  WorldObjectsTest::houses({{120, 60, 3, 2}, {254, 100, 4, 2}});
  ASSERT_EQ(t.run("find_village_houses();"
                  "r1 <- place_resource(\"vortex\", vec4f(70, 0, 200, 1), 2);"
                  "s1 <- place_spell_scroll(\"MeteorSpell\", vec4f(75, 0, 200, 1), 1);"
                  "s2 <- place_spell_scroll(\"HealingSpell\", vec4f(80, 0, 200, 1), 3);"),
            "");
  ASSERT_EQ(t.run("w.claim(); burn_around(vec4f(40, 2, 40, 1), 1.5); pt.open(); keep <- w;"), "");
  t.steps(2.0f);
  // A star under the god, on its way to it when the world is kept.
  t.make_universe();
  p->pos = v_make(50, 4, 150, 1);
  ASSERT_EQ(t.run("r2 <- place_resource(\"star\", vec4f(50, 0, 150, 1));"), "");
  t.steps(0.1f);
}

TEST_F(WorldObjectsTest, ASavedWorldLoadsBackIdenticalFieldByField) {
  WorldObjectsTestBusyWorld(*this);
  ASSERT_GT(GuardTowerMissile_list.count() + BurnEffect_list.count(), 0);
  std::string before = describe_world();
  MemoryOutputStream out;
  save_gameobjs(out);

  remove_all_gameobj();
  EXPECT_EQ(TreeObject_list.count(), 0);
  MemoryInputStream in(out.bytes.data(), out.bytes.count());
  load_gameobjs(in);
  local_player = (Player*)Player_list[0];  // as loading a world does
  EXPECT_EQ(describe_world(), before);
  // Links point at the loaded objects, and saving again writes the same bytes.
  ASSERT_EQ(ManaBall_list.count(), 1);
  EXPECT_EQ((void*)ManaBall_list[0]->gatherer.get(), (void*)ManaGatherer_list[0]);
  MemoryOutputStream again;
  save_gameobjs(again);
  ASSERT_EQ(again.bytes.count(), out.bytes.count());
  EXPECT_EQ(memcmp(again.bytes.data(), out.bytes.data(), out.bytes.count()), 0);
  // The script's globals came back too, and its objects by serial id.
  EXPECT_EQ(events_of("mana_claimed"), 1);
  EXPECT_EQ(eval("keep.isMine()"), "true");
  EXPECT_EQ(eval("keep.getSerId()"), std::to_string(ManaBall_list[0]->ser_id));
}

// Houses, resources and spell scrolls, whose records were empty before
// format 4.
bool empty_before_format_4(int class_id) {
  return class_id == CLS_HouseObject || class_id == CLS_GlobResObject || class_id == CLS_SpellObject ||
         get_spell_info(class_id);
}

// The bytes the writer of format 3 gives for the world saved in `v4`: the
// same records, but empty ones for the classes above and the castle's
// without its health.
std::vector<uint8_t> as_format_3(const MemoryOutputStream& v4) {
  const uint8_t* b = v4.bytes.data();
  auto word = [&](int at) {
    int v;
    memcpy(&v, b + at, 4);
    return v;
  };
  std::vector<uint8_t> out(b, b + 8);
  int three = 3;
  memcpy(out.data(), &three, 4);
  int at = 8;
  for (int i = 0; i < word(4); i++) {
    int class_id = word(at), size = word(at + 8);
    int kept = empty_before_format_4(class_id) ? 0 : class_id == CLS_CastleObject ? size - 4 : size;
    out.insert(out.end(), b + at, b + at + 8);
    out.insert(out.end(), (const uint8_t*)&kept, (const uint8_t*)&kept + 4);
    out.insert(out.end(), b + at + 12, b + at + 12 + kept);
    at += 12 + size;
  }
  out.insert(out.end(), b + at, b + v4.bytes.count());  // the script's globals
  return out;
}

// The description of the world without the objects of the classes above.
std::string without_empty_before_format_4(const std::string& world) {
  std::string out, line;
  for (size_t from = 0; from < world.size();) {
    size_t end = world.find('\n', from + 1);
    line = world.substr(from, end == std::string::npos ? std::string::npos : end - from);
    from = end == std::string::npos ? world.size() : end;
    if (line.find("HouseObject") == std::string::npos && line.find("GlobResObject") == std::string::npos &&
        line.find("Spell #") == std::string::npos)
      out += line;
  }
  return out;
}

TEST_F(WorldObjectsTest, AWorldOfFormat3LoadsWithEveryObjectItKeptAndItsHouses) {
  WorldObjectsTestBusyWorld(*this);
  static_cast<CastleBuilding*>(CastleObject_list[0])->health = CASTLE_MAX_HEALTH;  // format 3 had no health
  std::string before = without_empty_before_format_4(describe_world());
  MemoryOutputStream out;
  save_gameobjs(out);
  std::vector<uint8_t> v3 = as_format_3(out);

  remove_all_gameobj();
  MemoryInputStream in(v3.data(), (int)v3.size());
  ASSERT_NO_THROW(load_gameobjs(in));
  local_player = (Player*)Player_list[0];
  // Every object with a record comes back as it was, with the script's globals.
  EXPECT_EQ(without_empty_before_format_4(describe_world()), before);
  EXPECT_EQ(eval("keep.getSerId()"), std::to_string(ManaBall_list[0]->ser_id));
  // The empty records held no place: no resource or scroll lies at the
  // world's corner to be picked up. The village's blocks have their houses
  // again, which burn as before.
  for (const ObjectListRef& l : object_lists)
    for (BaseObject* o : *l.list)
      EXPECT_FALSE(o->getClassId() != CLS_HouseObject && empty_before_format_4(o->getClassId()))
          << o->getClassName() << " #" << o->ser_id;
  std::vector<std::string> blocks;
  for (BaseObject* o : Sensor_list)
    if (o->getClassId() == CLS_HouseObject && o->state == 0) {
      HouseObject* h = static_cast<HouseObject*>(o);
      blocks.push_back(std::to_string(h->cell_x) + "," + std::to_string(h->cell_z) + " " + std::to_string(h->size_x) +
                       "x" + std::to_string(h->size_z));
    }
  std::sort(blocks.begin(), blocks.end());
  EXPECT_EQ(blocks, (std::vector<std::string>{"120,60 3x2", "254,100 4x2"}));
  pour(121, 61, 0, -0.5f);
  steps(16.0f);
  EXPECT_EQ(ground_of(120, 60), GT_ROCK);
  EXPECT_EQ(ground_of(254, 100), GT_HOUSE);
}

TEST_F(WorldObjectsTest, BrokenObjectRecordsAreRefusedAndLeaveNoObjects) {
  WorldObjectsTestBusyWorld(*this);
  MemoryOutputStream out;
  save_gameobjs(out);
  std::vector<uint8_t> good(out.bytes.data(), out.bytes.data() + out.bytes.count());
  // The first world object's record: its size field follows class id and serial id.
  int first_record = 8 + 12 + 116;  // header, the player's record header and payload (with its spell state)
  struct Case {
    const char* what;
    int cut;        // keep this many bytes (0: all)
    int at, value;  // then put value at this offset (at < 0: nothing)
  };
  const Case cases[] = {
      {"cut in the middle of the records", (int)good.size() / 2, -1, 0},
      {"cut just after the header", 8, -1, 0},
      {"a record longer than its fields", 0, first_record + 8, 400},
      {"a record shorter than its fields", 0, first_record + 8, 8},
      {"a negative record size", 0, first_record + 8, -5},
      {"an object count beyond the data", 0, 4, 1000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes(good.begin(), good.begin() + (c.cut ? c.cut : (int)good.size()));
    if (c.at >= 0) memcpy(&bytes[c.at], &c.value, 4);
    remove_all_gameobj();
    MemoryInputStream in(bytes.data(), (int)bytes.size());
    EXPECT_THROW(load_gameobjs(in), InputStream::Exception);
    for (const ObjectListRef& l : object_lists) EXPECT_TRUE(l.list->empty()) << l.name;
  }
}

TEST_F(WorldObjectsTest, ALiveModuleSwapKeepsEveryObjectAndItsState) {
  WorldObjectsTestBusyWorld(*this);
  std::string before = describe_world();
  TreeObject* sapling = TreeObject_list[2];
  sapling->growth = 0.3f;
  before = describe_world();

  unload_gameobj_module();
  load_gameobj_module((std::string(test_folder("QV_TEST_MODULES")) + "/variant/" GAMEOBJ_MODULE_FILE).c_str());
  bind_gameobj(vm());
  EXPECT_EQ(describe_world(), before);
  for (const ObjectListRef& l : object_lists)
    for (BaseObject* o : *l.list) EXPECT_EQ(o->onMessage(0), 2) << o->getClassName();

  // The new build runs them on, and scripts still reach them.
  steps(2.0f);
  EXPECT_GT(sapling->growth, 0.3f);
  EXPECT_EQ(eval("t3.getGrowth() > 0.3"), "true");
  EXPECT_EQ(eval("count_objects(\"TreeObject\")"), "3");
  EXPECT_EQ(eval("count_objects(\"MonsterNest\")"), "1");
}

// Drawing on the real device: every object near the camera is queued into
// its mesh's renderer, objects far away are not.
TEST(WorldObjectsDrawing, ObjectsNearTheCameraGoToTheirMeshesRenderers) {
  DrawingModule module;
  ASSERT_TRUE(module.open() && stone1_inst.isReady());

  auto make = [](const char* cls, float x, float z) {
    WorldObj* o = (WorldObj*)new_gameobj_by_id(gameobj_id_by_name(cls));
    o->pos = v_make(x, 0, z, 1);
    return o;
  };
  make("TreeObject", 130, 130);
  ((TreeObject*)make("TreeObject", 135, 128))->kind = TREE_FIR;
  make("Stone1StaticObject", 120, 126);
  make("TreeObject", 0, 0);  // across the map from the camera: too far
  update_gameobj(0.05f);
  cur_view_itm = Matrix44::identity();
  cur_view_itm.m[3][0] = 128, cur_view_itm.m[3][1] = 20, cur_view_itm.m[3][2] = 110;
  set_back_buffer_target();
  inst_draw_counts = {};
  render_gameobj(0.0f);
  EXPECT_EQ(inst_draw_counts.instances, 3);
  EXPECT_EQ(inst_draw_counts.draws, 3);  // one per mesh: broadleaf, fir, stone

  // Moved by a whole turn of the map, the camera sees the same.
  cur_view_itm.m[3][0] = 128 + 256;
  inst_draw_counts = {};
  render_gameobj(0.0f);
  EXPECT_EQ(inst_draw_counts.instances, 3);

  // Each creature and building alone: the records and draws its own meshes
  // make. The stand-ins drawn when a mesh is missing give other counts.
  struct Case {
    const char* cls;
    bool step;  // a caterpillar's body is laid out by its first step
    int instances, draws;
  } cases[] = {
      {"LandMonster", true, 8, 6},            // head, six bent segments (four meshes), tail
      {"WyvernMonster", false, 3, 3},         // head, bent body with the wings, tail
      {"ManaGatherer", false, 3, 2},          // morphing body, two eyes
      {"BirdMonster", false, 3, 2},           // body, two wings
      {"HumanoidStaticObject", false, 1, 1},
      {"MonsterNest", false, 1, 1},
      {"GuardTower", false, 1, 1},
      {"WorldPortal", false, 1, 1},
      {"ManaBall", false, 1, 1},
      {"Tentacle", false, 1, 1},
      {"GlobResObject", false, 1, 1},  // a small crystal
      {"MeteorSpell", false, 1, 1},    // a scroll
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cls);
    remove_all_gameobj();
    make(c.cls, 130, 130);
    if (c.step) update_gameobj(0.05f);
    inst_draw_counts = {};
    render_gameobj(0.0f);
    EXPECT_EQ(inst_draw_counts.instances, c.instances);
    EXPECT_EQ(inst_draw_counts.draws, c.draws);
  }

  // A broadleaf tree ahead of the camera takes fewer triangles the farther
  // it stands (near, far and farthest meshes).
  const float distances[] = {20, 60, 120};
  int64_t triangles[3];
  for (int i = 0; i < 3; i++) {
    SCOPED_TRACE(distances[i]);
    remove_all_gameobj();
    make("TreeObject", 128, 110 + distances[i]);
    inst_draw_counts = {};
    render_gameobj(0.0f);
    EXPECT_EQ(inst_draw_counts.instances, 1);
    triangles[i] = inst_draw_counts.triangles;
  }
  EXPECT_GT(triangles[0], triangles[1]);
  EXPECT_GT(triangles[1], triangles[2]);
}

}  // namespace
