// Drawing the living world: each object queues one or more instance records
// into the instanced renderers of its meshes; the module's drawing pass then
// draws them all. Positions are moved by whole turns of the map to lie
// around the camera. Objects whose own meshes do not exist yet (gatherers,
// caterpillars, wyverns, birds, tentacles, nests, towers, wells, statues
// and portals) are drawn with tinted stand-ins from the meshes there are
// (stones, menhirs, the stone cup) until theirs are made; the renderer of
// the object's own mesh is used as soon as it has one.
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
// Firs beyond this are drawn with their simpler mesh.
constexpr float TREE_LOD_DISTANCE = 70.0f;

// Managed renderers of the meshes without a global renderer (null when the
// mesh file is missing).
InstRender* palm_inst = nullptr;
InstRender* dead_tree_inst = nullptr;
InstRender* stone2_inst = nullptr;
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
  dead_tree_inst = managed_mesh("meshes/tree_dead");
  stone2_inst = managed_mesh("meshes/stone2");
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

// One rigid record: turned by yaw about y, scaled (sy more in height), leaning by tilt.
void queue(InstRender* r, vec4f p, float yaw, float s, float sy, uint32_t color, float tilt = 0) {
  if (!r || !r->isReady()) return;
  SimpleInstance* rec = (SimpleInstance*)r->add_instances(1);
  float c = cosf(yaw), sn = sinf(yaw);
  float tc = cosf(tilt), ts = sinf(tilt);
  // x axis turned by yaw, y axis leaning towards it by tilt.
  rec->axis_x[0] = c * s * tc, rec->axis_x[1] = -ts * s, rec->axis_x[2] = -sn * s * tc;
  rec->axis_y[0] = c * ts * s * sy, rec->axis_y[1] = tc * s * sy, rec->axis_y[2] = -sn * ts * s * sy;
  rec->axis_z[0] = sn * s, rec->axis_z[1] = 0, rec->axis_z[2] = c * s;
  rec->pos[0] = v_x(p), rec->pos[1] = v_y(p), rec->pos[2] = v_z(p);
  rec->color = color;
}

uint32_t shade(uint32_t color, float k) {
  auto ch = [&](int shift) {
    float v = (float)((color >> shift) & 255) * k;
    return (uint32_t)(v > 255 ? 255 : v < 0 ? 0 : v) << shift;
  };
  return (color & 0xFF000000u) | ch(16) | ch(8) | ch(0);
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
      default: r = &tree1_inst;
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
  // Mana wells: a glowing stone over the land (their sparks are particles).
  for (ManaBall* w : ManaBall_list)
    if (w->state == OBJ_ALIVE && near_camera(w->pos, cam, p, dist))
      queue(&stone_cup1_inst, v_sub(p, v_make(0, 0.6f, 0, 0)), w->phase * 0.5f, 0.8f, 0.6f,
            w->isClaimed() ? 0xFF60FFA0 : 0xFF80A0FF);
  // Gatherers: their body and eye, or a small round blue stone.
  for (ManaGatherer* g : ManaGatherer_list) {
    if (g->state != OBJ_ALIVE || !near_camera(g->pos, cam, p, dist)) continue;
    float bob = 0.15f * fabsf(sinf(g->walk * 3.0f));
    vec4f at = v_add(p, v_make(0, bob, 0, 0));
    if (gatherer_body_inst.isReady()) {
      MorphInstance* rec = (MorphInstance*)gatherer_body_inst.add_instances(1);
      float c = cosf(-g->heading), s = sinf(-g->heading);
      rec->base = {{c, 0, -s}, {0, 1, 0}, {s, 0, c}, {v_x(at), v_y(at), v_z(at)}, 0xFFFFFFFF};
      rec->morph = (uint32_t)(127.0f + 127.0f * sinf(g->walk * 3.0f));
      queue(&gatherer_eye_inst, at, -g->heading, 1.0f, 1.0f, 0xFFFFFFFF);
    } else {
      queue(&stone1_inst, at, -g->heading, 0.45f, 1.4f, 0xFF6080FF);
    }
  }
  // Caterpillars: head, body segments and tail, or a chain of green stones.
  for (LandMonster* m : LandMonster_list) {
    if (m->state != OBJ_ALIVE || !near_camera(m->pos, cam, p, dist)) continue;
    uint32_t tint = m->hurt_time > 0.7f ? 0xFFFF6060 : 0xFF70C040;
    InstRender* head = ctrplr_head_inst.isReady() ? (InstRender*)&ctrplr_head_inst : &stone1_inst;
    queue(head, v_add(p, v_make(0, 0.3f, 0, 0)), -m->heading, head == &stone1_inst ? 0.55f : 1.0f, 1.0f, tint);
    for (int i = 0; i < CATERPILLAR_SEGMENTS; i++) {
      vec4f s = v_add(v_add(p, wrapped_delta(m->pos, m->segment[i])), v_make(0, 0.3f, 0, 0));
      float k = 0.5f - 0.04f * i;
      InstRender* r = i == CATERPILLAR_SEGMENTS - 1 && ctrplr_tail_inst.isReady() ? (InstRender*)&ctrplr_tail_inst : &stone1_inst;
      queue(r, s, -m->heading + i * 0.7f, r == &stone1_inst ? k : 1.0f, 1.0f, shade(tint, 1.0f - 0.05f * i));
    }
  }
  // Wyverns: head, body and tail, or dark red stones in flight with beating "wings".
  for (WyvernMonster* m : WyvernMonster_list) {
    if (m->state != OBJ_ALIVE || !near_camera(m->pos, cam, p, dist)) continue;
    uint32_t tint = m->hurt_time > 0.7f ? 0xFFFFA0A0 : 0xFF903030;
    if (wyvern_head_inst.isReady()) {
      queue(&wyvern_head_inst, p, -m->heading, 1.0f, 1.0f, 0xFFFFFFFF);
    } else {
      queue(&stone1_inst, p, -m->heading, 0.8f, 0.7f, tint);
      float flap = 0.6f * sinf(m->wing);
      vec4f side = v_make(-sinf(m->heading) * 1.4f, 0, cosf(m->heading) * 1.4f, 0);
      queue(&menhir2_inst, v_add(p, side), -m->heading, 0.35f, 0.5f, tint, 1.57f + flap);
      queue(&menhir2_inst, v_sub(p, side), -m->heading + 3.14159f, 0.35f, 0.5f, tint, 1.57f + flap);
    }
  }
  for (BirdMonster* m : BirdMonster_list)
    if (m->state == OBJ_ALIVE && near_camera(m->pos, cam, p, dist))
      queue(&stone1_inst, p, m->heading * 3.0f, 0.2f, 0.5f, 0xFFF0F0F0);
  // Tentacles: a leaning menhir rising from the water.
  for (Tentacle* m : Tentacle_list)
    if (m->state == OBJ_ALIVE && near_camera(m->pos, cam, p, dist))
      queue(&menhir2_inst, p, m->sway * 0.3f, 0.6f, 0.5f + 1.5f * m->rise, 0xFF904080, 0.3f * sinf(m->sway * 1.5f));
  // Nests: a dark cup of stones.
  for (Sensor* s : Sensor_list)
    if (s->state == OBJ_ALIVE && s->getClassId() == CLS_MonsterNest && near_camera(s->pos, cam, p, dist)) {
      queue(&stone_cup1_inst, p, 0, 1.6f, 0.7f, 0xFF403020);
      for (int k = 0; k < 5; k++)
        queue(&stone1_inst, v_add(p, v_make(cosf(k * 1.3f) * 2.0f, 0, sinf(k * 1.3f) * 2.0f, 0)), k * 1.1f, 0.7f, 1.0f,
              0xFF504030);
    }
  // Guard towers: a tall grey menhir with a cap; their missiles are trails.
  for (GuardTower* t : GuardTower_list)
    if (t->state == OBJ_ALIVE && near_camera(t->pos, cam, p, dist)) {
      queue(&menhir1_inst, p, 0.3f, 1.3f, 2.0f, 0xFFB0B0B8);
      queue(&stone_cup1_inst, v_add(p, v_make(0, 7.0f, 0, 0)), 0, 1.0f, 0.5f, 0xFF909098);
    }
  // Natural volcanoes show through their land, lava and smoke; portals: a ring of menhirs.
  for (WorldPortal* w : WorldPortal_list)
    if (w->state == OBJ_ALIVE && near_camera(w->pos, cam, p, dist))
      for (int k = 0; k < 6; k++) {
        float a = k * 1.0472f + (w->open ? w->spin * 0.2f : 0.0f);
        queue(&menhir2_inst, v_add(p, v_make(cosf(a) * 3.0f, 0, sinf(a) * 3.0f, 0)), a, 0.7f, 1.2f,
              w->open ? 0xFF90C0FF : 0xFF909090);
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
  palm_inst = dead_tree_inst = stone2_inst = nullptr;
}

}  // namespace gameobj
