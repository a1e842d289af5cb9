// The interface kit: elements, screens with keyboard focus and fades, the
// styles with their transitions, drawing helpers and the overlay stack.
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>
#include "gameobj/ui_hud_common.h"
#include "gameobj/ui_hud.h"
#include "module.h"
#include "render/d3d_render.h"
#include "render/distFont.h"
#include "render/renderBatch.h"
#include "render/uiDraw.h"

namespace gameobj {

// Seconds of the screens' fade in and out, and of the hover transitions.
static const float UI_FADE_IN = 0.18f, UI_FADE_OUT = 0.14f, UI_HOVER_TIME = 0.12f;

int UiElement::state() const {
  int s = 0;
  if (getBool(GUI_PROP_HOVER)) s |= UI_ST_HOVER;
  if (getBool(GUI_PROP_PRESSED)) s |= UI_ST_PRESSED;
  if (getBool(GUI_PROP_CHECKED)) s |= UI_ST_CHECKED;
  if (!isEnabled()) s |= UI_ST_DISABLED;
  if (armed) s |= UI_ST_ARMED;
  return s;
}

// ---------------------------------------------------------------- elements

UiElement* ui_add(BaseGuiElement* parent, int kind, const char* style_class, const char* text) {
  auto* e = new UiElement;
  e->kind = kind;
  e->styleClass = style_class;
  if (text) e->text = text;
  e->align = kind == UI_LABEL ? DIST_ALIGN_LEFT : DIST_ALIGN_HCENTER;
  if (parent) parent->addChild(e);
  const char* behavior = nullptr;
  switch (kind) {
    case UI_BUTTON: behavior = "button"; break;
    case UI_CHIP: behavior = "radio_button"; break;
    case UI_CHECKBOX: behavior = "checkbox"; break;
    case UI_SLIDER: behavior = "h_slider"; break;
    case UI_KEYBOX: behavior = "keybox"; break;
  }
  if (kind != UI_GROUP && kind != UI_LABEL && kind != UI_KNOB) attach_behavior(e, gui_hittest_box_handler);
  if (behavior) {
    attach_behavior(e, get_behavior(behavior));
    e->focusable = true;
  }
  return e;
}

UiElement* ui_add_slider(BaseGuiElement* parent, const char* style_class, double lo, double hi, double value) {
  UiElement* s = ui_add(parent, UI_SLIDER, style_class);
  s->setDouble(GUI_PROP_SLIDER_MIN, lo);
  s->setDouble(GUI_PROP_SLIDER_MAX, hi);
  s->setDouble(GUI_PROP_SLIDER_VALUE, value);
  UiElement* knob = ui_add(s, UI_KNOB, "knob");
  knob->isKnob = true;
  knob->setVec(GUI_PROP_MARGINS, _mm_setzero_ps());
  return s;
}

void ui_listen(DynArray<GuiListener>& list, void* user, void (*fn)(void*, BaseGuiElement*, int)) {
  list.push_back(GuiListener{fn, user});
}

void ui_update_slider_knob(BaseGuiElement* slider) {
  // The knob is as wide as the track is high.
  for (BaseGuiElement* c : slider->children)
    if (c->isKnob) {
      float h = slider->rect[3] - slider->rect[1];
      float r[4] = {slider->rect[0], slider->rect[1], slider->rect[0] + h, slider->rect[3]};
      // Square at the track's start; the layout event then moves it by its margins.
      c->setVec(GUI_PROP_MARGINS, _mm_setzero_ps(), true);
      c->layout(r, _mm_setzero_ps(), _mm_setzero_ps(), slider->uiScale);
    }
  NewGuiInputEvent ev(GUI_EV_LAYOUT, InputEvent{1, 0, 0, 0, 0, 0, 0});
  send_event(&ev, slider, GUI_PHASE_DIRECT);
}

// ---------------------------------------------------------------- drawing

D3dColor ui_fade(D3dColor c, float alpha) {
  float a = alpha < 0 ? 0 : alpha > 1 ? 1 : alpha;
  return D3dColor((c.u & 0x00FFFFFF) | ((uint32_t)lrintf((float)c.a() * a) << 24));
}

static D3dColor vec_color(__m128 v) { return vec_to_color(v); }
static float vec_float(__m128 v) { return _mm_cvtss_f32(v); }

void ui_text(RenderBatch& b, float x0, float y0, float x1, float y1, int align, D3dColor color, float size,
             const char* text, float alpha, bool shadow) {
  if (!text || !*text || size < 1 || default_font.size <= 0) return;
  // Dark text (on light boxes) has no shadow: it would only blur it.
  if (color.r() * 3 + color.g() * 6 + color.b() < 1200) shadow = false;
  // Vertically centred text is placed by the line's reference box, not by
  // its own glyphs, so that words with and without descenders line up.
  if ((((align >> 2) & 3) == 0 || ((align >> 2) & 3) == 3) && !strchr(text, '\n')) {
    float k = size / (float)default_font.size;
    DistTextBox ref = default_font.calcTextBox("Ag", -1, nullptr), own = default_font.calcTextBox(text, -1, nullptr);
    float origin = (y0 + y1) * 0.5f - (ref.y0 + ref.y1) * 0.5f * k;
    y0 = origin + own.y0 * k;
    y1 = y0 + (own.y1 - own.y0) * k;
    align = (align & 3) | DIST_ALIGN_TOP;
  }
  D3dColor under = ui_fade(D3dColor(0xB0000000), alpha * (color.a() / 255.0f));
  float off = shadow ? fmaxf(1.0f, size * 0.06f) : 0;
  default_font.renderText(b, x0, y0, x1, y1, align, ui_fade(color, alpha), size, text, -1, 0, off, off,
                          shadow ? 3 : 0, shadow ? under : D3dColor(0));
}

void ui_panel(RenderBatch& b, float x0, float y0, float x1, float y1, float radius, D3dColor fill, D3dColor border,
              float alpha, bool shadow) {
  float r[4] = {radius, radius, radius, radius};
  float sh = shadow ? fmaxf(2.0f, radius * 0.6f) : -1;
  if (border.a()) {
    render_rounded_box(b, x0, y0, x1, y1, r, ui_fade(border, alpha), 1, 0, sh * 0.5f, sh, ui_fade(0x90000000, alpha),
                       shadow ? 0 : -1);
    float w = fmaxf(1.0f, (y1 - y0) * 0.03f);
    w = fminf(w, 3.0f);
    float ri[4] = {radius - w, radius - w, radius - w, radius - w};
    for (float& v : ri) v = fmaxf(v, 0);
    render_rounded_box(b, x0 + w, y0 + w, x1 - w, y1 - w, ri, ui_fade(fill, alpha), 1, 0, 0, 0, D3dColor(0), -1);
  } else {
    render_rounded_box(b, x0, y0, x1, y1, r, ui_fade(fill, alpha), 1, 0, sh * 0.5f, sh, ui_fade(0x90000000, alpha),
                       shadow ? 0 : -1);
  }
}

void ui_icon(RenderBatch& b, int id, float x, float y, float size, D3dColor light, D3dColor dark, float alpha) {
  if (id < 0) return;
  float ow = ui_icons.getOrgW(id), oh = ui_icons.getOrgH(id);
  float org = ow > oh ? ow : oh;
  if (org <= 0) return;
  float s = size / org;
  // The atlas keeps each icon's origin at its centre.
  ui_icons.renderIcon(b, x, y, 1, 0, s, id, 0, 1, 1, 2, light, dark,
                      D3dColor(0xFF2A1400), ui_fade(0x90000000, alpha), ui_fade(0xFFFFFFFF, alpha));
}

void ui_flush(RenderBatch& b) {
  start_dist_font_render();
  b.render();
  end_dist_font_render();
  b.clear();
}

RenderBatch& ui_batch() { return gui_batch; }

void ui_draw_element(RenderBatch& b, UiElement* e, float alpha) {
  if (e->isHidden() || e->kind == UI_GROUP) return;
  const float* r = e->rect;
  float s = e->uiScale;
  if (!e->isEnabled()) alpha *= 0.45f;
  D3dColor fill = vec_color(e->animated(UI_PROP_FILL));
  D3dColor border = vec_color(e->animated(UI_PROP_BORDER));
  D3dColor ink = vec_color(e->animated(UI_PROP_TEXT));
  float radius = vec_float(e->animated(UI_PROP_RADIUS)) * s;
  float lift = vec_float(e->animated(UI_PROP_LIFT)) * s;
  float size = vec_float(e->animated(UI_PROP_TEXT_SIZE)) * s * e->textScale;
  float x0 = r[0] - lift, y0 = r[1] - lift, x1 = r[2] + lift, y1 = r[3] + lift;
  float pad = 14 * s;
  switch (e->kind) {
    case UI_PANEL:
      ui_panel(b, x0, y0, x1, y1, radius, fill, border, alpha);
      if (e->text[0]) ui_text(b, x0 + pad, y0, x1 - pad, y0 + size * 2.2f, e->align, ink, size, e->text, alpha);
      break;
    case UI_LABEL:
      ui_text(b, x0, y0, x1, y1, e->align, ink, size, e->text, alpha);
      break;
    case UI_BUTTON:
    case UI_CHIP:
    case UI_KEYBOX: {
      ui_panel(b, x0, y0, x1, y1, radius, fill, border, alpha, e->kind != UI_CHIP);
      const char* t = e->armed ? "Press a key" : e->text.c_str();
      float ix = 0;
      if (e->icon >= 0) {
        float is = (y1 - y0) * 0.62f;
        ix = is + 6 * s;
        ui_icon(b, e->icon, x0 + pad + is * 0.5f, (y0 + y1) * 0.5f, is, e->iconTint, D3dColor(0xFFB06010), alpha);
      }
      ui_text(b, x0 + pad + ix, y0, x1 - pad, y1, e->align, ink, size, t, alpha);
      break;
    }
    case UI_CHECKBOX: {
      ui_panel(b, x0, y0, x1, y1, radius, fill, border, alpha, false);
      float bs = (y1 - y0) * 0.56f, cx = x1 - pad - bs * 0.5f, cy = (y0 + y1) * 0.5f;
      float rr[4] = {bs * 0.2f, bs * 0.2f, bs * 0.2f, bs * 0.2f};
      render_rounded_box(b, cx - bs * 0.5f, cy - bs * 0.5f, cx + bs * 0.5f, cy + bs * 0.5f, rr,
                         ui_fade(0xFF151A26, alpha), 1, 0, 0, 0, D3dColor(0), -1);
      if (e->getBool(GUI_PROP_CHECKED))
        ui_icon(b, ui_icons.getIconId("check"), cx, cy, bs * 0.9f, D3dColor(0xFFFFE7A0), D3dColor(0xFFE0A040), alpha);
      ui_text(b, x0 + pad, y0, cx - bs, y1, DIST_ALIGN_LEFT, ink, size, e->text, alpha);
      break;
    }
    case UI_SLIDER: {
      float h = r[3] - r[1], th = h * 0.22f, cy = (r[1] + r[3]) * 0.5f;
      float tr[4] = {th * 0.5f, th * 0.5f, th * 0.5f, th * 0.5f};
      render_rounded_box(b, r[0], cy - th * 0.5f, r[2], cy + th * 0.5f, tr, ui_fade(0xFF151A26, alpha), 1, 0, 0, 0,
                         D3dColor(0), -1);
      // The part left of the knob is lit.
      for (BaseGuiElement* c : e->children)
        if (c->isKnob) {
          float kx = (c->rect[0] + c->rect[2]) * 0.5f;
          render_rounded_box(b, r[0], cy - th * 0.5f, kx, cy + th * 0.5f, tr, ui_fade(border, alpha), 1, 0, 0, 0,
                             D3dColor(0), -1);
        }
      break;
    }
    case UI_KNOB: {
      float cx = (r[0] + r[2]) * 0.5f, cy = (r[1] + r[3]) * 0.5f, kr = (r[3] - r[1]) * 0.42f + lift;
      float rr[4] = {kr, kr, kr, kr};
      render_rounded_box(b, cx - kr, cy - kr, cx + kr, cy + kr, rr, ui_fade(fill, alpha), 1, 0, kr * 0.2f, kr * 0.5f,
                         ui_fade(0x90000000, alpha), 0);
      break;
    }
    case UI_ICON: {
      float sz = fminf(r[2] - r[0], r[3] - r[1]) + 2 * lift;
      ui_icon(b, e->icon, (r[0] + r[2]) * 0.5f, (r[1] + r[3]) * 0.5f, sz, e->iconTint, D3dColor(0xFFB06010), alpha);
      break;
    }
  }
}

static void draw_tree(RenderBatch& b, BaseGuiElement* el, float alpha) {
  if (el->isHidden()) return;
  if (auto* u = dynamic_cast<UiElement*>(el)) ui_draw_element(b, u, alpha);
  for (BaseGuiElement* c : el->children) draw_tree(b, c, alpha);
}

// ---------------------------------------------------------------- styles

namespace {

// Matches elements of a style class whose state bits, under the mask, are
// the given ones.
class UiStateSelector : public GuiSelector {
 public:
  const char* cls;
  int mask, bits, prio;
  UiStateSelector(const char* c, int m, int b, int p) : cls(c), mask(m), bits(b), prio(p) {}
  bool matches(BaseGuiElement* el) override {
    auto* u = dynamic_cast<UiElement*>(el);
    return u && el->styleClass && !strcmp(el->styleClass, cls) && (u->state() & mask) == bits;
  }
  int priority() override { return prio; }
};

// Everything the sheets own; made again at every load, freed with the module.
struct StyleStore {
  std::vector<std::unique_ptr<GuiSelector>> selectors;
  std::vector<std::unique_ptr<BaseGuiProperty>> props;
  std::vector<std::unique_ptr<GuiTransition>> transitions;
};
StyleStore style_store;

// One sheet under construction: a list of properties in order.
struct SheetBuilder {
  BaseGuiProperty* first = nullptr;
  BaseGuiProperty* last = nullptr;
  SheetBuilder& add(BaseGuiProperty* p) {
    style_store.props.emplace_back(p);
    if (last)
      last->next = p;
    else
      first = p;
    last = p;
    return *this;
  }
  SheetBuilder& color(int id, uint32_t c) { return add(new GuiColorProperty(id, D3dColor(c))); }
  SheetBuilder& num(int id, float v) { return add(new GuiFloatProperty(id, v)); }
};

// The transition of the colours, the lift and the text size.
const char HOVER_IDS[] = {UI_PROP_FILL + 1, UI_PROP_BORDER + 1, UI_PROP_TEXT + 1, UI_PROP_LIFT + 1, 0};

void sheet(GuiStyle& style, const char* cls, int mask, int bits, int prio, SheetBuilder& sb) {
  style_store.selectors.emplace_back(new UiStateSelector(cls, mask, bits, prio));
  style.addSheet(style_store.selectors.back().get(), sb.first);
}

// The look of one interactive class: base, hover, pressed, checked.
void interactive(GuiStyle& style, const char* cls, uint32_t fill, uint32_t hover, uint32_t pressed, uint32_t checked,
                 uint32_t border, uint32_t ink, float size, float radius) {
  GuiTransition* t = new GuiLinearTransition(UI_HOVER_TIME);
  style_store.transitions.emplace_back(t);
  SheetBuilder base;
  base.color(UI_PROP_FILL, fill).color(UI_PROP_BORDER, border).color(UI_PROP_TEXT, ink);
  base.num(UI_PROP_TEXT_SIZE, size).num(UI_PROP_RADIUS, radius).num(UI_PROP_LIFT, 0);
  base.add(new GuiTransitionEntry(HOVER_IDS, t));
  sheet(style, cls, 0, 0, 0, base);
  if (checked) {
    SheetBuilder c;
    c.color(UI_PROP_FILL, checked).color(UI_PROP_BORDER, 0xFFFFD27A).color(UI_PROP_TEXT, 0xFF1C1206);
    sheet(style, cls, UI_ST_CHECKED, UI_ST_CHECKED, 1, c);
  }
  SheetBuilder h;
  h.color(UI_PROP_FILL, hover).color(UI_PROP_BORDER, 0xFFFFD27A).num(UI_PROP_LIFT, 2);
  sheet(style, cls, UI_ST_HOVER | UI_ST_CHECKED, UI_ST_HOVER, 2, h);
  SheetBuilder hc;
  hc.color(UI_PROP_BORDER, 0xFFFFF0C0).num(UI_PROP_LIFT, 2);
  sheet(style, cls, UI_ST_HOVER | UI_ST_CHECKED, UI_ST_HOVER | UI_ST_CHECKED, 2, hc);
  SheetBuilder p;
  p.color(UI_PROP_FILL, pressed).num(UI_PROP_LIFT, 0);
  sheet(style, cls, UI_ST_PRESSED, UI_ST_PRESSED, 3, p);
  SheetBuilder a;
  a.color(UI_PROP_FILL, 0xFF7A2A18).color(UI_PROP_BORDER, 0xFFFFB060);
  sheet(style, cls, UI_ST_ARMED, UI_ST_ARMED, 4, a);
}

void plain(GuiStyle& style, const char* cls, uint32_t fill, uint32_t border, uint32_t ink, float size, float radius) {
  SheetBuilder b;
  b.color(UI_PROP_FILL, fill).color(UI_PROP_BORDER, border).color(UI_PROP_TEXT, ink);
  b.num(UI_PROP_TEXT_SIZE, size).num(UI_PROP_RADIUS, radius);
  sheet(style, cls, 0, 0, 0, b);
}

}  // namespace

void setup_hud_styles() {
  // The host empties the three sets before the module goes; what they
  // referred to is ours and is made anew.
  style_store = StyleStore();
  // Menus: deep blue panels with gold edges and warm parchment text.
  const uint32_t ink = 0xFFF2E6C8, gold = 0xFFE0B050;
  plain(common_style, "panel", 0xF0182034, 0xFF6A5530, ink, 44, 18);
  plain(common_style, "title", 0, 0, 0xFFFFD98A, 58, 0);
  plain(common_style, "heading", 0, 0, 0xFFE8C070, 34, 0);
  plain(common_style, "label", 0, 0, ink, 32, 0);
  plain(common_style, "note", 0, 0, 0xFFA8B0C0, 26, 0);
  plain(common_style, "section", 0xC0101624, 0xFF34405A, ink, 30, 12);
  interactive(common_style, "button", 0xFF2C3A58, 0xFF3E5580, 0xFF1C2538, 0, 0xFF5A6A8A, ink, 34, 12);
  interactive(common_style, "chip", 0xFF222C44, 0xFF33436A, 0xFF1C2538, 0xFFE0B050, 0xFF3A4868, ink, 28, 10);
  interactive(common_style, "check", 0xFF222C44, 0xFF33436A, 0xFF1C2538, 0, 0xFF3A4868, ink, 30, 10);
  interactive(common_style, "slider", 0, 0, 0, 0, gold, ink, 28, 0);
  interactive(common_style, "knob", 0xFFF2E6C8, 0xFFFFFFFF, 0xFFE0B050, 0, 0, ink, 28, 0);
  interactive(common_style, "keybox", 0xFF222C44, 0xFF33436A, 0xFF1C2538, 0, 0xFF3A4868, 0xFFFFE7A0, 30, 10);
  interactive(common_style, "cheat", 0xFF3A2430, 0xFF5A3446, 0xFF24161E, 0xFFC06080, 0xFF7A4A5A, ink, 30, 10);
  // The spells interface: dark glass with coloured light.
  plain(spells_style, "hud_panel", 0xB0101420, 0x60A0B0D0, ink, 30, 14);
  plain(spells_style, "hud_label", 0, 0, ink, 28, 0);
  plain(spells_style, "hud_note", 0, 0, 0xFFB8C0D0, 22, 0);
  interactive(spells_style, "grid_cell", 0xE0283452, 0xF03A4C78, 0xF01A2236, 0xF05A4424, 0xA06A7CA8, ink, 22, 12);
  interactive(spells_style, "hud_button", 0xFF2C3A58, 0xFF3E5580, 0xFF1C2538, 0, 0xFF5A6A8A, ink, 30, 12);
  interactive(spells_style, "hud_icon", 0, 0, 0, 0, 0, ink, 22, 0);
  // Tooltips: a light parchment box with dark text.
  plain(tooltip_style, "tooltip", 0xF4F0E4C8, 0xFF8A6A30, 0xFF20160A, 28, 10);
}

// ---------------------------------------------------------------- screens

static void overlays_forget(UiScreen* s);

namespace {
// Takes the keys that reach the root of a kit screen.
class ScreenKeys : public NewGuiEventHandler {
 public:
  ScreenKeys() : NewGuiEventHandler(GUI_EV_KEY) {}
  int handleEvent(NewGuiEvent* ev, BaseGuiElement* el, int phase) override;
};
ScreenKeys screen_keys;

class UiRoot : public UiElement {
 public:
  UiScreen* screen = nullptr;
};

int ScreenKeys::handleEvent(NewGuiEvent* ev, BaseGuiElement* el, int phase) {
  auto* root = dynamic_cast<UiRoot*>(el);
  if (!root || !root->screen) return GUI_NOT_HANDLED;
  const InputEvent& ie = static_cast<NewGuiInputEvent*>(ev)->input;
  if (ie.kind != IE_KEY_DOWN) return GUI_NOT_HANDLED;
  return root->screen->handleKey(ie) ? GUI_HANDLED : GUI_NOT_HANDLED;
}
}  // namespace

UiScreen::UiScreen() {
  auto* r = new UiRoot;
  r->screen = this;
  r->styleClass = "root";
  attach_behavior(r, &screen_keys);
  root = r;
  style = &common_style;
}

void UiScreen::setGeometry() {
  laidOutWd = d3d_wd, laidOutHt = d3d_ht;
  float h = 1000, w = d3d_ht > 0 ? 1000.0f * (float)d3d_wd / (float)d3d_ht : 1000;
  // Too narrow a window shows the whole screen smaller rather than cut.
  float k = minWidth() > w ? w / minWidth() : 1;
  arrange(w / k, h / k);
  float r[4] = {0, 0, (float)d3d_wd, (float)d3d_ht};
  root->layout(r, _mm_setr_ps((float)d3d_ht, 0, 0, 0), _mm_setr_ps(0, (float)d3d_ht, 0, 0), (float)d3d_ht * 0.001f * k);
  // Sliders place their knobs from their values once they have a rectangle.
  DynArray<BaseGuiElement*> todo;
  todo.push_back(root);
  while (!todo.empty()) {
    BaseGuiElement* e = todo.back();
    todo.pop_back();
    if (auto* u = dynamic_cast<UiElement*>(e); u && u->kind == UI_SLIDER) ui_update_slider_knob(u);
    for (BaseGuiElement* c : e->children) todo.push_back(c);
  }
}

float UiScreen::alpha() const {
  float a = openTime / UI_FADE_IN;
  if (closing) a = fminf(a, 1 - closeTime / UI_FADE_OUT);
  return a < 0 ? 0 : a > 1 ? 1 : a;
}

void UiScreen::close() {
  overlays_forget(this);
  queue_destruction(this);
}

void UiScreen::leave() {
  if (closing) return;
  closing = true;
  closeTime = 0;
  resetState();
  onClosed();
}

void UiScreen::update(float dt) {
  if (laidOutWd != d3d_wd || laidOutHt != d3d_ht) setGeometry();
  if (closing) {
    closeTime += dt;
    // Events of a closing screen are left for the screen under it.
  } else {
    processInput();
  }
  openTime += dt;
  step(dt);
  restyle();
}

void UiScreen::draw(RenderBatch& b) {
  float a = alpha();
  draw_tree(b, root, a);
  drawExtra(b, a);
}

void UiScreen::focusables(DynArray<UiElement*>& out) {
  DynArray<BaseGuiElement*> stack;
  stack.push_back(root);
  // Depth first in child order.
  while (!stack.empty()) {
    BaseGuiElement* e = stack.back();
    stack.pop_back();
    if (e->isHidden()) continue;
    if (auto* u = dynamic_cast<UiElement*>(e); u && u->focusable && u->isEnabled()) out.push_back(u);
    for (int i = e->children.count() - 1; i >= 0; i--) stack.push_back(e->children[i]);
  }
}

UiElement* UiScreen::focused() {
  DynArray<UiElement*> f;
  focusables(f);
  return focus >= 0 && focus < f.count() ? f[focus] : nullptr;
}

void UiScreen::setFocus(UiElement* el) {
  DynArray<UiElement*> f;
  focusables(f);
  for (int i = 0; i < f.count(); i++) f[i]->setBool(GUI_PROP_HOVER, f[i] == el);
  focus = f.find(el);
}

void UiScreen::moveFocus(int delta) {
  DynArray<UiElement*> f;
  focusables(f);
  if (f.empty()) return;
  int i = focus < 0 ? (delta > 0 ? 0 : f.count() - 1) : (focus + delta + f.count()) % f.count();
  setFocus(f[i]);
}

// A click on an element as the mouse would give it, from the keyboard.
static void keyboard_click(UiElement* e) {
  InputEvent ie = {};
  ie.kind = IE_MOUSE_UP;
  ie.key = VK_LBUTTON;
  ie.x = (e->rect[0] + e->rect[2]) * 0.5f;
  ie.y = (e->rect[1] + e->rect[3]) * 0.5f;
  NewGuiInputEvent up(GUI_EV_MOUSE_UP, ie);
  send_event(&up, e, GUI_PHASE_DIRECT);
}

bool UiScreen::handleKey(const InputEvent& ev) {
  UiElement* f = focused();
  // An armed key box takes the next key, whatever it is.
  if (f && f->kind == UI_KEYBOX && f->armed) {
    notify(f->onKey, f, ev.key);
    return true;
  }
  if (onKey(ev.key, ev)) return true;
  bool shift = ev.flags & IEF_SHIFT;
  switch (ev.key) {
    case 0x26:  // Up
      moveFocus(-1);
      return true;
    case 0x28:  // Down
      moveFocus(1);
      return true;
    case VK_TAB:
      moveFocus(shift ? -1 : 1);
      return true;
    case 0x25:  // Left
    case 0x27:  // Right
      if (f && f->kind == UI_SLIDER) {
        double lo = f->getDouble(GUI_PROP_SLIDER_MIN, 0), hi = f->getDouble(GUI_PROP_SLIDER_MAX, 1);
        double v = f->getDouble(GUI_PROP_SLIDER_VALUE, 0) + (ev.key == 0x25 ? -0.05 : 0.05) * (hi - lo);
        set_slider(f, v < lo ? lo : v > hi ? hi : v);
        notify(f->onSlider, f, 0);
        return true;
      }
      if (f && f->kind == UI_CHIP && f->parent) {
        // Left and right walk through the options of the group.
        BaseGuiElement* g = f->parent;
        int i = g->children.find(f) + (ev.key == 0x25 ? -1 : 1);
        if (i >= 0 && i < g->children.count())
          if (auto* n = dynamic_cast<UiElement*>(g->children[i]); n && n->kind == UI_CHIP && n->isEnabled()) {
            setFocus(n);
            keyboard_click(n);
          }
        return true;
      }
      moveFocus(ev.key == 0x25 ? -1 : 1);
      return true;
    case VK_RETURN:
    case VK_SPACE:
      if (f && f->kind == UI_KEYBOX) {
        // Arms the key box as a click on it does.
        notify(f->onKey, f, VK_LBUTTON);
        return true;
      }
      if (f && f->kind != UI_SLIDER) keyboard_click(f);
      return f != nullptr;
    case VK_ESCAPE:
      leave();
      return true;
  }
  return false;
}

// ---------------------------------------------------------------- overlay stack

static DynArray<UiScreen*> overlays;

static void overlays_forget(UiScreen* s) {
  int i = overlays.find(s);
  if (i >= 0) overlays.erase(i);
  if (cur_game_screen == s) cur_game_screen = nullptr;
}

void ui_push_screen(UiScreen* s) {
  overlays.push_back(s);
  cur_game_screen = s;
  s->setGeometry();
  s->restyle();
}

UiScreen* ui_top_screen() {
  for (int i = overlays.count() - 1; i >= 0; i--)
    if (!overlays[i]->closing) return overlays[i];
  return nullptr;
}

bool ui_overlay_open() { return ui_top_screen() != nullptr; }

void ui_update_overlays(float dt) {
  UiScreen* top = ui_top_screen();
  for (int i = 0; i < overlays.count(); i++) {
    UiScreen* s = overlays[i];
    if (s == top || s->closing) s->update(dt);
    if (s->closing && s->closeTime >= UI_FADE_OUT) {
      overlays.erase(i--);
      queue_destruction(s);
    }
  }
  cur_game_screen = ui_top_screen();
}

void ui_draw_overlays(float t) {
  if (overlays.empty()) return;
  RenderBatch& b = ui_batch();
  // A dim veil under the top screen keeps it readable over the world.
  float veil = 0;
  for (UiScreen* s : overlays) veil = fmaxf(veil, s->alpha());
  float r[4] = {0, 0, 0, 0};
  render_rounded_box(b, 0, 0, (float)d3d_wd, (float)d3d_ht, r, ui_fade(0x90050810, veil), 0.5f, 0, 0, 0, D3dColor(0),
                     -1);
  for (UiScreen* s : overlays) s->draw(b);
  ui_flush(b);
}

void ui_close_overlays() {
  for (UiScreen* s : overlays) queue_destruction(s);
  overlays.clear();
  cur_game_screen = nullptr;
}

// ---------------------------------------------------------------- linking

// After every load of the module: the styles and the screens' factories.
void link_gui() {
  setup_hud_styles();
  link_options_screens();
  link_spells_screens();
  link_tooltip_screen();
  link_cheat_screen();
}

}  // namespace gameobj
