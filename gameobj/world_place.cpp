// Scattering the objects of a freshly generated world. The generation
// script calls populate_world(type) when the land is done; everything is
// drawn from the game random state, so a world's seed gives the same objects.
//
// Placement reads the surface grid: ground type, cover and the marks the
// generation left. Cells marked MARK_WATER or MARK_HOUSE get nothing; the
// village ground (MARK_PLACE) gets only statues; every cell an object takes
// is marked MARK_OBJ so no two objects share one.
//
// Houses are the blocks of house cells the villages' tile strings left.
// Springs rise on the shores of the generated waters (dry cells next to a
// MARK_WATER cell). Resources lie where their kind belongs: crystal shards
// on rock, fireblooms on ash and sand, rare seeds on soil, magic vortices
// and fallen stars anywhere. Spell scrolls (of the spells a new god does
// not hold) lie by the stone rings' cups and on the villages' open ground.
//
// Trees by ground and height: broadleaf trees on grassy soil, firs high up
// (above the tree line, or anywhere in the alpine worlds), palms on sand by
// the water, dead trees on ash.
#include <cmath>
#include <cstring>
#include "module.h"
#include "world/heightmap.h"
#include "world/noise.h"
#include "world/worldGen.h"

using gameobj::ConcreteClass;
using gameobj::class_info;
using gameobj::create_object;
using gameobj::surface_height;


namespace {

// Water a natural spring adds per second (a spell's spring gives more).
constexpr float NATURAL_SPRING_RATE = 0.6f;

struct WorldRecipe {
  const char* type;
  int groves, trees_per_grove;
  int stones, stone_rings, wells, nests, bird_flocks, tentacles;
  float fir_line;   // fraction of the height range above which trees are firs
  int palms;        // 1: palms grow on the sand
  int springs, resources, scrolls;
};

const WorldRecipe recipes[] = {
    {"hills", 60, 16, 40, 2, 6, 2, 2, 0, 0.75f, 0, 4, 12, 3},
    {"desert", 14, 8, 60, 1, 5, 3, 1, 0, 2.0f, 1, 2, 10, 2},
    {"volcanic", 36, 12, 50, 1, 5, 2, 1, 2, 0.6f, 1, 2, 12, 2},
    {"alpine", 55, 16, 50, 2, 5, 2, 2, 0, 0.35f, 0, 5, 12, 3},
    {"archipelago", 50, 14, 25, 1, 6, 2, 2, 3, 0.8f, 1, 3, 12, 3},
};

// The spells a scroll may teach: those a new god does not hold.
const int scroll_spells[] = {CLS_WaterballSpell, CLS_FaultSpell,     CLS_MeteorSpell,
                             CLS_VolcanoSpell,   CLS_WaterSinkSpell, CLS_ThunderstormSpell,
                             CLS_HealingSpell,   CLS_LightningSpell, CLS_GuardTowerSpell};

const WorldRecipe& recipe_of(const char* type) {
  for (const WorldRecipe& r : recipes)
    if (type && strcmp(r.type, type) == 0) return r;
  return recipes[0];
}

HeightmapData::Surface& surface_at(int x, int z) { return HeightmapData::surface[hmap_index(x, z)]; }
int marks_at(int x, int z) { return (int)(surface_at(x, z).info >> 24); }
int ground_at(int x, int z) { return (int)(surface_at(x, z).info & 15); }
int cover_at(int x, int z) { return (int)((surface_at(x, z).info >> 4) & 15); }
void mark_cell(int x, int z) { mark_rect(x, z, x, z, MARK_OBJ, 0); }

// Free dry land: no object, house or water there and no fluid now.
bool free_cell(int x, int z, bool village_ok) {
  int m = marks_at(x, z);
  if (m & (MARK_OBJ | MARK_HOUSE | MARK_WATER)) return false;
  if (!village_ok && (m & MARK_PLACE)) return false;
  if ((surface_at(x, z).info & 15) == GT_HOUSE) return false;
  return HeightmapData::water[hmap_index(x, z)].amount == 0;
}

float steepness(int x, int z) { return 1.0f - v_y(gameobj::calc_land_norm((float)x, (float)z)); }

vec4f cell_pos(int x, int z) {
  return v_make((float)x, HeightmapData::hmap[hmap_index(x, z)], (float)z, 1.0f);
}

int rnd_cell() { return hmrnd(); }

WorldObj* place(int class_id, int x, int z) {
  mark_cell(x, z);
  WorldObj* o = spawn_world_object(class_id, cell_pos(x, z));
  return o;
}

void place_tree(const WorldRecipe& r, int x, int z, float lo, float hi) {
  if (!free_cell(x, z, false) || steepness(x, z) > 0.25f) return;
  int ground = ground_at(x, z), cover = cover_at(x, z);
  float h = (HeightmapData::hmap[hmap_index(x, z)] - lo) / fmaxf(hi - lo, 1e-3f);
  int kind;
  if (cover == ST_ASH)
    kind = TREE_DEAD;
  else if (ground == GT_SAND)
    kind = r.palms ? TREE_PALM : -1;
  else if (ground == GT_SOIL && cover == ST_GRASS)
    kind = h > r.fir_line ? TREE_FIR : TREE_BROADLEAF;
  else if (ground == GT_SOIL)
    kind = h > r.fir_line ? TREE_FIR : -1;
  else
    kind = -1;
  if (kind < 0) return;
  TreeObject* t = static_cast<TreeObject*>(place(CLS_TreeObject, x, z));
  if (!t) return;
  t->kind = kind;
  t->yaw = frnd() * 6.2831853f;
  t->scale = 0.55f + 0.35f * frnd();
  t->growth = 0.5f + 0.5f * frnd();
}

// A free cell of the wanted kind, tried a number of times.
template <class Test>
bool find_cell(int& ox, int& oz, int tries, Test ok) {
  for (int i = 0; i < tries; i++) {
    int x = rnd_cell(), z = rnd_cell();
    if (ok(x, z)) {
      ox = x, oz = z;
      return true;
    }
  }
  return false;
}

// A cell next to (within two cells of) the generated water.
bool by_water(int x, int z) {
  for (int dz = -2; dz <= 2; dz++)
    for (int dx = -2; dx <= 2; dx++)
      if (marks_at(x + dx, z + dz) & MARK_WATER) return true;
  return false;
}

// Whether a resource of kind res may lie on the cell.
bool resource_ground(int res, int x, int z) {
  if (!free_cell(x, z, false)) return false;
  switch (res) {
    case 0: return ground_at(x, z) == GT_ROCK;                                  // crystal shard
    case 2: return cover_at(x, z) == ST_ASH || ground_at(x, z) == GT_SAND;     // firebloom
    case 4: return ground_at(x, z) == GT_SOIL;                                  // rare seed
    default: return true;                                                       // vortex, star
  }
}

bool far_from(const DynArray<vec4f>& taken, int x, int z, float d) {
  for (const vec4f& p : taken)
    if (wrapped_dist_xz(p, v_make((float)x, 0, (float)z, 1)) < d) return false;
  return true;
}

}  // namespace

void gameobj::populate_world(const char* world_type) {
  const WorldRecipe& r = recipe_of(world_type);
  float lo, hi;
  HeightmapData::calcHtRange(lo, hi);

  // Groves: a centre on good ground, trees scattered round it.
  for (int g = 0; g < r.groves; g++) {
    int cx, cz;
    if (!find_cell(cx, cz, 40, [](int x, int z) { return free_cell(x, z, false) && steepness(x, z) < 0.2f; }))
      continue;
    float spread = 3.0f + 6.0f * frnd();
    for (int i = 0; i < r.trees_per_grove; i++) {
      float a = frnd() * 6.2831853f, d = spread * sqrtf(frnd());
      place_tree(r, cx + (int)lrintf(cosf(a) * d), cz + (int)lrintf(sinf(a) * d), lo, hi);
    }
  }

  // Stones lie about on rock and sand.
  for (int i = 0; i < r.stones; i++) {
    int x, z;
    if (!find_cell(x, z, 20, [](int x, int z) { return free_cell(x, z, false) && ground_at(x, z) != GT_SOIL; }))
      continue;
    if (WorldObj* o = place(CLS_Stone1StaticObject, x, z)) {
      StaticWorldObj* s = static_cast<StaticWorldObj*>(o);
      s->yaw = frnd() * 6.2831853f;
      s->scale = 0.6f + 0.8f * frnd();
    }
  }

  // Rings of menhirs round a stone cup, on flat high ground.
  DynArray<vec4f> rings;
  for (int i = 0; i < r.stone_rings; i++) {
    int cx, cz;
    float want = lo + (hi - lo) * 0.45f;
    if (!find_cell(cx, cz, 200, [&](int x, int z) {
          return free_cell(x, z, false) && steepness(x, z) < 0.08f &&
                 HeightmapData::hmap[hmap_index(x, z)] > want && far_from(rings, x, z, 50.0f);
        }))
      continue;
    rings.push_back(cell_pos(cx, cz));
    place(CLS_StoneCup1Object, cx, cz);
    int n = 7;
    for (int k = 0; k < n; k++) {
      float a = 6.2831853f * k / n;
      int x = cx + (int)lrintf(cosf(a) * 5.0f), z = cz + (int)lrintf(sinf(a) * 5.0f);
      if (!free_cell(x, z, false)) continue;
      if (WorldObj* o = place(k % 3 == 0 ? CLS_Menhir2StaticObject : CLS_Menhir1StaticObject, x, z)) {
        StaticWorldObj* s = static_cast<StaticWorldObj*>(o);
        s->yaw = a;
        s->scale = 0.9f + 0.3f * frnd();
      }
    }
  }

  // A statue in each village, on its open ground.
  DynArray<vec4f> statues;
  for (int i = 0; i < 40 && statues.count() < 4; i++) {
    int x, z;
    if (!find_cell(x, z, 60, [&](int x, int z) {
          return (marks_at(x, z) & MARK_PLACE) && free_cell(x, z, true) && far_from(statues, x, z, 25.0f);
        }))
      break;
    statues.push_back(cell_pos(x, z));
    if (WorldObj* o = place(CLS_HumanoidStaticObject, x, z)) static_cast<StaticWorldObj*>(o)->yaw = frnd() * 6.28f;
  }

  // Mana wells, spread apart.
  DynArray<vec4f> wells;
  for (int i = 0; i < r.wells; i++) {
    int x, z;
    if (!find_cell(x, z, 200, [&](int x, int z) { return free_cell(x, z, true) && far_from(wells, x, z, 35.0f); }))
      continue;
    wells.push_back(cell_pos(x, z));
    if (WorldObj* o = place(CLS_ManaBall, x, z)) static_cast<ManaBall*>(o)->income = 1.0f + (float)(hmrnd() % 3);
  }

  // Nests away from the villages and from where the player starts.
  DynArray<vec4f> nests;
  nests.push_back(player_start_pos);
  for (int i = 0; i < r.nests; i++) {
    int x, z;
    if (!find_cell(x, z, 300, [&](int x, int z) {
          return free_cell(x, z, false) && far_from(nests, x, z, 45.0f) && far_from(statues, x, z, 30.0f);
        }))
      continue;
    nests.push_back(cell_pos(x, z));
    MonsterNest* n = static_cast<MonsterNest*>(place(CLS_MonsterNest, x, z));
    if (!n) continue;
    n->brood = i % 3 == 2 ? BROOD_WYVERNS : BROOD_CATERPILLARS;
    n->spawn_wait = 20.0f + 20.0f * frnd();
    // Each nest starts with one monster out.
    if (BaseMonster* m = spawn_monster(n->brood == BROOD_WYVERNS ? CLS_WyvernMonster : CLS_LandMonster,
                                       cell_pos(x + 3, z)))
      n->child[0] = m;
  }

  // Birds circle over the land.
  for (int f = 0; f < r.bird_flocks; f++) {
    int x, z;
    if (!find_cell(x, z, 50, [](int x, int z) { return HeightmapData::water[hmap_index(x, z)].amount == 0; }))
      continue;
    for (int i = 0; i < 7; i++)
      spawn_monster(CLS_BirdMonster, v_make(x + srnd() * 4.0f, 0, z + srnd() * 4.0f, 1));
  }

  // A closed portal near where the player starts, in games of many worlds;
  // the world's rules open it.
  if (game_mode_has_universe) {
    int x, z;
    int sx = (int)lrintf(v_x(player_start_pos)), sz = (int)lrintf(v_z(player_start_pos));
    for (int tries = 0; tries < 200; tries++) {
      float a = frnd() * 6.2831853f, d = 10.0f + 10.0f * frnd();
      x = sx + (int)lrintf(cosf(a) * d), z = sz + (int)lrintf(sinf(a) * d);
      if (free_cell(x, z, true) && steepness(x, z) < 0.15f) {
        place(CLS_WorldPortal, x, z);
        break;
      }
    }
  }

  debug("gameobj: populated a world of type %s: %d trees, %d stones, %d wells, %d nests, %d monsters",
        r.type, TreeObject_list.count(), Stone1StaticObject_list.count(), ManaBall_list.count(), nests.count() - 1,
        LandMonster_list.count() + WyvernMonster_list.count() + BirdMonster_list.count());

  // Tentacles lurk in deep water.
  for (int i = 0; i < r.tentacles; i++) {
    int x, z;
    if (!find_cell(x, z, 300, [](int x, int z) { return HeightmapData::water[hmap_index(x, z)].amount > 3.0f; }))
      continue;
    spawn_monster(CLS_Tentacle, v_make((float)x, 0, (float)z, 1));
  }

  find_village_houses();

  // Springs on the shores.
  DynArray<vec4f> springs;
  for (int i = 0; i < r.springs; i++) {
    int x, z;
    if (!find_cell(x, z, 300, [&](int x, int z) {
          return free_cell(x, z, false) && by_water(x, z) && far_from(springs, x, z, 30.0f);
        }))
      continue;
    mark_cell(x, z);
    springs.push_back(cell_pos(x, z));
    add_spring(cell_pos(x, z));
  }

  // Resources, each kind on its ground, the kinds in turn.
  for (int i = 0; i < r.resources; i++) {
    int res = i % NUM_GLOB_RES, x, z;
    if (!find_cell(x, z, 100, [&](int x, int z) { return resource_ground(res, x, z); })) continue;
    mark_cell(x, z);
    place_glob_res(glob_res_info[res].name, cell_pos(x, z), 1 + (int)(hmrnd() % 3));
  }

  // Scrolls: by each ring's cup first, then on the villages' ground.
  for (int i = 0; i < r.scrolls; i++) {
    int spell = scroll_spells[hmrnd() % (sizeof(scroll_spells) / sizeof(scroll_spells[0]))];
    int x = 0, z = 0;
    bool found = false;
    if (i < rings.count()) {
      x = (int)lrintf(v_x(rings[i])) + 2, z = (int)lrintf(v_z(rings[i]));
      found = free_cell(x, z, false);
    }
    if (!found)
      found = find_cell(x, z, 200, [](int x, int z) { return (marks_at(x, z) & MARK_PLACE) && free_cell(x, z, true); });
    if (!found) continue;
    mark_cell(x, z);
    place_spell_scroll(spell, cell_pos(x, z), 1);
  }
}

// A spring of the land: a gentle water source that flows for ever (the
// water's evaporation keeps its pool from spreading without end).
WaterSource* gameobj::add_spring(vec4f at) {
  WaterSource* w = static_cast<WaterSource*>(create_object(CLS_WaterSource));
  if (!w) return nullptr;
  w->pos = get_land_pos_at(at);
  w->rate = NATURAL_SPRING_RATE;
  w->life = -1;
  update_proximity(w, {v_x(w->pos), v_z(w->pos), v_x(w->pos), v_z(w->pos)});
  return w;
}

