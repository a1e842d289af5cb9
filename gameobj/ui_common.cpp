// The module's interface toolkit: elements, the look of common_style, the
// screen stack, keyboard focus, drawing and the confirmation dialog.
#include "ui_common.h"
#include "ui_hud_common.h"
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>
#include "base/timing.h"
#include "lib/check.h"
#include "render/d3d_render.h"
#include "render/renderBatch.h"
#include "render/uiDraw.h"
#include "module.h"
#include "objects/spells.h"
#include "ui_hud.h"

namespace gameobj {

double ui_clock = 0;
// The transitions read this: ui_clock during a step, ui_clock plus the
// frame's time since the step while drawing.
static double ui_now = 0;

enum { VK_LEFT_ARROW = 0x25, VK_UP_ARROW = 0x26, VK_RIGHT_ARROW = 0x27, VK_DOWN_ARROW = 0x28 };

// ---------------------------------------------------------------- transitions

// Eases out over a fixed time on the menus' own clock, so transitions are
// as fast on a slow frame rate as on a fast one and do not depend on how
// often the value is asked for.
class UiEaseAnimator : public GuiAnimator {
 public:
  float duration;
  double startTime = 0;
  __m128 from = _mm_setzero_ps();
  explicit UiEaseAnimator(float d) : duration(d) {}
  void start(__m128 f) override {
    from = f;
    startTime = ui_now;
  }
  __m128 value(__m128 target, float) override {
    float k = duration > 0 ? (float)((ui_now - startTime) / duration) : 1;
    if (k >= 1) return target;
    if (k < 0) k = 0;
    float e = 1 - (1 - k) * (1 - k) * (1 - k);
    return _mm_add_ps(from, _mm_mul_ps(_mm_sub_ps(target, from), _mm_set1_ps(e)));
  }
};

class UiEaseTransition : public GuiTransition {
 public:
  float duration;
  explicit UiEaseTransition(float d) : duration(d) {}
  GuiAnimator* createAnimator() override { return new UiEaseAnimator(duration); }
};

// ---------------------------------------------------------------- selectors

enum {
  UI_STATE_HOVER = 1,     // hovered or focused
  UI_STATE_PRESSED = 2,
  UI_STATE_CHECKED = 4,
  UI_STATE_DISABLED = 8,
};

// Matches elements of one style class that are in all the given states.
class UiStateSelector : public GuiSelector {
 public:
  const char* cls;
  int states;
  int prio;
  UiStateSelector(const char* c, int s, int p) : cls(c), states(s), prio(p) {}
  bool matches(BaseGuiElement* el) override {
    if (!el->styleClass || strcmp(el->styleClass, cls)) return false;
    int have = 0;
    if (el->getBool(GUI_PROP_HOVER) || el->getBool(UI_PROP_FOCUS)) have |= UI_STATE_HOVER;
    if (el->getBool(GUI_PROP_PRESSED)) have |= UI_STATE_PRESSED;
    if (el->getBool(GUI_PROP_CHECKED)) have |= UI_STATE_CHECKED;
    if (!el->isEnabled()) have |= UI_STATE_DISABLED;
    return (have & states) == states;
  }
  int priority() override { return prio; }
};

// ---------------------------------------------------------------- style

// The style's entries live as long as the module; they are made once.
struct StyleRule {
  const char* cls;
  int states;
  D3dColor fill, border, text, shadow;
  float radius, textSize, shift;
};

// What the common style's sheets refer to: made at the first load of this
// build and freed with the module when it unloads, so a swap of the module
// leaves none of the old build's entries behind.
struct CommonStyleStore {
  std::vector<std::unique_ptr<BaseGuiProperty>> props;
  std::vector<std::unique_ptr<GuiSelector>> selectors;
  std::vector<BaseGuiProperty*> lists;  // one list per rule
};
static CommonStyleStore common_store;

static BaseGuiProperty* chain(BaseGuiProperty* list, BaseGuiProperty* p) {
  common_store.props.emplace_back(p);
  p->next = list;
  return p;
}

// Colour 0 in a rule means "not set by this rule"; 1 means "transparent".
static BaseGuiProperty* rule_entries(const StyleRule& r, GuiTransition* fade) {
  BaseGuiProperty* list = nullptr;
  auto color = [&](int id, D3dColor c) {
    if (c.u) list = chain(list, new GuiColorProperty(id, c.u == 1 ? D3dColor(0) : c));
  };
  color(UI_PROP_FILL, r.fill);
  color(UI_PROP_BORDER, r.border);
  color(UI_PROP_TEXT_COLOR, r.text);
  color(UI_PROP_SHADOW, r.shadow);
  if (r.radius >= 0) list = chain(list, new GuiFloatProperty(UI_PROP_RADIUS, r.radius));
  if (r.textSize > 0) list = chain(list, new GuiFloatProperty(UI_PROP_TEXT_SIZE, r.textSize));
  if (r.shift >= 0) list = chain(list, new GuiFloatProperty(UI_PROP_SHIFT, r.shift));
  // Ids + 1 of fill, border, text colour and shift.
  static const char ids[] = {UI_PROP_FILL + 1, UI_PROP_BORDER + 1, UI_PROP_TEXT_COLOR + 1, UI_PROP_SHIFT + 1, 0};
  list = chain(list, new GuiTransitionEntry(ids, fade));
  return list;
}

void init_ui_style() {
  common_style.clear();
  static UiEaseTransition fade(0.18f);
  // A deep blue night with gold for what the player points at.
  const D3dColor ink(0xFFE9E4D4), gold(0xFFFFCF6E), dim_ink(0xFF7C8496), none(1);
  static const StyleRule rules[] = {
      // class, states, fill, border, text, shadow, radius, text size, shift
      {"panel", 0, D3dColor(0xE6101726), D3dColor(0xFF33415E), ink, D3dColor(0x90000000), 22, 0, -1},
      {"dialog", 0, D3dColor(0xF2151E30), D3dColor(0xFFB08A40), ink, D3dColor(0xB0000000), 22, 0, -1},
      {"title", 0, none, none, gold, 0, 0, 110, -1},
      {"heading", 0, none, none, gold, 0, 0, 54, -1},
      {"label", 0, none, none, ink, 0, 0, 34, -1},
      {"note", 0, none, none, D3dColor(0xFFB9C0CE), 0, 0, 30, -1},
      {"error", 0, none, none, D3dColor(0xFFFF8A70), 0, 0, 30, -1},
      {"button", 0, D3dColor(0xD8222C42), D3dColor(0xFF3E4D6C), ink, D3dColor(0x60000000), 14, 40, 0},
      {"button", UI_STATE_HOVER, D3dColor(0xF2344A72), gold, D3dColor(0xFFFFFFFF), 0, -1, 0, 10},
      {"button", UI_STATE_PRESSED, D3dColor(0xFF7A5218), gold, D3dColor(0xFFFFFFFF), 0, -1, 0, 10},
      {"button", UI_STATE_DISABLED, D3dColor(0x90202636), D3dColor(0xFF2C3446), dim_ink, 0, -1, 0, 0},
      {"primary", 0, D3dColor(0xE8604416), D3dColor(0xFFB08A40), D3dColor(0xFFFFF2D6), D3dColor(0x60000000), 14, 40,
       0},
      {"primary", UI_STATE_HOVER, D3dColor(0xFF8A6220), D3dColor(0xFFFFE2A0), D3dColor(0xFFFFFFFF), 0, -1, 0, 10},
      {"primary", UI_STATE_PRESSED, D3dColor(0xFFB07A20), D3dColor(0xFFFFE2A0), D3dColor(0xFFFFFFFF), 0, -1, 0, 10},
      {"primary", UI_STATE_DISABLED, D3dColor(0x90302818), D3dColor(0xFF4A4030), dim_ink, 0, -1, 0, 0},
      {"danger", 0, D3dColor(0xD8402028), D3dColor(0xFF6C3440), ink, D3dColor(0x60000000), 14, 34, 0},
      {"danger", UI_STATE_HOVER, D3dColor(0xF2802C30), D3dColor(0xFFFF9A80), D3dColor(0xFFFFFFFF), 0, -1, 0, 0},
      {"danger", UI_STATE_PRESSED, D3dColor(0xFFB03030), D3dColor(0xFFFFC0A0), D3dColor(0xFFFFFFFF), 0, -1, 0, 0},
      {"danger", UI_STATE_DISABLED, D3dColor(0x60202636), D3dColor(0xFF2C3446), dim_ink, 0, -1, 0, 0},
      // Save slots: taller rows; a chosen one stays lit.
      {"slot", 0, D3dColor(0xC8182238), D3dColor(0xFF2E3B58), ink, 0, 12, 34, 0},
      {"slot", UI_STATE_HOVER, D3dColor(0xF02C4066), gold, D3dColor(0xFFFFFFFF), 0, -1, 0, 6},
      {"slot", UI_STATE_CHECKED, D3dColor(0xFF3A5480), gold, D3dColor(0xFFFFFFFF), 0, -1, 0, 6},
      {"slot", UI_STATE_PRESSED, D3dColor(0xFF7A5218), gold, D3dColor(0xFFFFFFFF), 0, -1, 0, 6},
      {"radio", 0, D3dColor(0xC8182238), D3dColor(0xFF2E3B58), ink, 0, 12, 34, 0},
      {"radio", UI_STATE_HOVER, D3dColor(0xF02C4066), gold, D3dColor(0xFFFFFFFF), 0, -1, 0, 0},
      {"radio", UI_STATE_CHECKED, D3dColor(0xFF3A5480), gold, D3dColor(0xFFFFFFFF), 0, -1, 0, 0},
      {"checkbox", 0, D3dColor(0xC8182238), D3dColor(0xFF2E3B58), ink, 0, 12, 34, 0},
      {"checkbox", UI_STATE_HOVER, D3dColor(0xF02C4066), gold, D3dColor(0xFFFFFFFF), 0, -1, 0, 0},
      {"slider", 0, D3dColor(0xFF0C121E), D3dColor(0xFF2E3B58), ink, 0, 10, 30, -1},
      {"slider", UI_STATE_HOVER, D3dColor(0xFF141C2E), gold, ink, 0, -1, 0, -1},
      {"knob", 0, D3dColor(0xFFD0A040), D3dColor(0xFFFFE2A0), ink, D3dColor(0x80000000), 10, 0, -1},
      // World markers of the universe map.
      {"world", 0, D3dColor(0xFF5AA0D8), D3dColor(0xFF9AD0FF), ink, 0, 0, 30, 0},
      {"world", UI_STATE_CHECKED, D3dColor(0xFF70C8FF), gold, D3dColor(0xFFFFFFFF), 0, -1, 0, 0},
      {"world", UI_STATE_HOVER, D3dColor(0xFFFFE0A0), gold, D3dColor(0xFFFFFFFF), 0, -1, 0, 0},
      {"world", UI_STATE_DISABLED, D3dColor(0xFF3A4054), D3dColor(0xFF20283A), dim_ink, 0, -1, 0, 0},
  };
  if (common_store.lists.empty())
    for (const StyleRule& r : rules) {
      common_store.lists.push_back(rule_entries(r, &fade));
      int bits = 0;
      for (int s = r.states; s; s &= s - 1) bits++;
      common_store.selectors.emplace_back(new UiStateSelector(r.cls, r.states, 10 + bits));
    }
  for (size_t i = 0; i < common_store.lists.size(); i++)
    common_style.addSheet(common_store.selectors[i].get(), common_store.lists[i]);
  // The in-play interface's looks (and the option screens' additions).
  setup_hud_styles();
}

// ---------------------------------------------------------------- elements

// The root of a UiScreen knows its screen, so that clicks reach it.
class UiRoot : public UiElement {
 public:
  UiScreen* screen = nullptr;
};

static UiScreen* screen_of(BaseGuiElement* el) {
  while (el->parent) el = el->parent;
  auto* root = dynamic_cast<UiRoot*>(el);
  return root ? root->screen : nullptr;
}

static void on_click(void*, BaseGuiElement* el, int) {
  UiScreen* s = screen_of(el);
  if (s && ui_front() == s) s->onAction(static_cast<UiElement*>(el));
}

UiElement* ui_add(BaseGuiElement* parent, UiKind kind, const char* style_class, const char* text) {
  auto* e = new UiElement;
  e->kind = kind;
  e->styleClass = style_class;
  e->text = text ? text : "";
  if (parent) parent->addChild(e);
  if (kind != UI_KNOB && kind != UI_LABEL && kind != UI_TITLE) attach_behavior(e, gui_hittest_box_handler);
  const char* behavior = kind == UI_BUTTON     ? "button"
                         : kind == UI_CHECKBOX ? "checkbox"
                         : kind == UI_RADIO    ? "radio_button"
                         : kind == UI_SLIDER   ? "h_slider"
                                               : nullptr;
  if (behavior) attach_behavior(e, get_behavior(behavior));
  if (kind == UI_BUTTON || kind == UI_CHECKBOX || kind == UI_RADIO) {
    e->focusable = true;
    e->onClick.push_back(GuiListener{on_click, nullptr});
  }
  if (kind == UI_SLIDER) {
    e->focusable = true;
    UiElement* knob = ui_add(e, UI_KNOB, "knob");
    knob->isKnob = true;
    knob->setVec(GUI_PROP_MARGINS, _mm_setzero_ps());
  }
  if (kind == UI_LABEL || kind == UI_TITLE) e->align = DIST_ALIGN_LEFT;
  return e;
}

// ---------------------------------------------------------------- screens

UiScreen::UiScreen() {
  auto* r = new UiRoot;
  r->screen = this;
  r->styleClass = "root";
  attach_behavior(r, gui_hittest_box_handler);
  root = r;
  style = &common_style;
}

UiScreen::~UiScreen() {}

void UiScreen::onBack() { ui_close_front(); }

// Layout units: a 16:9 box that fits the window is 1000 units high.
void UiScreen::setGeometry() {
  if (!root) return;
  float w = (float)d3d_wd, h = (float)d3d_ht;
  float fit = h < w * 9.0f / 16.0f ? h : w * 9.0f / 16.0f;
  layoutScale = (fit > 1 ? fit : 1) * 0.001f;
  arrange(w / layoutScale, h / layoutScale);
  float r[4] = {0, 0, w, h};
  root->layout(r, _mm_setr_ps(h, 0, 0, 0), _mm_setr_ps(0, h, 0, 0), layoutScale);
  // Sliders place their knobs from their values.
  DynArray<BaseGuiElement*> todo;
  todo.push_back(root);
  while (todo.count()) {
    BaseGuiElement* e = todo[todo.count() - 1];
    todo.pop_back();
    auto* u = dynamic_cast<UiElement*>(e);
    if (u && u->kind == UI_SLIDER) {
      // The knob is as wide as the track is high: square at the track's
      // start, then moved along by the layout event from the value.
      for (BaseGuiElement* c : u->children) {
        float kr[4] = {u->rect[0], u->rect[1], u->rect[0] + (u->rect[3] - u->rect[1]), u->rect[3]};
        c->setVec(GUI_PROP_MARGINS, _mm_setzero_ps(), true);
        c->layout(kr, _mm_setzero_ps(), _mm_setzero_ps(), layoutScale);
      }
      NewGuiInputEvent ev(GUI_EV_LAYOUT, InputEvent{1, 0, 0, 0, 0, 0, 0});
      send_event(&ev, u, GUI_PHASE_DIRECT);
      for (BaseGuiElement* c : u->children) c->layout(u->rect, _mm_setzero_ps(), _mm_setzero_ps(), layoutScale);
    }
    for (BaseGuiElement* c : e->children) todo.push_back(c);
  }
}

static void collect(BaseGuiElement* e, DynArray<UiElement*>& out) {
  if (e->isHidden()) return;
  auto* u = dynamic_cast<UiElement*>(e);
  if (u && u->focusable && u->isEnabled()) out.push_back(u);
  for (BaseGuiElement* c : e->children) collect(c, out);
}

void UiScreen::collectFocusable(DynArray<UiElement*>& out) {
  if (root) collect(root, out);
}

UiElement* UiScreen::focused() {
  DynArray<UiElement*> list;
  collectFocusable(list);
  return focus >= 0 && focus < list.count() ? list[focus] : nullptr;
}

void UiScreen::setFocus(UiElement* el) {
  DynArray<UiElement*> list;
  collectFocusable(list);
  focus = -1;
  for (int i = 0; i < list.count(); i++) {
    bool on = list[i] == el;
    if (on) focus = i;
    list[i]->setBool(UI_PROP_FOCUS, on);
  }
}

void UiScreen::moveFocus(int step) {
  DynArray<UiElement*> list;
  collectFocusable(list);
  if (!list.count()) return;
  int i = focus < 0 ? (step > 0 ? 0 : list.count() - 1) : (focus + step + list.count()) % list.count();
  setFocus(list[i]);
}

void UiScreen::activate(UiElement* el) {
  if (!el || !el->isEnabled()) return;
  if (el->kind == UI_CHECKBOX) {
    bool on = !el->getBool(GUI_PROP_CHECKED);
    el->setBool(GUI_PROP_CHECKED, on);
    notify(el->onChecked, el, on);
  } else if (el->kind == UI_RADIO && el->parent) {
    for (BaseGuiElement* s : el->parent->children) {
      auto* r = dynamic_cast<UiElement*>(s);
      if (!r || r->kind != UI_RADIO) continue;
      bool on = r == el;
      if (r->getBool(GUI_PROP_CHECKED) != on) {
        r->setBool(GUI_PROP_CHECKED, on);
        notify(r->onChecked, r, on);
      }
    }
  }
  notify(el->onValue, el, el->getBool(GUI_PROP_CHECKED));
  onAction(el);
}

// The runtime's input loop, with the keys of menus (focus, activation,
// back) handled by the screen, and ending as soon as the screen is no longer
// in front: the events left belong to the screen that took its place.
void UiScreen::processInput() {
  InputEvent ie;
  while (ui_front() == this && getEvent(&ie)) {
    if (ie.kind == IE_KEY_DOWN) {
      if (onKey(ie)) continue;
      UiElement* f = focused();
      switch (ie.key) {
        case VK_ESCAPE: onBack(); break;
        case VK_UP_ARROW: moveFocus(-1); break;
        case VK_DOWN_ARROW: moveFocus(1); break;
        case VK_TAB: moveFocus(ie.flags & IEF_SHIFT ? -1 : 1); break;
        case VK_RETURN:
        case VK_SPACE: activate(f); break;
        case VK_LEFT_ARROW:
        case VK_RIGHT_ARROW:
          if (f && f->kind == UI_SLIDER) {
            double lo = f->getDouble(GUI_PROP_SLIDER_MIN, 0), hi = f->getDouble(GUI_PROP_SLIDER_MAX, 1);
            double v = f->getDouble(GUI_PROP_SLIDER_VALUE, 0) + (ie.key == VK_LEFT_ARROW ? -0.05 : 0.05) * (hi - lo);
            set_slider(f, v < lo ? lo : v > hi ? hi : v);
            notify(f->onSlider, f, 0);
          } else {
            moveFocus(ie.key == VK_LEFT_ARROW ? -1 : 1);
          }
          break;
        default: break;
      }
      continue;
    }
    if (ie.kind == IE_KEY_UP) continue;
    // The mouse and the keyboard share one focus.
    if (routeEvent(ie)) {
      auto* u = dynamic_cast<UiElement*>(hovered);
      if (u && u->focusable && u->isEnabled()) setFocus(u);
    }
  }
  if (ui_front() == this) updateTooltip();
}

// ---------------------------------------------------------------- the stack

static DynArray<BaseGuiScreen*> stack;
static int laid_out_w = 0, laid_out_h = 0;

static bool is_exported_instance(BaseGuiScreen* s) {
#define UI_IS_INSTANCE(kind) \
  if (s == ::kind) return true;
  QV_GUI_SCREENS(UI_IS_INSTANCE)
#undef UI_IS_INSTANCE
  return false;
}

BaseGuiScreen* ui_front() { return stack.count() ? stack[stack.count() - 1] : nullptr; }

bool ui_is_open(BaseGuiScreen* screen) {
  for (BaseGuiScreen* s : stack)
    if (s == screen) return true;
  return false;
}

static void bring_to_front(BaseGuiScreen* s) {
  cur_game_screen = s;
  if (!s) return;
  s->resetState();
  s->setGeometry();
  s->restyle();
  if (auto* u = dynamic_cast<UiScreen*>(s)) u->onShow();
}

void ui_open(BaseGuiScreen* screen) {
  if (!screen) return;
  if (BaseGuiScreen* f = ui_front()) f->resetState();
  // A screen already on the stack moves to the front.
  for (int i = 0; i < stack.count(); i++)
    if (stack[i] == screen) {
      for (int j = i; j + 1 < stack.count(); j++) stack[j] = stack[j + 1];
      stack.pop_back();
      break;
    }
  stack.push_back(screen);
  if (auto* u = dynamic_cast<UiScreen*>(screen)) u->age = 0;
  bring_to_front(screen);
}

static void drop(BaseGuiScreen* s) {
  s->resetState();
  if (!is_exported_instance(s)) queue_destruction(s);
}

void ui_close_front() {
  if (!stack.count()) return;
  BaseGuiScreen* s = stack[stack.count() - 1];
  stack.pop_back();
  drop(s);
  bring_to_front(ui_front());
}

void ui_close_all() {
  while (stack.count()) {
    BaseGuiScreen* s = stack[stack.count() - 1];
    stack.pop_back();
    drop(s);
  }
  cur_game_screen = nullptr;
}

BaseGuiScreen* ui_screen(BaseGuiScreen*& instance, BaseGuiScreen* (*factory)()) {
  if (!instance && factory) instance = factory();
  return instance;
}

void ui_update(float dt) {
  ui_clock += dt;
  ui_now = ui_clock;
  // A screen the runtime released (the module was swapped) leaves the stack.
  for (int i = 0; i < stack.count(); i++)
    if (!stack[i]) stack.erase(i--);
  if (d3d_wd != laid_out_w || d3d_ht != laid_out_h) {
    laid_out_w = d3d_wd, laid_out_h = d3d_ht;
    for (BaseGuiScreen* s : stack) s->setGeometry();
  }
  // A click that opens another screen leaves the rest of the step's events to it.
  for (int round = 0; round < 4; round++) {
    BaseGuiScreen* f = ui_front();
    if (!f) break;
    f->processInput();
    if (ui_front() == f) break;
  }
  BaseGuiScreen* f = ui_front();
  if (!f) return;
  if (auto* u = dynamic_cast<UiScreen*>(f)) {
    u->age += dt;
    u->update(dt);
  }
  if (ui_front()) {
    ui_front()->setGeometry();
    ui_front()->restyle();
  }
}

// ---------------------------------------------------------------- drawing

D3dColor ui_fade(D3dColor c, float a) {
  a = a < 0 ? 0 : a > 1 ? 1 : a;
  return D3dColor((c.u & 0x00FFFFFFu) | (uint32_t)lroundf((float)c.a() * a) << 24);
}

D3dColor ui_color(__m128 v, float a) {
  alignas(16) float f[4];
  _mm_store_ps(f, v);
  auto ch = [](float x) { return (int)lroundf((x < 0 ? 0 : x > 1 ? 1 : x) * 255); };
  return ui_fade(D3dColor(ch(f[0]), ch(f[1]), ch(f[2]), ch(f[3])), a);
}

static float first(__m128 v) { return _mm_cvtss_f32(v); }

// Width in screen pixels of len bytes of text at px pixels.
static float text_width(const char* text, int len, float px) {
  if (default_font.size <= 0 || len <= 0) return 0;
  int n = 0;
  DistTextBox b = default_font.calcTextBox(text, len, &n);
  return (b.x1 - b.x0) * px / (float)default_font.size;
}

// The text with line breaks put between words wherever a line would be
// wider than `width` pixels (the breaks it has stay).
static DynArray<char> wrap_text(const char* text, float width, float px) {
  DynArray<char> out;
  const char* line = text;  // start of the current line in text
  int out_line = 0;         // where that line starts in out
  for (const char* p = text; *p;) {
    const char* word_end = p;
    while (*word_end && *word_end != ' ' && *word_end != '\n') word_end++;
    // The line with this word; breaks before it when too wide (and not alone).
    int line_len = (int)(word_end - line);
    if (p > line && text_width(line, line_len, px) > width) {
      while (out.count() > out_line && out[out.count() - 1] == ' ') out.pop_back();
      out.push_back('\n');
      out_line = out.count();
      line = p;
    }
    out.append(p, (int)(word_end - p));
    p = word_end;
    if (*p == '\n') {
      out.push_back('\n');
      out_line = out.count();
      line = ++p;
    } else if (*p == ' ') {
      out.push_back(' ');
      p++;
    }
  }
  out.push_back(0);
  return out;
}

void ui_text(RenderBatch& batch, const float r[4], const char* text, int align, float px, D3dColor color,
             bool shadow) {
  if (!text || !*text || color.a() == 0) return;
  DynArray<char> wrapped;
  if (text_width(text, (int)strlen(text), px) > r[2] - r[0]) {
    wrapped = wrap_text(text, r[2] - r[0], px);
    text = wrapped.data();
  }
  default_font.renderText(batch, r[0], r[1], r[2], r[3], align, color, px, text, -1, 0, shadow ? 2.0f : 0,
                          shadow ? 2.0f : 0, shadow ? 4.0f : 0, ui_fade(D3dColor(0x99000000), color.a() / 255.0f));
}

static void draw_box(RenderBatch& batch, UiElement* e, const float r[4], float alpha, float s) {
  D3dColor fill = ui_color(e->animated(UI_PROP_FILL), alpha);
  D3dColor border = ui_color(e->animated(UI_PROP_BORDER), alpha);
  D3dColor shadow = ui_color(e->animated(UI_PROP_SHADOW), alpha);
  float rad = first(e->resolved(UI_PROP_RADIUS)) * s;
  float radii[4] = {rad, rad, rad, rad};
  float b = border.a() ? (s * 3 > 1 ? s * 3 : 1) : 0;
  if (shadow.a())
    render_rounded_box(batch, r[0], r[1], r[2], r[3], radii, D3dColor(0), 1, 0, 6 * s, 18 * s, shadow, 2 * s);
  if (b > 0) render_rounded_box(batch, r[0], r[1], r[2], r[3], radii, border, 1, 0, 0, 0, D3dColor(0), -1);
  float inner[4] = {rad - b, rad - b, rad - b, rad - b};
  for (float& x : inner) x = x < 0 ? 0 : x;
  if (fill.a())
    render_rounded_box(batch, r[0] + b, r[1] + b, r[2] - b, r[3] - b, inner, fill, 1, 0, 0, 0, D3dColor(0), -1);
}

static void draw_mark(RenderBatch& batch, const char* name, float cx, float cy, float size, D3dColor c) {
  int id = ui_icons.getIconId(name);
  if (id < 0 || ui_icons.getOrgW(id) <= 0) return;
  ui_icons.renderIcon(batch, cx, cy, 1, 0, size / ui_icons.getOrgW(id), id, 0, 1, 1, 2, c, ui_fade(c, 0.8f),
                      D3dColor(0), ui_fade(D3dColor(0x90000000), c.a() / 255.0f), c);
}

static void draw_element(UiScreen* screen, RenderBatch& batch, BaseGuiElement* el, float alpha) {
  if (el->isHidden()) return;
  auto* e = dynamic_cast<UiElement*>(el);
  float s = screen->unitScale();
  if (e) {
    float a = alpha * first(e->resolved(UI_PROP_OPACITY)) * 0.01f;
    float shift = first(e->animated(UI_PROP_SHIFT)) * s;
    float r[4] = {e->rect[0] + shift, e->rect[1], e->rect[2] + shift, e->rect[3]};
    float px = first(e->animated(UI_PROP_TEXT_SIZE)) * s;
    D3dColor ink = ui_color(e->animated(UI_PROP_TEXT_COLOR), a);
    float pad = 24 * s;
    switch (e->kind) {
      case UI_BOX:
        if (e->props[UI_PROP_FILL]) draw_box(batch, e, r, a, s);
        break;
      case UI_PANEL: draw_box(batch, e, r, a, s); break;
      case UI_LABEL:
      case UI_TITLE: {
        ui_text(batch, r, e->text.c_str(), e->align, px, ink, e->kind == UI_TITLE);
        break;
      }
      case UI_BUTTON:
      case UI_CHECKBOX:
      case UI_RADIO: {
        draw_box(batch, e, r, a, s);
        float tr[4] = {r[0] + pad, r[1], r[2] - pad, r[3]};
        if (e->icon) {
          float isz = (r[3] - r[1]) * 0.62f;
          draw_mark(batch, e->icon, r[0] + pad + isz * 0.5f, (r[1] + r[3]) * 0.5f, isz, ink);
          tr[0] += isz + 12 * s;
        }
        if (e->kind == UI_CHECKBOX) {
          float isz = (r[3] - r[1]) * 0.55f, cx = r[2] - pad - isz * 0.5f, cy = (r[1] + r[3]) * 0.5f;
          draw_mark(batch, "ring", cx, cy, isz, ink);
          if (e->getBool(GUI_PROP_CHECKED)) draw_mark(batch, "check", cx, cy, isz * 0.8f, ink);
          tr[2] -= isz + 12 * s;
        }
        ui_text(batch, tr, e->text.c_str(), e->align, px, ink, false);
        break;
      }
      case UI_SLIDER: {
        float mid = (r[1] + r[3]) * 0.5f, hh = (r[3] - r[1]) * 0.18f;
        float track[4] = {r[0], mid - hh, r[2], mid + hh};
        draw_box(batch, e, track, a, s);
        break;
      }
      case UI_KNOB: draw_box(batch, e, r, a, s); break;
      case UI_CUSTOM: screen->drawCustom(batch, e, a); break;
    }
  }
  for (BaseGuiElement* c : el->children) draw_element(screen, batch, c, alpha);
}

void UiScreen::draw(RenderBatch& batch, float alpha) {
  if (root) draw_element(this, batch, root, alpha);
}

void ui_draw(float t) {
  ui_now = ui_clock + t;
  if (!stack.count()) return;
  // The front screen, and under a modal one (a dialog) the screen it covers,
  // darkened.
  int from = stack.count() - 1;
  auto* front = dynamic_cast<UiScreen*>(stack[from]);
  if (front && front->modal && from > 0) from--;
  for (int i = from; i < stack.count(); i++) {
    auto* s = dynamic_cast<UiScreen*>(stack[i]);
    if (!s) continue;  // a screen of another kind draws itself
    float fade = s->age / 0.2f + (float)t / 0.2f;
    fade = fade > 1 ? 1 : fade;
    if (i == stack.count() - 1 && s->modal && i > 0) {
      float dark[4] = {0, 0, 0, 0};
      render_rounded_box(gui_batch, 0, 0, (float)d3d_wd, (float)d3d_ht, dark, ui_fade(D3dColor(0xB0000000), fade), 0, 0,
                         0, 0, D3dColor(0), -1);
    }
    s->draw(gui_batch, i == stack.count() - 1 ? fade : 1.0f);
  }
  set_back_buffer_target();
  start_dist_font_render();
  gui_batch.render();
  end_dist_font_render();
  gui_batch.clear();
  ui_now = ui_clock;
}

static UiElement* find_in(BaseGuiElement* e, const char* key) {
  if (e->isHidden()) return nullptr;
  auto* u = dynamic_cast<UiElement*>(e);
  if (u && (u->id == key || u->text == key)) return u;
  for (BaseGuiElement* c : e->children)
    if (UiElement* f = find_in(c, key)) return f;
  return nullptr;
}

bool ui_find_element(const char* key, float rect[4], char* text, int text_size) {
  BaseGuiScreen* s = ui_front();
  UiElement* e = s && s->root && key ? find_in(s->root, key) : nullptr;
  // In play no menu is in front: the open spell grid takes the mouse then.
  if (!e && key && spells_ui_takes_mouse() && spells_gui_screen && spells_gui_screen->root)
    e = find_in(spells_gui_screen->root, key);
  if (!e) return false;
  memcpy(rect, e->rect, sizeof e->rect);
  if (text && text_size > 0) snprintf(text, (size_t)text_size, "%s", e->text.c_str());
  return true;
}

// ---------------------------------------------------------------- dialogs

class UiDialogScreen : public UiScreen {
 public:
  UiElement* panel;
  UiElement* question;
  UiElement* yes;
  UiElement* no = nullptr;
  std::function<void()> onYes;

  UiDialogScreen(const char* text, const char* yes_text, const char* no_text, std::function<void()> on_yes)
      : onYes(std::move(on_yes)) {
    modal = true;
    panel = ui_add(root, UI_PANEL, "dialog");
    question = ui_add(panel, UI_LABEL, "label", text);
    question->align = DIST_ALIGN_HCENTER;
    yes = ui_add(panel, UI_BUTTON, no_text ? "primary" : "button", yes_text);
    if (no_text) no = ui_add(panel, UI_BUTTON, "button", no_text);
  }
  void arrange(float w, float h) override {
    float pw = 900, ph = 380;
    ui_place(panel, (w - pw) * 0.5f, (h - ph) * 0.5f, pw, ph);
    ui_place(question, 40, 30, pw - 80, 200);
    float bw = no ? 300 : 360;
    if (no) {
      ui_place(yes, pw * 0.5f - bw - 20, ph - 110, bw, 76);
      ui_place(no, pw * 0.5f + 20, ph - 110, bw, 76);
    } else {
      ui_place(yes, (pw - bw) * 0.5f, ph - 110, bw, 76);
    }
  }
  void onShow() override {
    // Keyboard users start on the harmless answer.
    setFocus(no ? no : yes);
  }
  void onAction(UiElement* el) override {
    std::function<void()> run = el == yes ? onYes : nullptr;
    ui_close_front();
    if (run) run();
  }
};

void ui_confirm(const char* question, const char* yes, const char* no, std::function<void()> on_yes) {
  ui_open(new UiDialogScreen(question, yes, no, std::move(on_yes)));
}

void ui_message(const char* text) { ui_open(new UiDialogScreen(text, "OK", nullptr, nullptr)); }

// ---------------------------------------------------------------- widgets the host calls

// The radio buttons among the group's children, in order.
static void radios_of(BaseGuiElement* group, DynArray<BaseGuiElement*>& out) {
  NewGuiEventHandler* radio = get_behavior("radio_button");
  if (group)
    for (BaseGuiElement* c : group->children)
      if (c->hasBehavior(radio)) out.push_back(c);
}

// Checks the value-th radio button of the group and clears the others.
void set_radio(BaseGuiElement* group, int value) {
  DynArray<BaseGuiElement*> list;
  radios_of(group, list);
  for (int i = 0; i < list.count(); i++) list[i]->setBool(GUI_PROP_CHECKED, i == value);
}

// The index of the group's checked radio button, -1 when none is.
int get_radio(BaseGuiElement* group) {
  DynArray<BaseGuiElement*> list;
  radios_of(group, list);
  for (int i = 0; i < list.count(); i++)
    if (list[i]->getBool(GUI_PROP_CHECKED)) return i;
  return -1;
}

// Sets a slider's value and moves its knob there at once.
void set_slider(BaseGuiElement* slider, double value) {
  if (!slider) return;
  slider->setDouble(GUI_PROP_SLIDER_VALUE, value);
  NewGuiInputEvent ev(GUI_EV_LAYOUT, InputEvent{1, 0, 0, 0, 0, 0, 0});
  send_event(&ev, slider, GUI_PHASE_DIRECT);
  for (BaseGuiElement* c : slider->children)
    c->layout(slider->rect, _mm_setzero_ps(), _mm_setzero_ps(), slider->uiScale);
}

// Moves a popup so that its corner is at (x, y) in screen pixels, keeping
// it inside the window: it opens left of or above the point where it would
// not fit right of or below it.
void place_popup(BaseGuiElement* popup, float x, float y) {
  auto* g = dynamic_cast<GuiElement*>(popup);
  if (!g) return;
  float s = g->uiScale > 0 ? g->uiScale : 1;
  float w = g->box[2] > 0 ? g->box[2] * s : g->rect[2] - g->rect[0];
  float h = g->box[3] > 0 ? g->box[3] * s : g->rect[3] - g->rect[1];
  if (x + w > (float)d3d_wd) x -= w;
  if (y + h > (float)d3d_ht) y -= h;
  if (x < 0) x = 0;
  if (y < 0) y = 0;
  float px = g->parent ? g->parent->rect[0] : 0, py = g->parent ? g->parent->rect[1] : 0;
  g->box[0] = (x - px) / s, g->box[1] = (y - py) / s;
  float r[4] = {px, py, g->parent ? g->parent->rect[2] : (float)d3d_wd, g->parent ? g->parent->rect[3] : (float)d3d_ht};
  g->layout(r, _mm_setzero_ps(), _mm_setzero_ps(), s);
}

// The interface starts: the runtime's behaviours, the universe viewer, the
// interface's font and icons (generated at build time beside the game), the
// spell icons and the look of common_style.
void init_new_gui() {
  register_std_behaviors();
  init_universe_ui();
  if (!default_font.load("ui_font.fnt")) debug("gameobj: no interface font: %s", dist_load_error.c_str());
  if (!ui_icons.load("ui_icons.txt")) debug("gameobj: no interface icons: %s", dist_load_error.c_str());
  init_spell_icons();
  init_ui_style();
}

}  // namespace gameobj
