// Drawing the living world: each object queues one or more instance records
// into the instanced renderers of its meshes; the module's drawing pass then
// draws them all. Positions are moved by whole turns of the map to lie
// around the camera. Creatures are animated from their own state (walk
// cycles, wing beats, mood) and the world clock. When a mesh file is
// missing, the object is drawn with tinted stand-ins from the meshes there
// are (stones, menhirs, the stone cup).
#include <cmath>
#include "module.h"
#include "platform/paths.h"
#include "render/instRender.h"
#include "render/view.h"

using gameobj::ConcreteClass;
using gameobj::class_info;
using gameobj::create_object;
using gameobj::surface_height;

namespace {

// Objects farther than this from the camera are not drawn.
constexpr float DRAW_DISTANCE = 150.0f;
// Trees beyond this are drawn with their far meshes (about a third of the
// triangles), in the scene and in the shadow maps alike.
constexpr float TREE_LOD_DISTANCE = 45.0f;
// Broadleaf trees beyond this, a few pixels tall, take a coarser mesh still.
constexpr float TREE_FARTHEST_LOD_DISTANCE = 90.0f;

// Managed renderers of the meshes without a global renderer (null when the
// mesh file is missing).
InstRender* palm_inst = nullptr;
InstRender* broadleaf_far_inst = nullptr;
InstRender* broadleaf_farthest_inst = nullptr;
InstRender* dead_tree_inst = nullptr;
InstRender* stone2_inst = nullptr;
InstRender* mana_well_inst = nullptr;
InstRender* monster_nest_inst = nullptr;
InstRender* guard_tower_inst = nullptr;
InstRender* world_portal_inst = nullptr;
InstRender* crystal_inst = nullptr;
InstRender* scroll_inst = nullptr;
InstRender* bird_inst = nullptr;
InstRender* bird_wing_inst = nullptr;
InstRender* tentacle_inst = nullptr;
bool managed_looked_up = false;

InstRender* managed_mesh(const char* name) {
  TempString<128> file;
  file.printf("%s.r3d", name);
  if (get_file_time(make_full_path(file.c_str())) <= 0) return nullptr;
  return get_inst_renderer(name, "Simple");
}

void look_up_managed() {
  if (managed_looked_up) return;
  managed_looked_up = true;
  palm_inst = managed_mesh("meshes/tree_palm");
  broadleaf_far_inst = managed_mesh("meshes/tree1lod");
  broadleaf_farthest_inst = managed_mesh("meshes/tree1lod2");
  // The farthest broadleaf trees (beyond TREE_FARTHEST_LOD_DISTANCE, a few
  // pixels tall and fogging over) look the same lit at their vertices.
  if (broadleaf_farthest_inst) broadleaf_farthest_inst->lightAtVertices();
  dead_tree_inst = managed_mesh("meshes/tree_dead");
  stone2_inst = managed_mesh("meshes/stone2");
  mana_well_inst = managed_mesh("meshes/mana_well");
  monster_nest_inst = managed_mesh("meshes/monster_nest");
  guard_tower_inst = managed_mesh("meshes/guard_tower");
  world_portal_inst = managed_mesh("meshes/world_portal");
  crystal_inst = managed_mesh("meshes/glob_crystal");
  scroll_inst = managed_mesh("meshes/spell_scroll");
  bird_inst = managed_mesh("meshes/bird");
  bird_wing_inst = managed_mesh("meshes/bird_wing");
  tentacle_inst = managed_mesh("meshes/tentacle");
}

vec4f camera_pos() { return cur_view_itm.row(3); }

// The object's position moved to lie around the camera, and whether it is
// near enough to be drawn.
bool near_camera(vec4f p, vec4f cam, vec4f& out, float& dist) {
  vec4f d = wrapped_delta(cam, p);
  dist = sqrtf(v_x(d) * v_x(d) + v_z(d) * v_z(d));
  out = v_make(v_x(cam) + v_x(d), v_y(p), v_z(cam) + v_z(d), 1);
  return dist < DRAW_DISTANCE;
}

// Whether a rigid record of r can show in the current pass (the view, or the
// part of a shadow map that is looked at): the mesh's bounding sphere placed
// by the record against the pass's planes.
bool record_in_view(const InstRender* r, const SimpleInstance& rec) {
  const Mesh* m = r->mesh;
  if (!m || m->bound_radius < 0) return true;
  const float* c = m->bound_center;
  float center[3], scale2 = 0;
  for (int k = 0; k < 3; k++)
    center[k] = rec.pos[k] + rec.axis_x[k] * c[0] + rec.axis_y[k] * c[1] + rec.axis_z[k] * c[2];
  for (const float* a : {rec.axis_x, rec.axis_y, rec.axis_z})
    scale2 = fmaxf(scale2, a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
  return sphere_in_view(v_make(center[0], center[1], center[2], 1), m->bound_radius * sqrtf(scale2));
}

void queue_record(InstRender* r, const SimpleInstance& rec) {
  if (!r || !r->isReady() || !record_in_view(r, rec)) return;
  *(SimpleInstance*)r->add_instances(1) = rec;
}

// One rigid record: turned by yaw about y, scaled (sy more in height), leaning by tilt.
void queue(InstRender* r, vec4f p, float yaw, float s, float sy, uint32_t color, float tilt = 0) {
  if (!r || !r->isReady()) return;
  SimpleInstance rec;
  float c = cosf(yaw), sn = sinf(yaw);
  float tc = cosf(tilt), ts = sinf(tilt);
  // x axis turned by yaw, y axis leaning towards it by tilt.
  rec.axis_x[0] = c * s * tc, rec.axis_x[1] = -ts * s, rec.axis_x[2] = -sn * s * tc;
  rec.axis_y[0] = c * ts * s * sy, rec.axis_y[1] = tc * s * sy, rec.axis_y[2] = -sn * ts * s * sy;
  rec.axis_z[0] = sn * s, rec.axis_z[1] = 0, rec.axis_z[2] = c * s;
  rec.pos[0] = v_x(p), rec.pos[1] = v_y(p), rec.pos[2] = v_z(p);
  rec.color = color;
  queue_record(r, rec);
}

uint32_t shade(uint32_t color, float k) {
  auto ch = [&](int shift) {
    float v = (float)((color >> shift) & 255) * k;
    return (uint32_t)(v > 255 ? 255 : v < 0 ? 0 : v) << shift;
  };
  return (color & 0xFF000000u) | ch(16) | ch(8) | ch(0);
}

// Seconds of world time, for animations that need a clock of their own
// (the world clock counts steps of a twentieth of a second).
float anim_time() { return (float)::world_time * 0.05f; }

uint32_t to_byte(float v) { return (uint32_t)(fminf(fmaxf(v, 0.0f), 1.0f) * 255.0f + 0.5f); }

// An up direction (or any unit vector) packed into a colour, 0..1 per axis.
uint32_t pack_dir(vec4f d) {
  return 0xFF000000u | (to_byte(v_x(d) * 0.5f + 0.5f) << 16) | (to_byte(v_y(d) * 0.5f + 0.5f) << 8) |
         to_byte(v_z(d) * 0.5f + 0.5f);
}

SimpleInstance record(vec4f ax, vec4f ay, vec4f az, vec4f p, uint32_t color) {
  return SimpleInstance{{v_x(ax), v_y(ax), v_z(ax)}, {v_x(ay), v_y(ay), v_z(ay)}, {v_x(az), v_y(az), v_z(az)},
                        {v_x(p), v_y(p), v_z(p)}, color};
}

// A rigid record whose mesh +z looks along fwd (any direction but straight
// up or down) with +y as upright as it can be, scaled by s.
SimpleInstance facing(vec4f p, vec4f fwd, float s, uint32_t color) {
  vec4f z = v_norm3(fwd);
  vec4f x = v_norm3(v_cross3(v_make(0, 1, 0, 0), z));
  vec4f y = v_cross3(z, x);
  return record(v_scale(x, s), v_scale(y, s), v_scale(z, s), p, color);
}

// A body segment bent along the curve from the rear point a to the front
// point b with tangents ta and tb, of radius r.
void queue_segment(SplineInstRender* r, vec4f a, vec4f b, vec4f ta, vec4f tb, float radius_a, float radius_b,
                   uint32_t up_a, uint32_t up_b, uint32_t color) {
  if (!r->isReady()) return;
  // The curve's centre line stays within half the chord of the chord's
  // middle plus 4/27 of each tangent (the largest weight the tangents get);
  // around it the mesh's cross-section reaches its x-y extent times the radius.
  const Mesh* m = r->mesh;
  if (m->bound_radius >= 0) {
    vec4f chord = v_sub(b, a);
    float across = sqrtf(m->bound_center[0] * m->bound_center[0] + m->bound_center[1] * m->bound_center[1]) +
                   m->bound_radius;
    float reach = 0.5f * sqrtf(v_dot3(chord, chord)) + (4.0f / 27.0f) * (sqrtf(v_dot3(ta, ta)) + sqrtf(v_dot3(tb, tb))) +
                  across * fmaxf(radius_a, radius_b);
    if (!sphere_in_view(v_mul(v_add(a, b), v_splat(0.5f)), reach)) return;
  }
  SplineInstance* rec = (SplineInstance*)r->add_instances(1);
  *rec = SplineInstance{{v_x(a), v_y(a), v_z(a)},
                        {v_x(b), v_y(b), v_z(b)},
                        {v_x(ta), v_y(ta), v_z(ta), radius_a},
                        {v_x(tb), v_y(tb), v_z(tb), radius_b},
                        up_a,
                        up_b,
                        color,
                        color};
}

// Caterpillars: the head at the object, the body a chain of bent segments
// through the points its body follows, the tail at the last; a wave of
// humps runs back along the body as it crawls.
constexpr float CATERPILLAR_RADIUS = 0.45f;

void queue_caterpillar(LandMonster* m, vec4f p) {
  uint32_t tint = m->hurt_time > 0.7f ? 0xFFFF8080 : 0xFFFFFFFF;
  if (!ctrplr_head_inst.isReady()) {
    // Stand-ins: a chain of green stones.
    uint32_t green = m->hurt_time > 0.7f ? 0xFFFF6060 : 0xFF70C040;
    queue(&stone1_inst, v_add(p, v_make(0, 0.3f, 0, 0)), -m->heading, 0.55f, 1.0f, green);
    for (int i = 0; i < CATERPILLAR_SEGMENTS; i++) {
      vec4f s = v_add(v_add(p, wrapped_delta(m->pos, m->segment[i])), v_make(0, 0.3f, 0, 0));
      queue(&stone1_inst, s, -m->heading + i * 0.7f, 0.5f - 0.04f * i, 1.0f, shade(green, 1.0f - 0.05f * i));
    }
    return;
  }
  // The chain: the head, then each segment, placed around the camera as the head is.
  constexpr int N = CATERPILLAR_SEGMENTS + 1;
  vec4f pt[N];
  float t = anim_time() * 5.0f + (float)m->ser_id;
  bool crawling = m->mood != MOOD_ATTACK;
  for (int i = 0; i < N; i++) {
    vec4f at = i == 0 ? p : v_add(p, wrapped_delta(m->pos, m->segment[i - 1]));
    float hump = crawling ? 0.18f * fmaxf(0.0f, sinf(t - (float)i * 1.3f)) : 0.0f;
    pt[i] = v_add(at, v_make(0, CATERPILLAR_RADIUS + hump, 0, 0));
  }
  // A chain not yet stretched out (a new caterpillar's segments all at its head)
  // would give zero-length segments: draw the head alone then.
  auto dir_of = [&](int front, int back) {
    vec4f d = v_sub(pt[front], pt[back]);
    return v_dot3(d, d) > 1e-4f ? d : v_make(cosf(m->heading), 0, sinf(m->heading), 0);
  };
  // Tangents: central differences (Catmull-Rom), one-sided at the ends.
  vec4f tan[N];
  for (int i = 0; i < N; i++) tan[i] = i == 0 ? dir_of(0, 1) : i == N - 1 ? dir_of(N - 2, N - 1) : v_scale(dir_of(i - 1, i + 1), 0.5f);
  SplineInstRender* bodies[4] = {&ctrplr_body01_inst, &ctrplr_body02_inst, &ctrplr_body03_inst, &ctrplr_body04_inst};
  static const int body_of_gap[CATERPILLAR_SEGMENTS] = {0, 1, 0, 1, 2, 3};
  uint32_t up = pack_dir(v_make(0, 1, 0, 0));
  for (int i = 0; i + 1 < N; i++) {
    vec4f gap = v_sub(pt[i], pt[i + 1]);
    if (v_dot3(gap, gap) < 1e-4f) continue;
    // Thinner towards the tail.
    float ra = CATERPILLAR_RADIUS * (1.0f - 0.05f * (float)(i + 1)), rb = CATERPILLAR_RADIUS * (1.0f - 0.05f * (float)i);
    queue_segment(bodies[body_of_gap[i]], pt[i + 1], pt[i], tan[i + 1], tan[i], ra, rb, up, up, tint);
  }
  // The head raised a little when it bites.
  vec4f head_at = m->mood == MOOD_ATTACK ? v_add(pt[0], v_make(0, 0.25f * fabsf(sinf(t * 1.5f)), 0, 0)) : pt[0];
  queue_record(&ctrplr_head_inst, facing(head_at, tan[0], 0.9f, tint));
  queue_record(&ctrplr_tail_inst, facing(pt[N - 1], tan[N - 1], 0.9f * (1.0f - 0.05f * (float)N), tint));
}

// Wyverns: a bent body carrying the wings, the head in front, the tail
// behind. The body bends up and down with each wing beat, so the wings
// (part of the body's mesh) rise and fall with it.
void queue_wyvern(WyvernMonster* m, vec4f p) {
  uint32_t tint = m->hurt_time > 0.7f ? 0xFFFFA0A0 : 0xFFFFFFFF;
  if (!wyvern_body_inst.isReady()) {
    uint32_t red = m->hurt_time > 0.7f ? 0xFFFFA0A0 : 0xFF903030;
    queue(&stone1_inst, p, -m->heading, 0.8f, 0.7f, red);
    float flap = 0.6f * sinf(m->wing);
    vec4f side = v_make(-sinf(m->heading) * 1.4f, 0, cosf(m->heading) * 1.4f, 0);
    queue(&menhir2_inst, v_add(p, side), -m->heading, 0.35f, 0.5f, red, 1.57f + flap);
    queue(&menhir2_inst, v_sub(p, side), -m->heading + 3.14159f, 0.35f, 0.5f, red, 1.57f + flap);
    return;
  }
  vec4f fwd = v_make(cosf(m->heading), 0, sinf(m->heading), 0);
  // Climbing or diving tilts the body a little.
  float climb = fmaxf(-0.5f, fminf(0.5f, v_y(m->velocity) * 0.1f));
  fwd = v_norm3(v_add(fwd, v_make(0, climb, 0, 0)));
  float beat = sinf(m->wing);
  const float length = 3.5f;
  // The body rises with the downstroke, the shoulders leading.
  vec4f front = v_add(p, v_make(0, 0.25f * beat, 0, 0));
  vec4f back = v_sub(front, v_scale(fwd, length));
  vec4f bend = v_make(0, 1.5f * beat, 0, 0);
  vec4f t_front = v_add(v_scale(fwd, length), bend), t_back = v_sub(v_scale(fwd, length), bend);
  // Banking into turns: the up directions lean to the side it turns to.
  vec4f side = v_make(-sinf(m->heading), 0, cosf(m->heading), 0);
  vec4f up = v_norm3(v_add(v_make(0, 1, 0, 0), v_scale(side, 0.15f * sinf(m->wing * 0.25f))));
  queue_segment(&wyvern_body_inst, back, front, t_back, t_front, 0.35f, 0.45f, pack_dir(up), pack_dir(up), tint);
  vec4f head_dir = v_norm3(t_front);
  queue_record(&wyvern_head_inst, facing(v_add(front, v_scale(head_dir, 0.35f)), head_dir, 1.0f, tint));
  queue_record(&wyvern_tail_inst, facing(back, v_norm3(t_back), 1.0f, tint));
}

void queue_trees(vec4f cam) {
  for (TreeObject* t : TreeObject_list) {
    vec4f p;
    float dist;
    if (t->state != OBJ_ALIVE || !near_camera(t->pos, cam, p, dist)) continue;
    float s = t->scale * (0.25f + 0.75f * t->growth);
    uint32_t color = 0xFFFFFFFF;
    InstRender* r = nullptr;
    switch (t->kind) {
      case TREE_FIR: r = dist > TREE_LOD_DISTANCE && tree1flod_inst.isReady() ? (InstRender*)&tree1flod_inst : &tree1f_inst; break;
      case TREE_PALM: r = palm_inst ? palm_inst : &tree1_inst; break;
      case TREE_DEAD: r = dead_tree_inst ? dead_tree_inst : &tree1_inst, color = 0xFF807060; break;
      default:
        r = dist > TREE_FARTHEST_LOD_DISTANCE && broadleaf_farthest_inst ? broadleaf_farthest_inst
            : dist > TREE_LOD_DISTANCE && broadleaf_far_inst                ? broadleaf_far_inst
                                                                            : &tree1_inst;
    }
    if (t->charred) {
      // A charred trunk: the dead tree's mesh, black.
      r = dead_tree_inst ? dead_tree_inst : r;
      color = 0xFF202020;
      if (t->regrow_time <= 0) continue;
    } else if (t->burn_time > 0) {
      // Darkening as it burns, with a glowing red.
      float k = 1.0f - 0.7f * fminf(1.0f, t->burn_time / 8.0f);
      color = shade(0xFFFF8060, k);
    } else if (t->drown_time > 0) {
      color = shade(0xFFFFFFFF, 1.0f - 0.5f * fminf(1.0f, t->drown_time / 30.0f));
    }
    queue(r, p, t->yaw, s, 1.0f, color);
  }
}

template <class T>
void queue_statics(DynArray<T*>& list, InstRender* r, vec4f cam, uint32_t color, float sy = 1.0f) {
  for (T* o : list) {
    vec4f p;
    float dist;
    if (o->state != OBJ_ALIVE || !near_camera(o->pos, cam, p, dist)) continue;
    // Sinking into lava, a little lower each step.
    p = v_sub(p, v_make(0, o->melt * 3.0f * o->scale, 0, 0));
    queue(r, p, o->yaw, o->scale, sy, color);
  }
}

void queue_world(vec4f cam) {
  look_up_managed();
  queue_trees(cam);
  for (Stone1StaticObject* o : Stone1StaticObject_list) {
    vec4f p;
    float dist;
    if (o->state != OBJ_ALIVE || !near_camera(o->pos, cam, p, dist)) continue;
    // Two stone shapes, by the object's number.
    InstRender* r = (o->ser_id & 1) && stone2_inst ? stone2_inst : &stone1_inst;
    queue(r, p, o->yaw, o->scale, 1.0f, 0xFFFFFFFF);
  }
  queue_statics(Menhir1StaticObject_list, &menhir1_inst, cam, 0xFFFFFFFF);
  queue_statics(Menhir2StaticObject_list, &menhir2_inst, cam, 0xFFFFFFFF);
  queue_statics(StoneCup1Object_list, &stone_cup1_inst, cam, 0xFFFFFFFF);
  // Statues: their own mesh, or a pale slender menhir.
  if (humanoid_inst.isReady())
    queue_statics(HumanoidStaticObject_list, &humanoid_inst, cam, 0xFFFFFFFF);
  else
    queue_statics(HumanoidStaticObject_list, &menhir2_inst, cam, 0xFFE8E0D0, 0.8f);

  vec4f p;
  float dist;
  // Mana wells: the floating orb and its rings, turning, tinted by who owns it
  // (their sparks are glow particles of their step).
  for (ManaBall* w : ManaBall_list)
    if (w->state == OBJ_ALIVE && near_camera(w->pos, cam, p, dist)) {
      uint32_t tint = w->isClaimed() ? 0xFFA0FFC0 : 0xFFB0C8FF;
      if (mana_well_inst)
        queue(mana_well_inst, p, w->phase * 0.7f, 1.0f, 1.0f, tint, 0.25f * sinf(w->phase * 0.9f));
      else
        queue(&stone_cup1_inst, v_sub(p, v_make(0, 0.6f, 0, 0)), w->phase * 0.5f, 0.8f, 0.6f, tint);
    }
  // Gatherers: the furry body squashing as it lands each hop and breathing,
  // with its two eyes; or a small round blue stone.
  for (ManaGatherer* g : ManaGatherer_list) {
    if (g->state != OBJ_ALIVE || !near_camera(g->pos, cam, p, dist)) continue;
    float hop = fabsf(sinf(g->walk * 3.0f));
    vec4f at = v_add(p, v_make(0, 0.25f * hop, 0, 0));
    vec4f fwd = v_make(cosf(g->heading), 0, sinf(g->heading), 0);
    if (gatherer_body_inst.isReady()) {
      // Around its foot: the mesh's reach from its origin at the body's
      // scale, doubled for the morph targets' stretch. The eyes sit on it.
      const Mesh* m = gatherer_body_inst.mesh;
      const float* c = m->bound_center;
      float reach = sqrtf(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]) + m->bound_radius;
      if (m->bound_radius >= 0 && !sphere_in_view(at, 2.0f * 1.2f * reach)) continue;
      MorphInstance* rec = (MorphInstance*)gatherer_body_inst.add_instances(1);
      rec->base = facing(at, fwd, 1.2f, 0xFFFFFFFF);
      // Squashed near the ground, stretched at the top of a hop; breathing slowly.
      float squash = 1.0f - hop;
      float breath = 0.5f + 0.5f * sinf(anim_time() * 2.0f + (float)g->ser_id);
      rec->morph = 0xFF000000u | (to_byte(squash) << 16) | (to_byte(breath) << 8);
      // The eyes sit on the front of the body, a little lower when squashed.
      vec4f side = v_make(-sinf(g->heading), 0, cosf(g->heading), 0);
      for (float s : {-1.0f, 1.0f}) {
        vec4f eye = v_add(at, v_add(v_scale(fwd, 0.45f * 1.2f), v_scale(side, s * 0.25f * 1.2f)));
        eye = v_add(eye, v_make(0, (0.95f - 0.2f * squash) * 1.2f, 0, 0));
        SimpleInstance e = facing(eye, fwd, 1.2f, 0xFFFFFFFF);
        queue_record(&gatherer_eye_inst, e);
      }
    } else {
      queue(&stone1_inst, at, -g->heading, 0.45f, 1.4f, 0xFF6080FF);
    }
  }
  for (LandMonster* m : LandMonster_list)
    if (m->state == OBJ_ALIVE && near_camera(m->pos, cam, p, dist)) queue_caterpillar(m, p);
  for (WyvernMonster* m : WyvernMonster_list)
    if (m->state == OBJ_ALIVE && near_camera(m->pos, cam, p, dist)) queue_wyvern(m, p);
  // Birds: a white body along their flight, wings beating.
  for (BirdMonster* m : BirdMonster_list) {
    if (m->state != OBJ_ALIVE || !near_camera(m->pos, cam, p, dist)) continue;
    if (!bird_inst || !bird_wing_inst) {
      queue(&stone1_inst, p, m->heading * 3.0f, 0.2f, 0.5f, 0xFFF0F0F0);
      continue;
    }
    // Along its flight over the land; climbing and diving show as a lean
    // only, never as flying straight up or down.
    float vx = v_x(m->velocity), vz = v_z(m->velocity), h = sqrtf(vx * vx + vz * vz);
    if (h < 0.5f) vx = cosf(m->heading), vz = sinf(m->heading), h = 1.0f;
    float lean = fmaxf(-0.4f, fminf(0.4f, 0.3f * v_y(m->velocity) / fmaxf(h, 1.0f)));
    vec4f fwd = v_make(vx / h, lean, vz / h, 0);
    uint32_t tint = m->hurt_time > 0.5f ? 0xFFFFA0A0 : 0xFFFFFFFF;
    const float s = 1.4f;
    SimpleInstance body = facing(p, fwd, s, tint);
    queue_record(bird_inst, body);
    float flap = 0.7f * sinf(anim_time() * 12.0f + (float)m->ser_id * 1.7f);
    vec4f side = v_make(body.axis_x[0], body.axis_x[1], body.axis_x[2], 0);
    vec4f up = v_make(body.axis_y[0], body.axis_y[1], body.axis_y[2], 0);
    vec4f along = v_make(body.axis_z[0], body.axis_z[1], body.axis_z[2], 0);
    for (float k : {1.0f, -1.0f}) {
      // The left wing is the right one mirrored in x.
      vec4f wx = v_add(v_scale(side, k * cosf(flap)), v_scale(up, sinf(flap)));
      vec4f wy = v_sub(v_scale(up, cosf(flap)), v_scale(side, k * sinf(flap)));
      queue_record(bird_wing_inst, record(wx, wy, along, v_add(p, v_scale(up, 0.05f)), tint));
    }
  }
  // Tentacles: rising out of the water as they come up, swaying.
  for (Tentacle* m : Tentacle_list) {
    if (m->state != OBJ_ALIVE || !near_camera(m->pos, cam, p, dist)) continue;
    uint32_t tint = m->hurt_time > 0.5f ? 0xFFFFA0A0 : 0xFFFFFFFF;
    if (tentacle_inst)
      queue(tentacle_inst, p, m->sway * 0.4f, 0.8f, 0.3f + 0.7f * m->rise, tint, 0.25f * sinf(m->sway * 1.5f));
    else
      queue(&menhir2_inst, p, m->sway * 0.3f, 0.6f, 0.5f + 1.5f * m->rise, 0xFF904080, 0.3f * sinf(m->sway * 1.5f));
  }
  // Nests: a bowl of twigs with eggs.
  for (Sensor* s : Sensor_list)
    if (s->state == OBJ_ALIVE && s->getClassId() == CLS_MonsterNest && near_camera(s->pos, cam, p, dist)) {
      if (monster_nest_inst) {
        queue(monster_nest_inst, p, (float)s->ser_id * 1.3f, 1.0f, 1.0f, 0xFFFFFFFF);
        continue;
      }
      queue(&stone_cup1_inst, p, 0, 1.6f, 0.7f, 0xFF403020);
      for (int k = 0; k < 5; k++)
        queue(&stone1_inst, v_add(p, v_make(cosf(k * 1.3f) * 2.0f, 0, sinf(k * 1.3f) * 2.0f, 0)), k * 1.1f, 0.7f, 1.0f,
              0xFF504030);
    }
  // Guard towers; their missiles are trails.
  for (GuardTower* t : GuardTower_list)
    if (t->state == OBJ_ALIVE && near_camera(t->pos, cam, p, dist)) {
      if (guard_tower_inst) {
        queue(guard_tower_inst, p, (float)t->ser_id * 0.7f, 1.0f, 1.0f, 0xFFFFFFFF);
        continue;
      }
      queue(&menhir1_inst, p, 0.3f, 1.3f, 2.0f, 0xFFB0B0B8);
      queue(&stone_cup1_inst, v_add(p, v_make(0, 7.0f, 0, 0)), 0, 1.0f, 0.5f, 0xFF909098);
    }
  // Pickups: hovering and turning over the land, sparkling with their
  // effects: a resource is a crystal cluster of its colour, a spell scroll a
  // parchment roll (a tinted stone and a golden rod without those meshes).
  static const uint32_t res_colors[NUM_GLOB_RES] = {0xFF80E0FF, 0xFFC080FF, 0xFFFF9040, 0xFFFFF5B0, 0xFF90FF80};
  for (GlobResObject* r : GlobResObject_list) {
    if (r->state != OBJ_ALIVE || !near_camera(r->pos, cam, p, dist)) continue;
    float hover = r->taken > 0 ? 0.0f : 1.5f + 0.25f * sinf(r->phase * 2.0f);
    uint32_t color = r->res >= 0 && r->res < NUM_GLOB_RES ? res_colors[r->res] : 0xFFFFFFFF;
    vec4f at = v_add(p, v_make(0, hover, 0, 0));
    if (crystal_inst)
      queue(crystal_inst, at, r->phase * 1.5f, 1.0f, 1.0f, color, 0.2f);
    else
      queue(&stone1_inst, at, r->phase * 1.5f, 0.3f, 1.8f, color, 0.3f);
  }
  for (SpellObject* o : SpellObject_list) {
    if (o->state != OBJ_ALIVE || !near_camera(o->pos, cam, p, dist)) continue;
    float hover = o->taken > 0 ? 0.0f : 1.2f + 0.25f * sinf(o->phase * 2.0f);
    vec4f at = v_add(p, v_make(0, hover, 0, 0));
    if (scroll_inst)
      queue(scroll_inst, at, o->phase, 1.2f, 1.2f, 0xFFFFFFFF, 0.25f);
    else
      queue(&menhir2_inst, at, o->phase, 0.18f, 0.35f, 0xFFFFE090, 1.2f);
  }
  // Natural volcanoes show through their land, lava and smoke. Portals: a
  // stone ring in the x-y plane (where their sparks circle), its membrane
  // glowing while open.
  for (WorldPortal* w : WorldPortal_list) {
    if (w->state != OBJ_ALIVE || !near_camera(w->pos, cam, p, dist)) continue;
    if (world_portal_inst) {
      float pulse = w->open ? 0.85f + 0.15f * sinf(w->spin * 2.0f) : 0.55f;
      queue(world_portal_inst, p, 0, 1.0f, 1.0f, shade(w->open ? 0xFFC0E8FF : 0xFFFFFFFF, pulse));
      continue;
    }
    for (int k = 0; k < 6; k++) {
      float a = k * 1.0472f + (w->open ? w->spin * 0.2f : 0.0f);
      queue(&menhir2_inst, v_add(p, v_make(cosf(a) * 3.0f, 0, sinf(a) * 3.0f, 0)), a, 0.7f, 1.2f,
            w->open ? 0xFF90C0FF : 0xFF909090);
    }
  }
}

}  // namespace

namespace gameobj {

// Queues the records of every world object near the camera (both the scene
// pass and the shadow pass).
void queue_world_instances(bool shadow) { queue_world(camera_pos()); }

// The managed renderers are gone when the module's drawing closes.
void forget_world_renderers() {
  managed_looked_up = false;
  palm_inst = broadleaf_far_inst = broadleaf_farthest_inst = dead_tree_inst = stone2_inst = nullptr;
  mana_well_inst = monster_nest_inst = guard_tower_inst = world_portal_inst = crystal_inst = scroll_inst = nullptr;
  bird_inst = bird_wing_inst = tentacle_inst = nullptr;
}

}  // namespace gameobj
