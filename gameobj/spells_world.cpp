// What the spells do to the world: land shaped through the brushes and
// generators on the target heights (the land then moves there smoothly),
// water and lava added to or taken from the fluid grid, fire and lightning.
#include <cmath>
#include <cstring>
#include "module.h"
#include "fx/trailFx.h"
#include "lib/utils.h"
#include "sound/sound.h"
#include "world/heightmap.h"
#include "world/hmGen.h"
#include "world/noise.h"

using namespace HeightmapData;

namespace {

// One cell gets fluid: water (amount > 0) or lava (amount < 0). Where the
// other fluid lies, equal volumes of both become rock on the cell (the land
// rises by that volume) and hiss into steam; what is left over stays.
void add_fluid_to_cell(int i, float amount) {
  float& a = water[i].amount;
  if (amount == 0) return;
  if ((a < 0 && amount > 0) || (a > 0 && amount < 0)) {
    float q = fminf(fabsf(a), fabsf(amount));
    hmap[i] += q;
    target_hmap[i] += q;
    a += amount > 0 ? q : -q;
    amount += amount > 0 ? -q : q;
    water_vapor_fx(i & 255, i >> 8, hmap[i] + fabsf(a), q);
    if (amount == 0) return;
  }
  a += amount;
}

// Spreads `volume` (depth times cells; negative for lava) over the disc of
// radius r around (cx, cz), more at the centre than at the rim. A disc too
// small to hold a cell gets all of it in the nearest cell.
void add_fluid_disc(float cx, float cz, float r, float volume) {
  DiscBounds b = disc_bounds(cx, cz, r);
  double total = 0;
  for (int z = b.z0; z <= b.z1; z++)
    for (int x = b.x0; x <= b.x1; x++) {
      float d2 = disc_dist2(x, z, cx, cz);
      if (d2 < r * r) total += 1.0 - d2 / (r * r);
    }
  if (total <= 0) {
    add_fluid_to_cell(hmap_index(nearest_int(cx), nearest_int(cz)), volume);
    return;
  }
  for (int z = b.z0; z <= b.z1; z++)
    for (int x = b.x0; x <= b.x1; x++) {
      float d2 = disc_dist2(x, z, cx, cz);
      if (d2 < r * r) add_fluid_to_cell(hmap_index(x, z), (float)(volume * (1.0 - d2 / (r * r)) / total));
    }
}

// Takes up to `volume` of water from the disc (lava is left alone); returns
// how much was taken.
float drain_disc(float cx, float cz, float r, float volume) {
  DiscBounds b = disc_bounds(cx, cz, r);
  float wet = 0;
  for (int z = b.z0; z <= b.z1; z++)
    for (int x = b.x0; x <= b.x1; x++)
      if (disc_dist2(x, z, cx, cz) < r * r) wet += fmaxf(0.0f, water[hmap_index(x, z)].amount);
  if (wet <= 0) return 0;
  float share = fminf(1.0f, volume / wet);
  for (int z = b.z0; z <= b.z1; z++)
    for (int x = b.x0; x <= b.x1; x++) {
      if (disc_dist2(x, z, cx, cz) >= r * r) continue;
      float& a = water[hmap_index(x, z)].amount;
      if (a > 0) a -= a * share;
    }
  return wet * share;
}

// Blends a packed colour towards a target by w (0..1).
D3dColor blend_color(D3dColor c, vec4f target, float w) {
  vec4f v = color_to_vec(c);
  return vec_to_color(v_add(v, v_mul(v_sub(target, v), v_splat(w))));
}

// Fire leaves ash on the ground cover, strongest at the centre.
void scorch_disc(float cx, float cz, float r, float strength) {
  DiscBounds b = disc_bounds(cx, cz, r);
  const vec4f ash = v_make(0.08f, 0.07f, 0.06f, 0.8f);
  for (int z = b.z0; z <= b.z1; z++)
    for (int x = b.x0; x <= b.x1; x++) {
      float d2 = disc_dist2(x, z, cx, cz);
      if (d2 >= r * r) continue;
      int i = hmap_index(x, z);
      if (water[i].amount > 0.05f) continue;
      float w = strength * (1.0f - d2 / (r * r));
      Surface& s = surface[i];
      s.top_color = blend_color(s.top_color, ash, w);
      if (w >= 0.5f && info_ground(s.info) != GT_HOUSE) s.info = info_with_cover(s.info, ST_ASH);
    }
}

bool is_monster_class(int id) {
  return id == CLS_LandMonster || id == CLS_WyvernMonster || id == CLS_BirdMonster || id == CLS_Tentacle ||
         id == CLS_GhostMonster;
}

// Harm of everything but the player and the spells' own objects within
// reach, falling off towards the rim.
struct AreaHarm {
  float amount;
  float radius;
  int cause;
};

void harm_area(vec4f pos, float radius, float amount, int cause) {
  AreaHarm h = {amount, radius, cause};
  for_objects_near(
      pos, radius,
      [](BaseObject* o, vec4f, float dist, void* ctx) {
        AreaHarm* h = (AreaHarm*)ctx;
        harm_world_object(o, h->amount * (1.0f - 0.5f * dist / h->radius), h->cause);
      },
      &h);
}

}  // namespace

// ---- objects near a point

// Positions of the spells' own objects; the world's objects answer
// world_object_pos themselves.
static bool object_pos(BaseObject* o, vec4f* pos) {
  switch (o->getClassId()) {
    case CLS_WaterSource: *pos = static_cast<WaterSource*>(o)->pos; return true;
    case CLS_LavaSource: *pos = static_cast<LavaSource*>(o)->pos; return true;
    case CLS_ThunderstormObject: *pos = static_cast<ThunderstormObject*>(o)->pos; return true;
    default: break;
  }
  if (is_missile_class(o->getClassId())) {
    *pos = static_cast<BaseMissile*>(o)->pos;
    return true;
  }
  return world_object_pos(o, pos);
}

static float wrap_offset(float d) { return d - 256.0f * floorf(d / 256.0f + 0.5f); }

void for_objects_near(vec4f pos, float radius, NearObjectVisitor fn, void* ctx) {
  float x = v_x(pos), z = v_z(pos);
  ProximityQuery q;
  q.proximityQuery({x - radius, z - radius, x + radius, z + radius}, false);
  // Collected first: a visitor may destroy or create objects.
  DynArray<GameObj*> found;
  for (int b : q.bins)
    for (GameObj* o : proximity[b]) found.push_back(o);
  for (GameObj* o : found) {
    if (o->state != OBJ_ALIVE) continue;
    vec4f p;
    if (!object_pos(o, &p)) continue;
    float dx = wrap_offset(v_x(p) - x), dz = wrap_offset(v_z(p) - z);
    float dist = sqrtf(dx * dx + dz * dz);
    if (dist <= radius) fn(o, p, dist, ctx);
  }
}

namespace gameobj {

// ---- land

// A round hill (negative height: a pit) on the target heights; the land
// rises there over the next seconds.
void create_hill(vec4f pos, float radius, float height) {
  circle_brush(v_x(pos), v_z(pos), radius, height, 1.0f, target_hmap);
  vec4f ground = get_land_pos_at(pos);
  for (int i = 0; i < 12; i++) {
    float a = (float)i * 0.5235988f;
    spawn_volcano_smoke_fx(v_add(ground, v_make(cosf(a) * radius * 0.8f, 0, sinf(a) * radius * 0.8f, 0)), 0.3f);
  }
}

// A crack along the line from `from` towards `to`, centred on `to`: two
// scarps facing each other, whose sunken sides meet in a trench of about
// `depth` while the land beside both stays where it was. A scarp of the
// generator runs across the whole map, so the pair is made on an empty grid
// and only its middle, CRACK_HALF_LENGTH to either side of the target and
// fading towards the ends, is added to the target heights.
void carve_crack(vec4f from, vec4f to, float depth) {
  static float delta[HMAP_CELLS];
  float dx = wrap_offset(v_x(to) - v_x(from)), dz = wrap_offset(v_z(to) - v_z(from));
  float len = sqrtf(dx * dx + dz * dz);
  if (len < 1e-3f) dx = 1, dz = 0, len = 1;
  dx /= len, dz /= len;
  // Across the crack.
  float nx = -dz, nz = dx;
  const float half_width = 1.5f;
  Point2 c1(v_x(to) + nx * half_width, v_z(to) + nz * half_width);
  Point2 c2(v_x(to) - nx * half_width, v_z(to) - nz * half_width);
  memset(delta, 0, sizeof(delta));
  HeightmapData::genFault(c1, Point2(nx, nz), depth, 0.5f, 1.0f, nullptr, -1, 255, delta);
  HeightmapData::genFault(c2, Point2(-nx, -nz), depth, 0.5f, 1.0f, nullptr, -1, 255, delta);
  const float half_length = spell_tuning::CRACK_HALF_LENGTH;
  for (int z = 0; z < 256; z++)
    for (int x = 0; x < 256; x++) {
      int i = hmap_index(x, z);
      if (delta[i] == 0) continue;
      float along = wrap_offset((float)x - v_x(to)) * dx + wrap_offset((float)z - v_z(to)) * dz;
      float k = along / half_length;
      if (k * k >= 1.0f) continue;
      target_hmap[i] += delta[i] * (1.0f - k * k) * (1.0f - k * k);
    }
  vec4f ground = get_land_pos_at(to);
  for (int i = -4; i <= 4; i++)
    spawn_volcano_smoke_fx(v_add(ground, v_make(dx * (float)i * 4.0f, 0, dz * (float)i * 4.0f, 0)), 0.4f);
}

// A cone with a small crater at its top.
void volcano_cone(vec4f pos, float radius, float height) {
  circle_brush(v_x(pos), v_z(pos), radius, height, 0.5f, target_hmap);
  circle_brush(v_x(pos), v_z(pos), radius * 0.22f, -height * 0.3f, 1.0f, target_hmap);
}

// ---- fluids

void add_source_lava(vec4f pos, float amount) { add_fluid_disc(v_x(pos), v_z(pos), 1.8f, -amount); }

// Negative amounts drain water.
void add_source_water(vec4f pos, float amount) {
  if (amount >= 0)
    add_fluid_disc(v_x(pos), v_z(pos), 1.8f, amount);
  else
    drain_disc(v_x(pos), v_z(pos), 3.0f, -amount);
}

void add_water_globe(vec4f pos, float amount) {
  add_fluid_disc(v_x(pos), v_z(pos), 5.0f, amount);
  vec4f ground = v_make(v_x(pos), surface_height(v_x(pos), v_z(pos)), v_z(pos), 1);
  spawn_water_source_fx(ground);
  spawn_water_vapor_fx(nearest_int(v_x(pos)) & 255, nearest_int(v_z(pos)) & 255, v_y(ground), 0.2f);
}

// A spring: a water source that flows for ever.
void add_water_source(vec4f pos) {
  WaterSource* w = static_cast<WaterSource*>(create_object(CLS_WaterSource));
  if (!w) return;
  w->pos = get_land_pos_at(pos);
  w->rate = spell_tuning::SPRING_RATE;
  w->life = -1;
  update_proximity(w, {v_x(w->pos), v_z(w->pos), v_x(w->pos), v_z(w->pos)});
  spawn_water_source_fx(w->pos);
}

// A volcano raised by a spell: the cone, and a vent on it that erupts lava
// and throws lava bombs for a while.
void add_magic_volcano(vec4f pos) {
  using namespace spell_tuning;
  volcano_cone(pos, VOLCANO_RADIUS, VOLCANO_HEIGHT);
  LavaSource* l = static_cast<LavaSource*>(create_object(CLS_LavaSource));
  if (!l) return;
  float x = v_x(pos), z = v_z(pos);
  l->pos = v_make(x, target_hmap[hmap_index(nearest_int(x), nearest_int(z))], z, 1);
  l->rate = VOLCANO_LAVA_RATE;
  l->life = VOLCANO_LIFE;
  l->bomb_timer = 1.5f;
  update_proximity(l, {x, z, x, z});
  ::play_sound_event(SFX_volcano_explosion, l->pos, v_zero());
  spawn_volcano_smoke_fx(l->pos, 2.0f);
}

// ---- fire and lightning

void apply_fireball(vec4f pos, float radius) {
  float x = v_x(pos), z = v_z(pos);
  vec4f ground = v_make(x, surface_height(x, z), z, 1);
  if (get_water(x, z) > 0.1f) {
    // Into water a fireball only steams.
    ::play_sound_event(SFX_fireball_hit_water, ground, v_zero());
    spawn_water_vapor_fx(nearest_int(x) & 255, nearest_int(z) & 255, v_y(ground), 1.0f);
    return;
  }
  ::play_sound_event(SFX_fireball_hit, ground, v_zero());
  fireball_explode_fx(ground);
  scorch_disc(x, z, radius, 1.0f);
  harm_area(ground, radius, 40.0f, SPELL_HARM_FIRE);
}

// A monster near the point if there is one, else a tree; null when nothing
// stands within the radius.
BaseObject* pick_lightning_target(vec4f pos, float radius) {
  struct Pick {
    BaseObject* monster;
    float monster_dist;
    BaseObject* tree;
    float tree_dist;
  } pick = {nullptr, radius, nullptr, radius};
  for_objects_near(
      pos, radius,
      [](BaseObject* o, vec4f, float dist, void* ctx) {
        Pick* p = (Pick*)ctx;
        int id = o->getClassId();
        if (is_monster_class(id) && dist <= p->monster_dist) p->monster = o, p->monster_dist = dist;
        if (id == CLS_TreeObject && dist <= p->tree_dist) p->tree = o, p->tree_dist = dist;
      },
      &pick);
  return pick.monster ? pick.monster : pick.tree;
}

void cast_lightning(vec4f from, vec4f to) {
  vec4f d = v_sub(to, from);
  vec4f tangent = v_make(v_x(d) * 0.3f, 6.0f, v_z(d) * 0.3f, 0);
  add_lightning_fx(from, to, tangent, 0.7f, 5.0f, 1.5f, 0.45f, D3dColor(180, 200, 255, 255), 28);
  ::play_sound_event(SFX_thstorm_lightning, to, v_zero());
  lightning_hit_fx(to);
  scorch_disc(v_x(to), v_z(to), 2.0f, 0.6f);
  harm_area(to, 2.5f, 60.0f, SPELL_HARM_LIGHTNING);
}

// The springs, drains and volcano vents give or take their fluid, one step.
void simulate_water(float dt) {
  for (int i = 0; i < WaterSource_list.count(); i++) {
    WaterSource* w = WaterSource_list[i];
    if (w->state != OBJ_ALIVE) continue;
    add_source_water(w->pos, w->rate * dt);
    w->fx_timer -= dt;
    if (w->fx_timer <= 0) {
      w->fx_timer = 0.5f;
      vec4f top = v_make(v_x(w->pos), surface_height(v_x(w->pos), v_z(w->pos)), v_z(w->pos), 1);
      if (w->rate >= 0)
        spawn_water_source_fx(top);
      else
        spawn_water_sink_fx(top);
    }
    if (w->life >= 0 && (w->life -= dt) <= 0) w->destroy();
  }
  for (int i = 0; i < LavaSource_list.count(); i++) {
    LavaSource* l = LavaSource_list[i];
    if (l->state != OBJ_ALIVE) continue;
    add_source_lava(l->pos, l->rate * dt);
    if ((l->life -= dt) <= 0) l->destroy();
  }
}

}  // namespace gameobj
