// Tooltips: a small parchment box that appears after a short rest of the
// mouse over an element with a tooltip text (the GUI runtime's tooltip
// boxes), or in play over the object under the crosshair, whose text the
// world script's get_world_tooltip gives. It fades in and out and always
// stays wholly on the screen.
#include <cmath>
#include "ui_hud.h"
#include "ui_hud_common.h"
#include "game/game_mode.h"
#include "module.h"
#include "objects/proximity.h"
#include "render/d3d_render.h"
#include "render/distFont.h"
#include "render/renderBatch.h"
#include "render/view.h"
#include "world/heightmap.h"
#include "world/worldScript.h"

namespace gameobj {

// Seconds the mouse rests before a tooltip shows, and of its fades.
static const float TOOLTIP_DELAY = 0.35f, TOOLTIP_FADE = 0.15f;
// Seconds between two looks for the object under the crosshair.
static const float WORLD_TOOLTIP_PERIOD = 0.25f;

namespace {

class TooltipScreen : public UiScreen {
 public:
  UiElement* box;
  TempString<512> text;
  float anchor[4] = {0, 0, 0, 0};  // the rectangle the tooltip belongs to, pixels
  bool wanted = false;             // a tooltip is asked for now
  float rest = 0;                  // seconds the same tooltip has been asked for
  float shown = 0;                 // 0 ... 1, the fade
  // The world tooltip: the object it is for and when to look again.
  BaseObject* worldObject = nullptr;
  float worldLook = 0;
  bool fromWorld = false;

  TooltipScreen() {
    style = &tooltip_style;
    box = ui_add(root, UI_PANEL, "tooltip");
    ui_place(box, 0, 0, 100, 40);
  }
  ~TooltipScreen() override {
    if (tooltip_screen == this) tooltip_screen = nullptr;
  }
  void want(const char* t, const float r[4], bool world) {
    if (!t || !*t) {
      wanted = false;
      return;
    }
    if (!wanted || strcmp(text, t)) rest = 0;
    hud_set_text(text, t);
    memcpy(anchor, r, sizeof anchor);
    wanted = true;
    fromWorld = world;
  }
  // Sizes the box to the text and puts it under the anchor (above it when
  // there is no room below), inside the screen.
  void placeBox() {
    float s = d3d_ht * 0.001f, size = 28 * s, pad = 14 * s;
    int n = 0;
    DistTextBox tb = default_font.calcTextBox(text, -1, &n);
    float k = default_font.size > 0 ? size / (float)default_font.size : 0;
    float w = (tb.x1 - tb.x0) * k + 2 * pad, h = fmaxf((tb.y1 - tb.y0) * k, size) + 2 * pad;
    float x = (anchor[0] + anchor[2]) * 0.5f - w * 0.5f, y = anchor[3] + 8 * s;
    if (y + h > (float)d3d_ht) y = anchor[1] - 8 * s - h;
    x = fmaxf(0, fminf(x, (float)d3d_wd - w));
    y = fmaxf(0, fminf(y, (float)d3d_ht - h));
    ui_place(box, 0, 0, w / s, h / s);
    float r[4] = {x, y, x + w, y + h};
    box->layout(r, _mm_setzero_ps(), _mm_setzero_ps(), s);
  }
};

TooltipScreen* tip() { return static_cast<TooltipScreen*>(tooltip_screen); }

// The runtime's tooltip boxes ask through this.
void show_tooltip_text(const char* text, const float rect[4]) {
  if (!tooltip_screen) init_tooltip();
  tip()->want(text, rect, false);
}

// The first object in the finest bins around where the crosshair meets the
// land, or null.
BaseObject* object_under_crosshair() {
  vec4f from = cur_view_itm.row(3), dir = cur_view_itm.row(2);
  float t = 0;
  if (!trace_hmap_ray(from, dir, t) || t > 120) return nullptr;
  vec4f p = v_add(from, v_mul(dir, v_splat(t)));
  ProximityRect r = {v_x(p) - 1.5f, v_z(p) - 1.5f, v_x(p) + 1.5f, v_z(p) + 1.5f};
  ProximityQuery q;
  q.proximityQuery(r, true);
  for (int b : q.bins)
    for (GameObj* o : proximity[b])
      if (o && o != (BaseObject*)local_player && o->state == 0) return o;
  return nullptr;
}

// The world script's tooltip of an object; empty when it has none or the
// object cannot be handed to the script.
void world_tooltip_of(BaseObject* o, TempString<512>& out) {
  out = "";
  HSQUIRRELVM v = get_world_script_vm();
  if (!v || !o) return;
  SQInteger top = sq_gettop(v);
  sqbind::SqObject obj;
  try {
    o->push(v);
    obj = sqbind::SqObject::fromStack(v, -1);
  } catch (const sqbind::SquirrelError&) {
    // Objects without a script side have no tooltip.
  }
  sq_settop(v, top);
  if (obj.isNull()) return;
  sqbind::SqObject res = get_world_tooltip(obj);
  const SQChar* s = nullptr;
  if (res.isNull() || !res.push(v)) return;
  if (sq_gettype(v, -1) == OT_STRING && SQ_SUCCEEDED(sq_getstring(v, -1, &s))) hud_set_text(out, s);
  sq_settop(v, top);
}

}  // namespace

void init_tooltip() {
  if (tooltip_screen) return;
  tooltip_screen = new TooltipScreen;
  tooltip_screen->restyle();
}

void show_tooltip(BaseGuiElement* el, Point2 pos) {
  if (!el) return;
  float r[4] = {pos.x, pos.y, pos.x, pos.y};
  show_tooltip_text(el->getText(GUI_PROP_TOOLTIP), r);
}

void hide_tooltip() {
  if (tooltip_screen && !tip()->fromWorld) tip()->wanted = false;
}

void update_tooltip(float dt) {
  if (!tooltip_screen) init_tooltip();
  TooltipScreen* t = tip();
  // In play with the mouse steering, the crosshair's object has the word.
  if (cur_game_mode == play_mode && !spells_ui_takes_mouse()) {
    if ((t->worldLook -= dt) <= 0) {
      t->worldLook = WORLD_TOOLTIP_PERIOD;
      BaseObject* o = object_under_crosshair();
      if (o != t->worldObject || !o) {
        t->worldObject = o;
        TempString<512> text;
        world_tooltip_of(o, text);
        float cx = (float)(d3d_wd / 2), cy = (float)(d3d_ht / 2), r[4] = {cx - 20, cy - 20, cx + 20, cy + 20};
        if (text[0])
          t->want(text, r, true);
        else if (t->fromWorld)
          t->wanted = false;
      }
    }
  } else if (t->fromWorld) {
    t->wanted = false;
    t->worldObject = nullptr;
  }
  if (t->wanted) {
    t->rest += dt;
    if (t->rest >= TOOLTIP_DELAY) t->shown = fminf(1, t->shown + dt / TOOLTIP_FADE);
  } else {
    t->shown = fmaxf(0, t->shown - dt / TOOLTIP_FADE);
  }
  t->restyle();
}

void render_tooltip(float) {
  TooltipScreen* t = tip();
  if (!t || t->shown <= 0 || !t->text[0]) return;
  t->placeBox();
  RenderBatch& b = gui_batch;
  const float* r = t->box->rect;
  float s = d3d_ht * 0.001f, pad = 14 * s;
  hud_panel(b, r[0], r[1], r[2], r[3], 10 * s, ui_color(t->box->resolved(UI_PROP_FILL), 1),
            ui_color(t->box->resolved(UI_PROP_BORDER), 1), t->shown);
  hud_text(b, r[0] + pad, r[1] + pad, r[2] - pad, r[3] - pad, DIST_ALIGN_LEFT | DIST_ALIGN_TOP,
           ui_color(t->box->resolved(UI_PROP_TEXT_COLOR), 1), 28 * s, t->text, t->shown, false);
  hud_flush(b);
}

void link_tooltip_screen() {
  tooltip_screen_Class::createScreen = [] {
    init_tooltip();
    return tooltip_screen;
  };
  gui_module_calls.show_tooltip = show_tooltip_text;
}

}  // namespace gameobj
