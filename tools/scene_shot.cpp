// Pictures of the world on screen, for looking at the renderer: one world
// of a given type (as the sandbox mode makes them) drawn from the player's
// start or from high above, in either quality, or the world map texture,
// saved as a PNG. The view "fx" looks from the start at a camp fire of
// particles with sparks and smoke, a trail circling it and lightning
// striking beside it. The view "meshes" stamps a castle beside the start,
// sets a forest, stones, menhirs and creatures around it as mesh instances
// and looks at the castle over the trees. The view "creatures" has the
// world script spawn one of each creature, nest, tower, well, portal and
// statue of the living world, two resources and a spell scroll ahead of the
// start and lets them live a few seconds. The view "village" is the meshes
// view with the castle set on fire seven seconds before and the developer
// view of the object bins switched on.
// Usage: scene_shot <world type> <low|high> <start|above|map|fx|meshes|creatures|volcano|village> <out.png> [seed]
#include <epoxy/gl.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "app/app.h"
#include "base/config.h"
#include "fx/trailFx.h"
#include "game/camera.h"
#include "game/game_mode.h"
#include "game/world_session.h"
#include "platform/paths.h"
#include "platform/window.h"
#include "render/d3d_render.h"
#include "render/font.h"
#include "render/instRender.h"
#include "render/renderBatch.h"
#include "scene/hmRender.h"
#include "script/sqbind.h"
#include "world/heightmap.h"
#include "world/hmGen.h"
#include "world/noise.h"
#include "world/worldGen.h"

// The map texture as it stands, rows of increasing z from the top.
static bool save_world_map_png(const char* path) {
  Texture* t = HeightmapRenderer::mapTex;
  if (!t || !t->texture) return false;
  std::vector<uint8_t> bgra((size_t)t->width * t->height * 4);
  glGetTextureImage(t->texture, 0, GL_BGRA, GL_UNSIGNED_BYTE, (GLsizei)bgra.size(), bgra.data());
  DynArray<uint8_t> png;
  if (!encode_screenshot_png(bgra.data(), t->width, t->height, t->width * 4, png)) return false;
  FILE* f = fopen(path, "wb");
  if (!f) return false;
  bool ok = fwrite(png.data(), 1, (size_t)png.num, f) == (size_t)png.num;
  return fclose(f) == 0 && ok;
}


// ---- the effects scene: everything is spawned per step, as objects would

static uint32_t demo_rnd_state = 12345;
static float demo_rnd() {  // 0..1
  demo_rnd_state = demo_rnd_state * 1664525u + 1013904223u;
  return (float)(demo_rnd_state >> 8) / 16777216.0f;
}
static float demo_sym() { return demo_rnd() * 2 - 1; }

static float land_at(float x, float z) {
  int ix = ((int)floorf(x) % 256 + 256) % 256, iz = ((int)floorf(z) % 256 + 256) % 256;
  float h = HeightmapData::hmap[hmap_index(ix, iz)];
  float w = HeightmapData::water[hmap_index(ix, iz)].amount;
  return h + (w > 0 ? w : 0);
}

struct FxDemo {
  vec4f fire;
  int trail = -1;
  int step = 0;
  ColorRamp flame_ramp, smoke_ramp, spark_ramp;
  FloatRamp flame_size, smoke_size;
};

static void init_fx_demo(FxDemo& d, vec4f fire) {
  d.fire = fire;
  // Flames: yellow-white at birth, deep orange, then gone.
  d.flame_ramp.fadeInOut(v_make(1, 1, 0.8f, 0), v_make(1, 0.8f, 0.5f, 0.55f), v_make(0.9f, 0.3f, 0.1f, 0), 0.15f, 0.5f);
  d.flame_size.linear(1.0f, 0.35f);
  d.smoke_ramp.fadeInOut(v_make(1, 1, 1, 0), v_make(1, 1, 1, 0.4f), v_make(1, 1, 1, 0), 0.3f, 0.7f);
  d.smoke_size.linear(0.6f, 2.6f);
  d.spark_ramp.fadeInOut(v_make(1, 1, 1, 1), v_make(1, 0.8f, 0.5f, 1), v_make(1, 0.3f, 0.1f, 0), 0.05f, 0.4f);
}

static void step_fx_demo(FxDemo& d) {
  vec4f base = d.fire;
  for (int i = 0; i < 6; i++) {
    ParticleParams p{};
    p.pos = v_add(base, v_make(demo_sym() * 0.5f, 0.1f + demo_rnd() * 0.3f, demo_sym() * 0.5f));
    p.vel = v_make(demo_sym() * 0.2f, 1.6f + demo_rnd(), demo_sym() * 0.2f, 1.2f);
    p.acc = v_make(0, 1.5f, 0);
    p.life = 0.6f + demo_rnd() * 0.5f;
    p.delay = demo_rnd() * 0.05f;
    p.size = 0.6f + demo_rnd() * 0.35f;
    p.color = 0xFFFFFFFFu;
    int cell = (int)(demo_rnd() * 4) & 3;
    p.map_u = 256.0f + 64.0f * (float)cell, p.map_v = 0, p.map_size = 64;
    p.roll = demo_sym() * 0.3f;
    p.color_ramp = &d.flame_ramp;
    p.size_ramp = &d.flame_size;
    add_blend_particle(p);
  }
  if (d.step % 2 == 0) {
    ParticleParams p{};
    p.pos = v_add(base, v_make(demo_sym() * 0.4f, 1.6f, demo_sym() * 0.4f));
    p.vel = v_make(0.6f + demo_sym() * 0.3f, 1.4f + demo_rnd() * 0.5f, 0.2f + demo_sym() * 0.3f, 0.3f);
    p.acc = v_make(0.3f, 0.2f, 0);
    p.life = 2.5f + demo_rnd();
    p.delay = demo_rnd() * 0.05f;
    p.size = 0.8f;
    p.color = 0xFFA8A39Cu;
    int cell = (int)(demo_rnd() * 4) & 3;
    p.map_u = 64.0f * (float)cell, p.map_v = 0, p.map_size = 64;
    p.roll = demo_sym() * 3.14f;
    p.roll_scale = demo_sym();
    p.color_ramp = &d.smoke_ramp;
    p.size_ramp = &d.smoke_size;
    p.roll_ramp = &size_05_2_anim;
    add_blend_particle(p);
  }
  for (int i = 0; i < 6; i++) {
    ParticleParams p{};
    p.pos = v_add(base, v_make(demo_sym() * 0.3f, 0.4f, demo_sym() * 0.3f));
    p.vel = v_make(demo_sym() * 1.5f, 3.0f + demo_rnd() * 3.0f, demo_sym() * 1.5f, 0.4f);
    p.acc = v_make(0, -2.0f, 0);
    p.life = 0.8f + demo_rnd() * 0.8f;
    p.delay = demo_rnd() * 0.05f;
    p.size = 0.06f + demo_rnd() * 0.05f;
    p.color = 0xFFFFC070u;
    p.map_u = 448, p.map_v = 64, p.map_size = 64;  // the hard dot
    p.color_ramp = &d.spark_ramp;
    add_glow_particle(p);
  }
  // The flames' hot heart: soft glows rising through them.
  for (int i = 0; i < 2; i++) {
    ParticleParams p{};
    p.pos = v_add(base, v_make(demo_sym() * 0.3f, 0.3f, demo_sym() * 0.3f));
    p.vel = v_make(0, 1.5f + demo_rnd(), 0, 1.0f);
    p.life = 0.5f + demo_rnd() * 0.2f;
    p.delay = demo_rnd() * 0.05f;
    p.size = 0.7f + demo_rnd() * 0.3f;
    p.color = 0xFFFFA040u;
    p.map_u = 64, p.map_v = 64, p.map_size = 64;  // the soft disc
    p.color_ramp = &glow_std_fade_anim;
    add_glow_particle(p);
  }
  // The fire's light on the ground around it: one wide soft glow a step.
  if (d.step % 2 == 0) {
    ParticleParams p{};
    p.pos = v_add(base, v_make(0, 0.6f, 0));
    p.life = 0.1f;
    p.size = 2.6f;
    p.color = 0x60FF7020u;
    p.map_u = 256, p.map_v = 128, p.map_size = 128;
    add_glow_particle(p);
  }
  // A spirit circling the fire, trailing a ribbon.
  float a = (float)d.step * 0.22f;
  vec4f head = v_add(base, v_make(cosf(a) * 3.5f, 2.2f + 0.6f * sinf(a * 2.3f), sinf(a) * 3.5f));
  vec4f side = v_make(0, 0.25f, 0);
  if (d.trail < 0) {
    d.trail = add_trail_fx(head, v_make(0, 0.3f, 0), side, 0.35f, 0xFF60C0FFu);
    set_trail_tc(d.trail, 1, -1.5f, 0, 0, 0.25f);
  } else {
    add_trail_point(d.trail, head, v_make(0, 0.3f, 0), side);
  }
  // Lightning striking the ground beside the fire, again and again.
  if (d.step % 8 == 0) {
    vec4f to = v_add(base, v_make(-3.5f, 0, 2.5f));
    to = v_make(v_x(to), land_at(v_x(to), v_z(to)), v_z(to), 1);
    vec4f from = v_add(to, v_make(4, 22, 6));
    add_lightning_fx(from, to, v_make(0, -6, 0), 0.4f, 12, 1.5f, 0.5f, 0xFFD0E0FFu, 48);
  }
  d.step++;
}

// ---- the mesh scene

namespace {

struct SceneMeshes {
  std::vector<std::pair<SimpleInstRender*, SimpleInstance>> simple;
  std::vector<MorphInstance> gatherers;
  std::vector<std::pair<SplineInstRender*, SplineInstance>> segments;
};
SceneMeshes scene_meshes;

float mesh_land_at(float x, float z) {
  using namespace HeightmapData;
  int ix = (int)floorf(x), iz = (int)floorf(z);
  float fx = x - (float)ix, fz = z - (float)iz;
  float a = hmap[hmap_index(ix, iz)], b = hmap[hmap_index(ix + 1, iz)];
  float c = hmap[hmap_index(ix, iz + 1)], d = hmap[hmap_index(ix + 1, iz + 1)];
  return (a * (1 - fx) + b * fx) * (1 - fz) + (c * (1 - fx) + d * fx) * fz;
}

// Dry, not too steep, no house on it.
bool good_ground(float x, float z) {
  using namespace HeightmapData;
  int i = hmap_index((int)floorf(x), (int)floorf(z));
  if (water[i].amount != 0 || info_ground(surface[i].info) == GT_HOUSE) return false;
  if (info_marks(surface[i].info) & MARK_HOUSE) return false;
  float dx = mesh_land_at(x + 1, z) - mesh_land_at(x - 1, z), dz = mesh_land_at(x, z + 1) - mesh_land_at(x, z - 1);
  return dx * dx + dz * dz < 2.0f;
}

SimpleInstance upright(float x, float z, float yaw, float scale, uint32_t color, float lift = 0) {
  float c = cosf(yaw) * scale, s = sinf(yaw) * scale;
  return SimpleInstance{{c, 0, s}, {0, scale, 0}, {-s, 0, c}, {x, mesh_land_at(x, z) + lift, z}, color};
}

uint32_t pack_dir(float x, float y, float z) {
  auto ch = [](float v) { return (uint32_t)((v * 0.5f + 0.5f) * 255.0f + 0.5f); };
  return 0xFF000000u | (ch(x) << 16) | (ch(y) << 8) | ch(z);
}

// A forest around the start, stones and menhirs, a few creatures.
void build_scene_meshes(float sx, float sz, float castle_x, float castle_z) {
  SceneMeshes& m = scene_meshes;
  uint32_t rnd = 12345;
  auto next = [&]() {
    rnd = rnd * 1664525u + 1013904223u;
    return (float)(rnd >> 8) / 16777216.0f;
  };
  for (int i = 0; i < 4000 && m.simple.size() < 700; i++) {
    float a = next() * 6.2831853f, r = 6 + next() * 70;
    float x = sx + cosf(a) * r, z = sz + sinf(a) * r;
    // Clearings: none close around the castle, fewer near the camera's line.
    // Clearings around the castle and along the camera's view of it.
    float cx = x - castle_x, cz = z - castle_z;
    float ex = x - (castle_x - 10), ez = z - (castle_z - 24);
    float along = (ex * 10 + ez * 24) / 26.0f, across = fabsf(ex * 24 - ez * 10) / 26.0f;
    if (cx * cx + cz * cz < 15 * 15 || !good_ground(x, z)) continue;
    if (along > -4 && along < 26 && across < 4 + along * 0.35f) continue;
    float v = 0.8f + 0.2f * next();
    uint32_t tint = 0xFF000000u | ((uint32_t)(v * 240) << 16) | ((uint32_t)(v * 255) << 8) | (uint32_t)(v * 230);
    float pick = next();
    SimpleInstRender* r1 = pick < 0.45f ? &tree1_inst : pick < 0.85f ? &tree1f_inst : pick < 0.93f ? &stone1_inst
                          : pick < 0.97f ? &menhir1_inst : &menhir2_inst;
    float scale = r1 == &stone1_inst ? 0.4f + 0.6f * next() : 0.6f + 0.4f * next();
    m.simple.push_back({r1, upright(x, z, next() * 6.28f, scale, r1 == &tree1_inst || r1 == &tree1f_inst ? tint : 0xFFFFFFFFu)});
  }
  // The stone cup and a person before the castle's gate, creatures beside.
  m.simple.push_back({&stone_cup1_inst, upright(castle_x - 4, castle_z - 13, 0, 1, 0xFFFFFFFFu)});
  m.simple.push_back({&humanoid_inst, upright(castle_x - 2, castle_z - 13, 3.14f, 1, 0xFFFFFFFFu)});
  MorphInstance g;
  g.base = upright(castle_x + 3, castle_z - 12, 3.3f, 1.2f, 0xFFFFFFFFu);
  g.morph = 0xFF004000u;
  m.gatherers.push_back(g);
  for (float side : {-1.0f, 1.0f}) {
    SimpleInstance e = upright(castle_x + 3 + side * 0.25f, castle_z - 12.45f, 3.14f, 1.2f, 0xFFFFFFFFu, 0.95f);
    e.axis_x[0] = -1.2f, e.axis_z[2] = -1.2f;
    m.simple.push_back({&gatherer_eye_inst, e});
  }
  // A caterpillar crawling in a curve: head, four segments, tail.
  float px = castle_x + 8, pz = castle_z - 16;
  float y0 = mesh_land_at(px, pz) + 0.45f;
  SplineInstRender* bodies[4] = {&ctrplr_body01_inst, &ctrplr_body02_inst, &ctrplr_body03_inst, &ctrplr_body04_inst};
  float prev_x = px, prev_z = pz;
  for (int k = 0; k < 4; k++) {
    float nx = prev_x + 1.0f, nz = prev_z + 0.5f * sinf((float)k * 1.3f);
    SplineInstance s = {{prev_x, mesh_land_at(prev_x, prev_z) + 0.45f, prev_z}, {nx, mesh_land_at(nx, nz) + 0.45f, nz},
                        {1.0f, 0, 0.5f * cosf((float)k * 1.3f), 0.45f}, {1.0f, 0, 0.5f * cosf((float)(k + 1) * 1.3f), 0.45f},
                        pack_dir(0, 1, 0), pack_dir(0, 1, 0), 0xFFFFFFFFu, 0xFFFFFFFFu};
    m.segments.push_back({bodies[k], s});
    prev_x = nx, prev_z = nz;
  }
  SimpleInstance head = upright(prev_x + 0.3f, prev_z, -1.5708f, 0.9f, 0xFFFFFFFFu, 0.45f);
  m.simple.push_back({&ctrplr_head_inst, head});
  m.simple.push_back({&ctrplr_tail_inst, upright(px - 0.1f, pz, -1.5708f, 0.9f, 0xFFFFFFFFu, 0.45f)});
  (void)y0;
  // A wyvern gliding over the castle.
  float wx = castle_x - 7, wy = mesh_land_at(castle_x - 7, castle_z - 12) + 5, wz = castle_z - 12;
  SplineInstance body = {{wx, wy, wz}, {wx + 4, wy + 0.5f, wz + 1}, {4, 1.5f, -1, 0.4f}, {4, -0.5f, 3, 0.3f},
                         pack_dir(0, 1, 0), pack_dir(0, 1, 0), 0xFFFFFFFFu, 0xFFFFFFFFu};
  m.segments.push_back({&wyvern_body_inst, body});
  SimpleInstance wh{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {wx + 4.3f, wy + 0.5f, wz + 1.4f}, 0xFFFFFFFFu};
  m.simple.push_back({&wyvern_head_inst, wh});
  SimpleInstance wt{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {wx, wy, wz}, 0xFFFFFFFFu};
  m.simple.push_back({&wyvern_tail_inst, wt});
}

void queue_scene_meshes(bool) {
  for (auto& p : scene_meshes.simple) *(SimpleInstance*)p.first->add_instances(1) = p.second;
  for (auto& g : scene_meshes.gatherers) *(MorphInstance*)gatherer_body_inst.add_instances(1) = g;
  for (auto& p : scene_meshes.segments) *(SplineInstance*)p.first->add_instances(1) = p.second;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    fprintf(stderr,
            "usage: scene_shot <world type> <low|high> <start|above|map|fx|meshes|creatures|volcano|village> <out.png> "
            "[seed]\n");
    return 2;
  }
  std::string type = argv[1];
  bool high = !strcmp(argv[2], "high");
  bool map = !strcmp(argv[3], "map");
  bool above = map || !strcmp(argv[3], "above");
  bool fx = !strcmp(argv[3], "fx");
  bool village = !strcmp(argv[3], "village");
  bool meshes = village || !strcmp(argv[3], "meshes");
  bool creatures = !strcmp(argv[3], "creatures");
  bool volcano = !strcmp(argv[3], "volcano");
  const char* args[] = {"scene_shot", "-win", "-720", high ? "-gfx-high" : "-gfx-low", "-start", "sandbox"};
  snprintf(app_path, sizeof(app_path), "%s/", QV_SHOT_GAME_DIR);
  read_app_config(6, (char**)args);
  isFullscreen = false;
  game_rnd_seed = argc > 5 ? strtoull(argv[5], nullptr, 10) : 12345;
  if (!open_main_window() || !check_d3d_device()) {
    fprintf(stderr, "no window or GL device\n");
    return 1;
  }
  common_vb_writer.init(65536, 4);
  init_font();
  init_game_systems();
  // The sandbox's world of the asked type.
  std::string script = "function generate_world(name) { build_world(\"" + type + "\"); }";
  if (!sqbind::run_buffer(world_script.vm, script.c_str(), (int)script.size(), "scene_shot")) {
    fprintf(stderr, "can't set the world type\n");
    return 1;
  }
  world_script_funcs.generate_world.set(world_script.vm, sqbind::SqObject::root(world_script.vm), "generate_world");
  game_rnd_seed = argc > 5 ? strtoull(argv[5], nullptr, 10) : 12345;
  generate_world("game");
  vec4f start = player_start_pos;
  // The play camera's first view: from the start, beside the first village,
  // looking north over it.
  vec4f eye = above ? v_make(v_x(start), 150.0f, v_z(start), 1) : start;
  camera_pitch = above ? -1.1f : -0.3f;
  if (meshes) {
    // The castle 30 cells ahead of the start, stamped into the land as the
    // world generator stamps houses; the camera behind the start, above the
    // trees, looking at it.
    float cx = roundf(v_x(start)), cz = roundf(v_z(start)) + 30;
    HeightmapData::placeHouse((int)cx, (int)cz, -1, HeightmapData::hmap, false);
    HeightmapData::placeHouse((int)cx, (int)cz, -1, HeightmapData::target_hmap, false);
    mark_hm_dirty();
    // The module keeps a house object for the new block, as for the generated
    // villages (the shadow passes draw the blocks it keeps).
    const char* houses = "find_village_houses();";
    if (!sqbind::run_buffer(world_script.vm, houses, (int)strlen(houses), "scene_shot houses")) {
      fprintf(stderr, "can't find the village houses\n");
      return 1;
    }
    build_scene_meshes(v_x(start), v_z(start), cx, cz);
    inst_extra_queue = queue_scene_meshes;
    float ground = HeightmapData::hmap[hmap_index((int)cx, (int)cz - 22)];
    eye = v_make(cx - 10, ground + 11, cz - 24, 1);
    camera_yaw = -0.35f;
    camera_pitch = -0.3f;
    if (village) {
      char burn[256];
      snprintf(burn, sizeof(burn), "burn_around(vec4f(%f, %f, %f, 1), 10.0); toggle_object_bins_view();", cx,
               HeightmapData::hmap[hmap_index((int)cx, (int)cz)], cz);
      if (!sqbind::run_buffer(world_script.vm, burn, (int)strlen(burn), "scene_shot village")) {
        fprintf(stderr, "can't set the castle on fire\n");
        return 1;
      }
    }
  }
  if (creatures) {
    // Spread ahead of the camera (which looks along +z), seen from a little above.
    char spawn[2048];
    float sx = v_x(start), sz = v_z(start), sy = v_y(start);
    snprintf(spawn, sizeof(spawn),
             "local x = %f, y = %f, z = %f;\n"
             "spawn_object(\"LandMonster\", vec4f(x - 4, y, z + 22, 1));\n"
             "spawn_object(\"LandMonster\", vec4f(x + 5, y, z + 24, 1));\n"
             "spawn_object(\"WyvernMonster\", vec4f(x - 2, y + 10, z + 45, 1));\n"
             "for (local i = 0; i < 4; i++) spawn_object(\"BirdMonster\", vec4f(x + 3 + i, y + 5, z + 22 + i, 1));\n"
             "spawn_object(\"ManaBall\", vec4f(x + 4, y, z + 20, 1)).claim();\n"
             "spawn_object(\"MonsterNest\", vec4f(x - 9, y, z + 28, 1));\n"
             "spawn_object(\"GuardTower\", vec4f(x + 12, y, z + 36, 1));\n"
             "spawn_object(\"WorldPortal\", vec4f(x - 2, y, z + 40, 1)).open();\n"
             "spawn_object(\"HumanoidStaticObject\", vec4f(x + 1, y, z + 17, 1));\n"
             "spawn_object(\"Tentacle\", vec4f(x - 6, y, z + 20, 1));\n"
             "place_resource(\"shard\", vec4f(x + 1, y, z + 19, 1));\n"
             "place_resource(\"firebloom\", vec4f(x + 3, y, z + 20, 1));\n"
             "place_spell_scroll(\"MeteorSpell\", vec4f(x - 1.5, y, z + 19, 1));\n",
             sx, sy, sz);
    if (!sqbind::run_buffer(world_script.vm, spawn, (int)strlen(spawn), "scene_shot creatures")) {
      fprintf(stderr, "can't spawn the creatures\n");
      return 1;
    }
    eye = v_add(start, v_make(0, 6.0f, 12.0f, 0));
    camera_pitch = -0.3f;
  }
  if (volcano) {
    // The highest peak (a volcano's cone in the volcanic worlds) seen from
    // 45 units to its south, a little above its top.
    int peak = 0;
    for (int i = 1; i < HMAP_CELLS; i++)
      if (HeightmapData::hmap[i] > HeightmapData::hmap[peak]) peak = i;
    float px = (float)(peak % 256), pz = (float)(peak / 256), top = HeightmapData::hmap[peak];
    eye = v_make(px, top + 6.0f, pz - 45.0f, 1);
    camera_yaw = 0;
    camera_pitch = -0.12f;
  }
  set_camera_pos(eye);
  set_game_mode(dev_mode);
  FxDemo demo;
  if (fx) {
    // The fire 10 units ahead (the camera looks along +z), on the land.
    float fx_x = v_x(start), fx_z = v_z(start) + 10.0f;
    init_fx_demo(demo, v_make(fx_x, land_at(fx_x, fx_z), fx_z, 1));
    camera_pitch = -0.15f;
  }
  // Some steps and frames, so that the fluids settle into their surfaces
  // and the temporal filters fill.
  int frames = fx ? 60 : creatures ? 30 : 24;
  // Near a volcano: time enough for it to wake (the land's volcanoes rest
  // about a minute before their first eruption), drawn only at the end.
  // A burning village: half way to its fall.
  for (int i = 0; village && i < 20 * 7; i++) {
    update_app(0.05f);
    set_camera_pos(eye);
  }
  for (int i = 0; volcano && i < 20 * 70; i++) {
    update_app(0.05f);
    set_camera_pos(eye);
  }
  for (int i = 0; i < frames; i++) {
    if (fx) step_fx_demo(demo);
    update_app(0.05f);
    set_camera_pos(eye);
    render_d3d_frame(0.05f);
    present_d3d_frame();
  }
  bool ok = map ? save_world_map_png(argv[4]) : save_screenshot_png(argv[4]);
  inst_extra_queue = nullptr;
  close_all_systems();
  return ok ? 0 : 1;
}
