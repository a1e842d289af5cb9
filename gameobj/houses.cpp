// Village houses. The generation's tile strings leave blocks of house cells
// in the surface grid; populate_world gives each block a HouseObject, which
// watches the fluids on its cells: lava (or fire from a spell) sets it
// burning until it collapses into ash, deep water standing over it washes
// it away. A collapsed house's cells become bare ground again, so the
// terrain stops drawing them as a building.
//
// The terrain draws the tiles through render_building; a burning house's
// tiles are drawn darkened (the building shader's char byte), so the
// renderer asks for the char of each house cell it draws.
#include <cmath>
#include "module.h"
#include "fx/trailFx.h"
#include "render/view.h"
#include "sound/sound.h"
#include "world/heightmap.h"

using namespace HeightmapData;

namespace {

// A burning house stands this long before it collapses.
constexpr float HOUSE_BURN_SECONDS = 14.0f;
// Water deeper than this over half its cells, for so long, washes it away.
constexpr float HOUSE_FLOOD_DEPTH = 1.5f, HOUSE_FLOOD_SECONDS = 20.0f;
// Lava this deep on any of its cells sets it alight.
constexpr float HOUSE_LAVA_DEPTH = 0.05f;

int wrap_cell(int v) { return v & 255; }

// The burning houses, found again every step (a module swap starts it empty
// and the next step fills it); render_building reads it for every house
// cell it draws, so it stays short: only houses on fire.
DynArray<HouseObject*> burning_houses;

}  // namespace

bool BuildingObject::covers(int x, int z) const {
  int dx = wrap_cell(x - cell_x), dz = wrap_cell(z - cell_z);
  return dx < size_x && dz < size_z;
}

void BuildingObject::io(FieldIO& f) {
  Sensor::io(f);
  f.f(cell_x);
  f.f(cell_z);
  f.f(size_x);
  f.f(size_z);
  if (f.reading() && (cell_x < 0 || cell_x > 255 || cell_z < 0 || cell_z > 255 || size_x < 1 ||
                      size_x > MAX_SIZE || size_z < 1 || size_z > MAX_SIZE))
    throw InputStream::Exception("building cells out of range", f.in->position());
}

void HouseObject::io(FieldIO& f) {
  BuildingObject::io(f);
  f.f(burn_time);
  f.f(flood_time);
  if (f.reading() && !(std::isfinite(burn_time) && std::isfinite(flood_time)))
    throw InputStream::Exception("invalid house state", f.in->position());
}

void HouseObject::ignite() {
  if (burn_time > 0 || state != OBJ_ALIVE) return;
  burn_time = 0.001f;
  // The common fire: its sound, its flames, and it spreads to trees close by.
  BurnEffect* fx = static_cast<BurnEffect*>(spawn_world_object(CLS_BurnEffect, pos));
  if (fx) {
    fx->target = this;
    fx->spread_time = 1.0f + rnd();
  }
  send_world_event("house_burning", this);
}

void HouseObject::harm(float amount, HarmKind kind) {
  if (amount > 0 && (kind == HARM_FIRE || kind == HARM_LAVA || kind == HARM_LIGHTNING)) ignite();
}

void HouseObject::collapse(bool burnt) {
  for (int dz = 0; dz < size_z; dz++)
    for (int dx = 0; dx < size_x; dx++) {
      Surface& s = surface[hmap_index(cell_x + dx, cell_z + dz)];
      if (info_ground(s.info) != GT_HOUSE) continue;
      // Tile and rotation cleared; the cell is ground again and free to build on.
      uint32_t info = s.info & ~(INFO_TILE_MASK | INFO_TILE_ROT_MASK);
      info = info_with_ground(info, burnt ? GT_ROCK : GT_SOIL);
      info = info_with_cover(info, burnt ? ST_ASH : ST_OPEN);
      info = info_with_marks(info, info_marks(info) & ~(uint32_t)MARK_HOUSE);
      s.info = info;
      s.top_color = burnt ? D3dColor(30, 26, 22, 200) : D3dColor(90, 75, 55, 160);
    }
  vec4f top = v_add(pos, v_make(0, 2, 0, 0));
  gameobj::spawn_volcano_smoke_fx(top, burnt ? 2.0f : 0.5f);
  play_sound_event(burnt ? SFX_volcano_explosion : SFX_fireball_hit_water, pos, v_zero());
  send_world_event(burnt ? "house_burnt" : "house_flooded", this);
  destroy();
  remove_proximity_object(this);
}

void HouseObject::step(float dt) {
  // The house's ground: the land at its middle (the tiles follow the land by themselves).
  float land = gameobj::get_land_height(v_x(pos), v_z(pos));
  pos = v_make(v_x(pos), land, v_z(pos), 1);
  int cells = 0, deep = 0, lava = 0;
  for (int dz = 0; dz < size_z; dz++)
    for (int dx = 0; dx < size_x; dx++) {
      int i = hmap_index(cell_x + dx, cell_z + dz);
      if (info_ground(surface[i].info) != GT_HOUSE) continue;
      cells++;
      float a = water[i].amount;
      deep += a > HOUSE_FLOOD_DEPTH;
      lava += a < -HOUSE_LAVA_DEPTH;
    }
  // Its cells were turned into something else (a spell, the world script).
  if (cells == 0) {
    destroy();
    remove_proximity_object(this);
    return;
  }
  if (lava) ignite();
  if (burn_time > 0) {
    burn_time += dt;
    if (burn_time >= HOUSE_BURN_SECONDS) {
      collapse(true);
      return;
    }
    burning_houses.push_back(this);
    return;
  }
  if (2 * deep >= cells) {
    flood_time += dt;
    if (flood_time >= HOUSE_FLOOD_SECONDS) collapse(false);
  } else {
    flood_time = fmaxf(0.0f, flood_time - dt);
  }
}

namespace gameobj {

// Gives every block of house cells that has no house yet a HouseObject: the
// blocks are the 8-connected groups of house cells (wrapping), each taken
// by its bounding box. A block wider than a building can be is cut into
// pieces.
void find_village_houses() {
  static uint8_t seen[HMAP_CELLS];
  memset(seen, 0, sizeof(seen));
  for (Sensor* s : Sensor_list)
    if (s->state == OBJ_ALIVE && is_kind_of(s, CLS_BuildingObject)) {
      BuildingObject* b = static_cast<BuildingObject*>(s);
      for (int dz = 0; dz < b->size_z; dz++)
        for (int dx = 0; dx < b->size_x; dx++) seen[hmap_index(b->cell_x + dx, b->cell_z + dz)] = 1;
    }
  DynArray<int> stack;
  for (int z = 0; z < 256; z++)
    for (int x = 0; x < 256; x++) {
      int start = hmap_index(x, z);
      if (seen[start] || info_ground(surface[start].info) != GT_HOUSE) continue;
      // The group, as offsets from its first cell (unwrapped, so a group
      // across the map's edge keeps one box).
      int x0 = 0, z0 = 0, x1 = 0, z1 = 0;
      stack.clear();
      stack.push_back(0);
      seen[start] = 1;
      while (!stack.empty()) {
        int packed = stack.back();
        stack.pop_back();
        int ox = (int16_t)(packed & 0xFFFF), oz = (int16_t)(packed >> 16);
        if (ox < x0) x0 = ox;
        if (ox > x1) x1 = ox;
        if (oz < z0) z0 = oz;
        if (oz > z1) z1 = oz;
        for (int nz = -1; nz <= 1; nz++)
          for (int nx = -1; nx <= 1; nx++) {
            int i = hmap_index(x + ox + nx, z + oz + nz);
            if (seen[i] || info_ground(surface[i].info) != GT_HOUSE) continue;
            // A group never spans more than the map: offsets stay within 16 bits.
            if (abs(ox + nx) > 255 || abs(oz + nz) > 255) continue;
            seen[i] = 1;
            stack.push_back(((ox + nx) & 0xFFFF) | ((oz + nz) << 16));
          }
      }
      for (int bz = z0; bz <= z1; bz += BuildingObject::MAX_SIZE)
        for (int bx = x0; bx <= x1; bx += BuildingObject::MAX_SIZE) {
          int sx = x1 - bx + 1 < BuildingObject::MAX_SIZE ? x1 - bx + 1 : BuildingObject::MAX_SIZE;
          int sz = z1 - bz + 1 < BuildingObject::MAX_SIZE ? z1 - bz + 1 : BuildingObject::MAX_SIZE;
          float cx = (float)(x + bx) + 0.5f * (float)sx, cz = (float)(z + bz) + 0.5f * (float)sz;
          vec4f at = v_make(cx, get_land_height(cx, cz), cz, 1);
          HouseObject* h = static_cast<HouseObject*>(create_object(CLS_HouseObject));
          if (!h) return;
          h->cell_x = wrap_cell(x + bx);
          h->cell_z = wrap_cell(z + bz);
          h->size_x = sx;
          h->size_z = sz;
          h->range = 0;  // it reports its own events, not the player's visits
          h->rng = (uint32_t)h->ser_id * 2654435761u + 7u;
          h->moveTo(at);
        }
    }
}

// Darkening of a house cell's tiles: 0 for a house standing whole, rising
// to 1 as its fire burns it down.
float house_char_at(int x, int z) {
  for (HouseObject* h : burning_houses)
    if (h->state == OBJ_ALIVE && h->covers(x, z)) return fminf(1.0f, h->burn_time / HOUSE_BURN_SECONDS);
  return 0.0f;
}

// The terrain queues the house tiles while it builds its frame, after the
// shadow maps are drawn, and each pass draws only the records it queued
// itself: so every shadow pass queues the tiles of the buildings that can
// cast into its part of the map. Each cell lies where the terrain puts it,
// in the 256-cell window around the camera, and stands on the heights the
// terrain last showed (this frame's are morphed after the shadow maps).
void queue_house_shadow_tiles(vec4f camera) {
  // Higher than the tallest tile (a castle's tower and its roof) stands
  // over the land at the block's middle.
  constexpr float TILE_REACH = 16.0f;
  int ox = nearest_int(v_x(camera)) - 128, oz = nearest_int(v_z(camera)) - 128;
  for (Sensor* s : Sensor_list) {
    if (s->state != OBJ_ALIVE || !is_kind_of(s, CLS_BuildingObject)) continue;
    const BuildingObject* b = static_cast<BuildingObject*>(s);
    int x0 = ox + wrap_cell(b->cell_x - ox), z0 = oz + wrap_cell(b->cell_z - oz);
    float hx = 0.5f * (float)b->size_x, hz = 0.5f * (float)b->size_z;
    vec4f centre = v_make((float)x0 + hx, v_y(b->pos) + 0.5f * TILE_REACH, (float)z0 + hz, 1);
    if (!sphere_in_view(centre, sqrtf(hx * hx + hz * hz + 0.25f * TILE_REACH * TILE_REACH))) continue;
    for (int dz = 0; dz < b->size_z; dz++)
      for (int dx = 0; dx < b->size_x; dx++) {
        int x = ox + wrap_cell(b->cell_x + dx - ox), z = oz + wrap_cell(b->cell_z + dz - oz);
        const Surface& cell = surface[hmap_index(x, z)];
        if (info_ground(cell.info) == GT_HOUSE) queue_house_tile(cell.info, x, z, true);
      }
  }
}

// Flames and smoke over the burning houses, and the list render_building
// reads; the houses' step (with the sensors) fills it anew.
void begin_house_step() { burning_houses.clear(); }

void house_fire_fx() {
  for (HouseObject* h : burning_houses) {
    if (h->state != OBJ_ALIVE) continue;
    // Smoke rising from the block now and then.
    if (h->rnd() < 0.15f) {
      float sx = (float)h->cell_x + h->rnd() * (float)h->size_x, sz = (float)h->cell_z + h->rnd() * (float)h->size_z;
      spawn_volcano_smoke_fx(v_make(sx, get_land_height(sx, sz) + 4.0f, sz, 1), 0.5f);
    }
    // A few flames over random cells of the block.
    for (int k = 0; k < 2; k++) {
      float fx = (float)h->cell_x + h->rnd() * (float)h->size_x, fz = (float)h->cell_z + h->rnd() * (float)h->size_z;
      ParticleParams pp = {};
      pp.pos = v_make(fx, get_land_height(fx, fz) + 1.5f + 2.0f * h->rnd(), fz, 1);
      pp.vel = v_make(0, 2.5f, 0, 0.5f);
      pp.acc = v_make(0, 1.0f, 0, 0);
      pp.life = 0.9f;
      pp.size = 1.2f + h->rnd();
      pp.color = 0xFFFF9A40;
      pp.map_u = 256.0f + 64.0f * (float)(k & 3);
      pp.map_v = 0;
      pp.map_size = 64;
      pp.roll = h->rnd() * 6.28f;
      pp.roll_scale = 1.0f;
      // Faded in and out: a flame without a ramp pops in and out whole.
      pp.color_ramp = &blend_std_fade_anim;
      add_blend_particle(pp);
    }
  }
}

}  // namespace gameobj
