// The standard behaviours: hit-test box, button, checkbox, radio button,
// horizontal slider, tooltip box, key box and universe viewer.
#include <cmath>
#include "gui/gui.h"
#include "render/uiDraw.h"

static bool held(const InputEvent& ie) { return (ie.flags & (IEF_LBUTTON | IEF_RBUTTON)) != 0; }
static bool inside(const float r[4], float x, float y) { return r[0] < x && x <= r[2] && r[1] < y && y <= r[3]; }

// ---------------------------------------------------------------- hit-test box

class HittestBoxBehavior : public NewGuiEventHandler {
 public:
  HittestBoxBehavior() : NewGuiEventHandler(GUI_EV_HITTEST) {}
  int handleEvent(NewGuiEvent* ev, BaseGuiElement* el, int phase) override {
    if (el->isHidden()) return GUI_NOT_HANDLED;
    auto* h = static_cast<NewGuiHittestEvent*>(ev);
    for (int i = 0; i < el->children.count(); i++)
      if (send_event(ev, el->children[i], GUI_PHASE_DESCEND) == GUI_HANDLED) return GUI_HANDLED;
    if (inside(el->rect, h->x, h->y)) {
      h->result = el;
      return GUI_HANDLED;
    }
    return GUI_STOP;
  }
};

// ---------------------------------------------------------------- buttons

class ButtonBehavior : public NewGuiEventHandler {
 public:
  ButtonBehavior() : NewGuiEventHandler(GUI_EV_ENTER | GUI_EV_LEAVE | GUI_EV_MOUSE_UP | GUI_EV_MOUSE_DOWN | GUI_EV_RESET) {}

  static void setPressed(BaseGuiElement* el, bool p) {
    bool was = el->getBool(GUI_PROP_PRESSED);
    el->setBool(GUI_PROP_PRESSED, p);
    if (was != p) notify(p ? el->onPress : el->onRelease, el, 0);
  }

  int handleEvent(NewGuiEvent* ev, BaseGuiElement* el, int phase) override {
    if (ev->type == GUI_EV_RESET) {
      bool was = el->getBool(GUI_PROP_PRESSED);
      el->setBool(GUI_PROP_PRESSED, false);
      el->setBool(GUI_PROP_HOVER, false);
      if (was) notify(el->onRelease, el, 0);
      return GUI_NOT_HANDLED;
    }
    if (!el->isEnabled()) return GUI_NOT_HANDLED;
    const InputEvent& ie = static_cast<NewGuiInputEvent*>(ev)->input;
    switch (ev->type) {
      case GUI_EV_ENTER:
        setPressed(el, held(ie));
        el->setBool(GUI_PROP_HOVER, true);
        break;
      case GUI_EV_LEAVE:
        setPressed(el, false);
        el->setBool(GUI_PROP_HOVER, false);
        break;
      case GUI_EV_MOUSE_DOWN:
        setPressed(el, true);
        break;
      case GUI_EV_MOUSE_UP: {
        bool under = hit_test(el, ie.x, ie.y) != nullptr;
        el->setBool(GUI_PROP_HOVER, under);
        setPressed(el, held(ie));
        if (!held(ie) && under) onClick(el, ie);
        break;
      }
    }
    return GUI_HANDLED;
  }
  virtual void onClick(BaseGuiElement* el, const InputEvent& ie) {
    notify(el->onClick, el, ie.key);
    notify(el->onValue, el, el->getBool(GUI_PROP_CHECKED));
  }
  void attach(BaseGuiElement* el) override {
    el->setBool(GUI_PROP_PRESSED, false);
    el->setBool(GUI_PROP_HOVER, false);
  }
  void detach(BaseGuiElement* el) override {
    bool was = el->getBool(GUI_PROP_PRESSED);
    attach(el);
    if (was) notify(el->onRelease, el, 0);
  }
};

class CheckboxBehavior : public ButtonBehavior {
 public:
  void onClick(BaseGuiElement* el, const InputEvent& ie) override {
    bool c = !el->getBool(GUI_PROP_CHECKED);
    el->setBool(GUI_PROP_CHECKED, c);
    notify(el->onChecked, el, c);
    ButtonBehavior::onClick(el, ie);
  }
  void attach(BaseGuiElement* el) override {
    ButtonBehavior::attach(el);
    el->setBool(GUI_PROP_CHECKED, el->getBool(GUI_PROP_CHECKED));
  }
};

class RadioButtonBehavior : public ButtonBehavior {
 public:
  void onClick(BaseGuiElement* el, const InputEvent& ie) override {
    el->setBool(GUI_PROP_CHECKED, true);
    if (el->parent)
      for (BaseGuiElement* s : el->parent->children) {
        if (s == el || !s->hasBehavior(this)) continue;
        s->setBool(GUI_PROP_CHECKED, false);
        notify(s->onChecked, s, false);
      }
    notify(el->onChecked, el, true);
    ButtonBehavior::onClick(el, ie);
  }
};

// ---------------------------------------------------------------- slider

static BaseGuiElement* slider_knob(BaseGuiElement* el) {
  for (BaseGuiElement* c : el->children)
    if (c->isKnob) return c;
  return nullptr;
}

static void place_knob(BaseGuiElement* el, double t) {
  BaseGuiElement* knob = slider_knob(el);
  if (!knob) return;
  float trackW = el->rect[2] - el->rect[0], knobW = knob->rect[2] - knob->rect[0];
  float freeW = trackW - knobW, s = el->uiScale > 0 ? el->uiScale : 1;
  alignas(16) float m[4];
  _mm_store_ps(m, knob->resolved(GUI_PROP_MARGINS));
  m[0] = (float)t * freeW / s;
  m[2] = (float)(1 - t) * freeW / s;
  knob->setVec(GUI_PROP_MARGINS, _mm_load_ps(m));
  knob->layout(el->rect, _mm_setzero_ps(), _mm_setzero_ps(), el->uiScale);
}

class HSliderBehavior : public NewGuiEventHandler {
 public:
  HSliderBehavior()
      : NewGuiEventHandler(GUI_EV_LAYOUT | GUI_EV_ENTER | GUI_EV_LEAVE | GUI_EV_MOUSE_UP | GUI_EV_MOUSE_DOWN |
                           GUI_EV_MOUSE_MOVE | GUI_EV_RESET) {}
  int handleEvent(NewGuiEvent* ev, BaseGuiElement* el, int phase) override {
    double v = el->getDouble(GUI_PROP_SLIDER_VALUE, 0), lo = el->getDouble(GUI_PROP_SLIDER_MIN, 0),
           hi = el->getDouble(GUI_PROP_SLIDER_MAX, 1);
    if (ev->type == GUI_EV_LAYOUT) {
      double d = hi - lo;
      place_knob(el, (v - lo) / (d == 0 ? 1 : d));
      return GUI_NOT_HANDLED;
    }
    if (ev->type == GUI_EV_RESET) {
      el->setBool(GUI_PROP_PRESSED, false);
      el->setBool(GUI_PROP_HOVER, false);
      return GUI_NOT_HANDLED;
    }
    if (!el->isEnabled()) return GUI_NOT_HANDLED;
    const InputEvent& ie = static_cast<NewGuiInputEvent*>(ev)->input;
    if (ev->type == GUI_EV_ENTER || ev->type == GUI_EV_LEAVE)
      el->setBool(GUI_PROP_HOVER, ev->type == GUI_EV_ENTER);
    else
      el->setBool(GUI_PROP_HOVER, hit_test(el, ie.x, ie.y) != nullptr);
    if (!held(ie)) {
      el->setBool(GUI_PROP_PRESSED, false);
      return GUI_HANDLED;
    }
    el->setBool(GUI_PROP_PRESSED, true);
    BaseGuiElement* knob = slider_knob(el);
    float knobW = knob ? knob->rect[2] - knob->rect[0] : 0;
    float freeW = (el->rect[2] - el->rect[0]) - knobW;
    double t = freeW > 0 ? (ie.x - knobW / 2 - el->rect[0]) / freeW : 0;
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    double nv = lo * (1 - t) + hi * t;
    if (nv != v) {
      el->setDouble(GUI_PROP_SLIDER_VALUE, nv);
      notify(el->onSlider, el, 0);
    }
    place_knob(el, t);
    return GUI_HANDLED;
  }
};

// ---------------------------------------------------------------- tooltip box

class TooltipBoxBehavior : public NewGuiEventHandler {
 public:
  TooltipBoxBehavior() : NewGuiEventHandler(GUI_EV_TOOLTIP) {}
  int handleEvent(NewGuiEvent* ev, BaseGuiElement* el, int phase) override {
    if (!el->isEnabled()) return GUI_STOP;
    auto* t = static_cast<NewGuiTooltipEvent*>(ev);
    for (int i = 0; i < el->children.count(); i++)
      if (send_event(ev, el->children[i], GUI_PHASE_DESCEND) == GUI_HANDLED) return GUI_HANDLED;
    if (!inside(el->rect, t->x, t->y)) return GUI_STOP;
    const char* text = el->getText(GUI_PROP_TOOLTIP);
    if (text && *text) {
      if (gui_module_calls.show_tooltip) gui_module_calls.show_tooltip(text, el->rect);
    } else if (gui_module_calls.hide_tooltip) {
      gui_module_calls.hide_tooltip();
    }
    return GUI_HANDLED;
  }
};

// ---------------------------------------------------------------- key box

class KeyBoxBehavior : public NewGuiEventHandler {
 public:
  KeyBoxBehavior()
      : NewGuiEventHandler(GUI_EV_KEY | GUI_EV_ENTER | GUI_EV_LEAVE | GUI_EV_MOUSE_DOWN | GUI_EV_RESET) {}
  int handleEvent(NewGuiEvent* ev, BaseGuiElement* el, int phase) override {
    KeyBoxState s;
    s.hover = el->getBool(GUI_PROP_HOVER);
    s.pressed = el->getBool(GUI_PROP_PRESSED);
    const InputEvent* ie = ev->type == GUI_EV_RESET ? nullptr : &static_cast<NewGuiInputEvent*>(ev)->input;
    bool under = ie && hit_test(el, ie->x, ie->y) == el;
    int key = -1;
    bool handled = keybox_handle_event(s, ev->type, el->isEnabled(), ie, under, &key);
    el->setBool(GUI_PROP_HOVER, s.hover);
    el->setBool(GUI_PROP_PRESSED, s.pressed);
    if (key >= 0) notify(el->onKey, el, key);
    return handled ? GUI_HANDLED : GUI_NOT_HANDLED;
  }
  void attach(BaseGuiElement* el) override {
    el->setBool(GUI_PROP_HOVER, false);
    el->setBool(GUI_PROP_PRESSED, false);
  }
  void detach(BaseGuiElement* el) override { attach(el); }
};

// ---------------------------------------------------------------- universe viewer

void GuiUniverseViewer::clampCentre() {
  cx = cx < minX ? minX : cx > maxX ? maxX : cx;
  cy = cy < minY ? minY : cy > maxY ? maxY : cy;
}

void GuiUniverseViewer::zoomAbout(float k, float px, float py) {
  float s0 = scale;
  float s1 = s0 * (k > 0.1f ? k : 0.1f);
  float bw = maxX - minX, bh = maxY - minY, top = 2 * (bw > bh ? bw : bh);
  if (s1 > top) s1 = top;
  if (s1 < 160) s1 = 160;
  // The point under the mouse, in view units, stays where it is: the centre
  // moves toward it by 1 - s1 / s0 of its distance.
  float vs = viewScale();
  float mx = (rect[0] + rect[2]) * 0.5f, my = (rect[1] + rect[3]) * 0.5f;
  float wx = cx + (px - mx) / vs, wy = cy + (py - my) / vs;
  float f = 1 - s1 / s0;
  cx += (wx - cx) * f;
  cy += (wy - cy) * f;
  scale = s1;
  clampCentre();
}

class UniViewerBehavior : public NewGuiEventHandler {
 public:
  UniViewerBehavior()
      : NewGuiEventHandler(GUI_EV_ENTER | GUI_EV_LEAVE | GUI_EV_MOUSE_UP | GUI_EV_MOUSE_DOWN | GUI_EV_MOUSE_MOVE |
                           GUI_EV_WHEEL | GUI_EV_RESET) {}
  int handleEvent(NewGuiEvent* ev, BaseGuiElement* el, int phase) override {
    if (ev->type == GUI_EV_RESET) {
      el->setBool(GUI_PROP_PRESSED, false);
      return GUI_NOT_HANDLED;
    }
    if (!el->isEnabled()) return GUI_NOT_HANDLED;
    auto* v = dynamic_cast<GuiUniverseViewer*>(el);
    if (!v) return GUI_NOT_HANDLED;
    const InputEvent& ie = static_cast<NewGuiInputEvent*>(ev)->input;
    bool pressed = el->getBool(GUI_PROP_PRESSED);
    if (ev->type == GUI_EV_MOUSE_DOWN) {
      if (!pressed) {
        v->anchorX = ie.x, v->anchorY = ie.y;
        v->zoomDrag = (ie.flags & IEF_RBUTTON) != 0;
      }
      pressed = true;
    } else if (ev->type == GUI_EV_MOUSE_UP) {
      pressed = false;
    } else if (ev->type == GUI_EV_WHEEL) {
      v->zoomAbout(1 - 0.2f * (float)ie.wheel, ie.x, ie.y);
    }
    el->setBool(GUI_PROP_PRESSED, pressed);
    if (pressed) {
      if (v->zoomDrag) {
        v->zoomAbout(1 + ((ie.y - v->anchorY) - (ie.x - v->anchorX)) * 0.01f, v->anchorX, v->anchorY);
      } else {
        float vs = v->viewScale();
        v->cx -= (ie.x - v->anchorX) / vs;
        v->cy -= (ie.y - v->anchorY) / vs;
      }
      v->clampCentre();
      v->anchorX = ie.x, v->anchorY = ie.y;
      v->updateView();
    }
    return GUI_HANDLED;
  }
};

// ---------------------------------------------------------------- registration

static HittestBoxBehavior hittest_box;
static ButtonBehavior button;
static CheckboxBehavior checkbox;
static RadioButtonBehavior radio_button;
static HSliderBehavior h_slider;
static TooltipBoxBehavior tooltip_box;
static KeyBoxBehavior keybox;
static UniViewerBehavior uni_viewer;

NewGuiEventHandler* button_behavior = &button;
NewGuiEventHandler* gui_hittest_box_handler = &hittest_box;
NewGuiEventHandler* uni_viewer_behavior = &uni_viewer;

void register_std_behaviors() {
  register_behavior(&hittest_box, "solid_box");
  register_behavior(&button, "button");
  register_behavior(&checkbox, "checkbox");
  register_behavior(&radio_button, "radio_button");
  register_behavior(&tooltip_box, "tooltip_box");
  register_behavior(&h_slider, "h_slider");
}

void register_keybox_behavior() { register_behavior(&keybox, "keybox"); }

void init_universe_ui() {
  register_behavior(&uni_viewer, "uni_viewer");
  init_world_icon_render();
}
