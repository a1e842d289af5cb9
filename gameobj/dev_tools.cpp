// The developer mode's view of the objects. While the developer mode is on
// and the view is switched on (the cheat menu's "Object bins"), the debug
// drawing shows the proximity bins that hold objects near the
// camera (the fine and coarse cells as boxes on the land, the global bin's
// objects by a line to the sky) and every world object's extent as a wire
// box. A left click picks the object nearest to where the view meets the
// land; it is drawn in white, with its bin's cell, named on screen and
// sent to the world script (the event "dev_picked").
#include <cmath>
#include "module.h"
#include "game/game_mode.h"
#include "render/debug_vis.h"
#include "render/view.h"
#include "world/heightmap.h"

namespace {

// Bins are drawn for objects within this distance of the camera.
constexpr float DEBUG_VIS_REACH = 64.0f;
// A click picks an object standing within this distance of the land point.
constexpr float CLICK_PICK_REACH = 6.0f;

// The picked object (a weak link: it may die while picked).
WeakRef<GameObj> picked;
// Off at start: the developer mode also serves for pictures of the world.
bool bins_view_on = false;

// The rect a bin index covers, in the world's units: the fine grid's 8 × 8
// cells, the coarse grid's 16 × 16 cells offset by 4; false for the global bin.
bool bin_rect(int bin, float& x0, float& z0, float& size) {
  if (bin >= 0 && bin < 1024) {
    x0 = (float)(bin % 32) * 8.0f, z0 = (float)(bin / 32) * 8.0f, size = 8.0f;
    return true;
  }
  if (bin >= 1024 && bin < 1280) {
    int c = bin - 1024;
    x0 = (float)(c % 16) * 16.0f - 4.0f, z0 = (float)(c / 16) * 16.0f - 4.0f, size = 16.0f;
    return true;
  }
  return false;
}


// An object's position, for the objects that have one.
bool object_at(GameObj* o, vec4f* p) { return world_object_pos(o, p) || (is_missile_class(o->getClassId()) && (*p = static_cast<BaseMissile*>(o)->pos, true)); }

// A bin's cell as a box on the land: from the lowest to the highest land
// height at its corners and middle, raised by lift (so that the fine and
// coarse cells and the picked one do not draw over each other).
void draw_bin(int bin, vec4f cam, float lift, D3dColor color) {
  float x0, z0, size;
  if (!bin_rect(bin, x0, z0, size)) return;
  // Moved by whole turns of the map to lie around the camera.
  float cx = wrap_near(x0 + size * 0.5f, v_x(cam)) - size * 0.5f, cz = wrap_near(z0 + size * 0.5f, v_z(cam)) - size * 0.5f;
  float lo = 1e30f, hi = -1e30f;
  const float at[5][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0.5f, 0.5f}};
  for (const auto& a : at) {
    float h = get_land_height(cx + a[0] * size, cz + a[1] * size);
    lo = fminf(lo, h), hi = fmaxf(hi, h);
  }
  draw_debug_vis_wire_box(v_make(cx, lo + lift, cz, 1), v_make(cx + size, hi + lift + 0.2f, cz + size, 1), color);
}

void draw_object(GameObj* o, vec4f cam, D3dColor color) {
  vec4f p;
  if (!object_at(o, &p)) return;
  float x = wrap_near(v_x(p), v_x(cam)), z = wrap_near(v_z(p), v_z(cam));
  // The global bin holds objects from all over the world: only those near
  // the camera are drawn, as for the other bins.
  if (fabsf(x - v_x(cam)) > DEBUG_VIS_REACH || fabsf(z - v_z(cam)) > DEBUG_VIS_REACH) return;
  float r = is_world_obj_class(o->getClassId()) ? static_cast<WorldObj*>(o)->radius() : 0.5f;
  draw_debug_vis_wire_box(v_make(x - r, v_y(p), z - r, 1), v_make(x + r, v_y(p) + 2.0f * r, z + r, 1), color);
  if (o->proximity_bin == PROXIMITY_GLOBAL_BIN)
    draw_debug_vis_line(v_make(x, v_y(p), z, 1), v_make(x, v_y(p) + 40.0f, z, 1), color, color);
}

}  // namespace

namespace gameobj {

void toggle_object_bins_view() { bins_view_on = !bins_view_on; }

void render_debug_vis_gameobj(float t) {
  if (!bins_view_on || !dev_mode || cur_game_mode != dev_mode) return;
  vec4f cam = cur_view_itm.row(3);
  float x = v_x(cam), z = v_z(cam), r = DEBUG_VIS_REACH;
  ProximityQuery q;
  q.proximityQuery(ProximityRect{x - r, z - r, x + r, z + r}, false);
  const D3dColor fine(80, 255, 120, 255), coarse(255, 200, 60, 255), object(120, 180, 255, 255);
  for (int b : q.bins) {
    draw_bin(b, cam, b < 1024 ? 0.0f : 0.3f, b < 1024 ? fine : coarse);
    for (GameObj* o : proximity[b])
      if (o->state == OBJ_ALIVE) draw_object(o, cam, object);
  }
  GameObj* sel = picked.get();
  if (sel && sel->state == OBJ_ALIVE) {
    const D3dColor white(255, 255, 255, 255);
    draw_object(sel, cam, white);
    draw_bin(sel->proximity_bin, cam, 0.6f, white);
  }
}

// A left click (held: every frame) in the developer mode: the object
// nearest to the land point in the view's middle is picked and named.
void on_devmode_click(vec4f cam_pos, vec4f view_dir) {
  vec4f dir = v_norm3(v_make(v_x(view_dir), v_y(view_dir), v_z(view_dir), 0));
  float t = 300.0f;
  if (!trace_hmap_ray(cam_pos, dir, t)) return;
  vec4f hit = v_add(cam_pos, v_mul(dir, v_splat(t)));
  struct Best {
    GameObj* obj;
    float dist;
  } best = {nullptr, CLICK_PICK_REACH};
  for_objects_near(
      hit, CLICK_PICK_REACH,
      [](BaseObject* o, vec4f, float dist, void* ctx) {
        Best* b = (Best*)ctx;
        if (dist < b->dist) b->obj = static_cast<GameObj*>(o), b->dist = dist;
      },
      &best);
  if (!best.obj || best.obj == picked.get()) return;
  picked = best.obj;
  TempString<160> text;
  text.printf("%s #%d (bin %d)", best.obj->getClassName(), best.obj->ser_id, best.obj->proximity_bin);
  show_screen_sub_message(text.c_str());
  // The world rules may show more of it (a developer's own script).
  send_world_event("dev_picked", best.obj);
}

}  // namespace gameobj
