#include "tests/gui/test_screen.h"
#include <cstdio>
#include "render/distFont.h"
#include "render/uiDraw.h"

namespace {

GuiElement* make(BaseGuiElement* parent, float x, float y, float w, float h, const char* cls, bool solid = true) {
  auto* e = new GuiElement;
  e->box[0] = x, e->box[1] = y, e->box[2] = w, e->box[3] = h;
  e->styleClass = cls;
  if (parent) parent->addChild(e);
  if (solid) attach_behavior(e, gui_hittest_box_handler);
  return e;
}

void record(void* user, BaseGuiElement* el, int value, const char* what) {
  auto* s = (TestScreen*)user;
  char line[128];
  snprintf(line, sizeof line, "%s %s %d", what, el->styleClass, value);
  s->log.push_back(line);
}

void listen(TestScreen* s, DynArray<GuiListener>& list, void (*fn)(void*, BaseGuiElement*, int)) {
  list.push_back(GuiListener{fn, s});
}

}  // namespace

TestScreen::TestScreen() {
  register_std_behaviors();
  register_keybox_behavior();
  root = make(nullptr, 0, 0, -1, -1, "root");
  button = make(root, 20, 20, 120, 30, "button");
  checkbox = make(root, 20, 60, 120, 30, "checkbox");
  GuiElement* group = make(root, 20, 100, 300, 30, "group");
  for (int i = 0; i < 3; i++) {
    radios[i] = make(group, 70.0f * (float)i, 0, 60, 30, "radio");
    attach_behavior(radios[i], get_behavior("radio_button"));
    listen(this, radios[i]->onChecked, [](void* u, BaseGuiElement* e, int v) { record(u, e, v, "checked"); });
  }
  groupCheckbox = make(group, 210, 0, 60, 30, "group_checkbox");
  slider = make(root, 20, 140, 200, 20, "slider");
  knob = make(slider, 0, 0, 20, 20, "knob", false);  // the track takes the mouse
  knob->isKnob = true;
  knob->setVec(GUI_PROP_MARGINS, _mm_setr_ps(0, 0, 180, 0));
  keybox = make(root, 20, 170, 120, 30, "keybox");
  tooltipArea = make(root, 160, 20, 120, 70, "tooltip");

  attach_behavior(button, get_behavior("button"));
  attach_behavior(checkbox, get_behavior("checkbox"));
  attach_behavior(groupCheckbox, get_behavior("checkbox"));
  groupCheckbox->setBool(GUI_PROP_CHECKED, true);
  attach_behavior(slider, get_behavior("h_slider"));
  slider->setDouble(GUI_PROP_SLIDER_MIN, 10);
  slider->setDouble(GUI_PROP_SLIDER_MAX, 20);
  slider->setDouble(GUI_PROP_SLIDER_VALUE, 10);
  attach_behavior(keybox, get_behavior("keybox"));
  attach_behavior(root, get_behavior("tooltip_box"));
  tooltipArea->setText(GUI_PROP_TOOLTIP, "Casts a fireball");
  attach_behavior(tooltipArea, get_behavior("tooltip_box"));

  listen(this, button->onClick, [](void* u, BaseGuiElement* e, int v) { record(u, e, v, "click"); });
  listen(this, button->onPress, [](void* u, BaseGuiElement* e, int v) { record(u, e, v, "press"); });
  listen(this, button->onRelease, [](void* u, BaseGuiElement* e, int v) { record(u, e, v, "release"); });
  listen(this, checkbox->onChecked, [](void* u, BaseGuiElement* e, int v) { record(u, e, v, "checked"); });
  listen(this, checkbox->onValue, [](void* u, BaseGuiElement* e, int v) { record(u, e, v, "value"); });
  listen(this, groupCheckbox->onChecked, [](void* u, BaseGuiElement* e, int v) { record(u, e, v, "checked"); });
  listen(this, slider->onSlider, [](void* u, BaseGuiElement* e, int) {
    record(u, e, (int)(e->getDouble(GUI_PROP_SLIDER_VALUE, 0) * 100 + 0.5), "slider");
  });
  // The first key or button the key box receives is the click that arms it;
  // the next one rebinds the game button.
  listen(this, keybox->onKey, [](void* u, BaseGuiElement* e, int key) {
    auto* s = (TestScreen*)u;
    record(u, e, key, "key");
    if (!s->keyboxWaiting) {
      s->keyboxWaiting = true;
      return;
    }
    s->keyboxWaiting = false;
    set_button_key(s->rebindButton, key);
  });
}

void TestScreen::layoutAt(float width, float height) {
  float r[4] = {0, 0, width, height};
  root->layout(r, _mm_setzero_ps(), _mm_setzero_ps(), 1.0f);
  NewGuiInputEvent ev(GUI_EV_LAYOUT, InputEvent{1, 0, 0, 0, 0, 0, 0});
  send_event(&ev, slider, GUI_PHASE_DIRECT);
}

static void label(RenderBatch& batch, const float* r, const char* text, D3dColor color) {
  default_font.renderText(batch, r[0] + 8, r[1], r[2] - 4, r[3], DIST_ALIGN_LEFT, color, (r[3] - r[1]) * 0.6f, text,
                          -1, 0, 0, 0, 0, D3dColor(0));
}

static void element_box(RenderBatch& batch, BaseGuiElement* e, D3dColor fill) {
  float rad[4] = {6, 6, 6, 6};
  if (e->getBool(GUI_PROP_HOVER)) fill = D3dColor(fill.u + 0x00181818);
  if (e->getBool(GUI_PROP_PRESSED)) fill = D3dColor(0xFF8A5A1A);
  render_rounded_box(batch, e->rect[0], e->rect[1], e->rect[2], e->rect[3], rad, fill, 1, 2, 3, 4, D3dColor(0x80000000),
                     0);
}

void TestScreen::draw(RenderBatch& batch) {
  const D3dColor text(0xFFF2E6C8), panel(0xFF3A4660);
  element_box(batch, button, panel);
  label(batch, button->rect, "Button", text);
  BaseGuiElement* checks[5] = {checkbox, radios[0], radios[1], radios[2], groupCheckbox};
  const char* names[5] = {"Check", "A", "B", "C", "D"};
  for (int i = 0; i < 5; i++) {
    BaseGuiElement* e = checks[i];
    element_box(batch, e, panel);
    float* r = e->rect;
    float s = (r[3] - r[1]) * 0.8f, cx = r[2] - s * 0.6f, cy = (r[1] + r[3]) * 0.5f;
    bool radio = e->hasBehavior(get_behavior("radio_button"));
    // Radios: a ring with a dot when checked; checkboxes: a ring or a tick.
    bool checked = e->getBool(GUI_PROP_CHECKED);
    const char* marks[2] = {radio || !checked ? "ring" : "check", radio && checked ? "dot" : nullptr};
    for (const char* m : marks) {
      int id = m ? ui_icons.getIconId(m) : -1;
      if (id >= 0 && ui_icons.getOrgW(id) > 0)
        ui_icons.renderIcon(batch, cx, cy, 1, 0, s / ui_icons.getOrgW(id), id, 0, 1, 1, 2, D3dColor(0xFFFFD27A),
                            D3dColor(0xFFE08A20), D3dColor(0), D3dColor(0x90000000), D3dColor(0xFFFFFFFF));
    }
    float lr[4] = {r[0], r[1], r[2] - s, r[3]};
    label(batch, lr, names[i], text);
  }
  float rad[4] = {8, 8, 8, 8};
  render_rounded_box(batch, slider->rect[0], slider->rect[1] + 7, slider->rect[2], slider->rect[3] - 7, rad,
                     D3dColor(0xFF202838), 0.5f, 0, 0, 0, D3dColor(0), -1);
  element_box(batch, knob, D3dColor(0xFFD0A040));
  element_box(batch, keybox, keyboxWaiting ? D3dColor(0xFF6A3030) : panel);
  TempString<64> key_text(keyboxWaiting ? "Press a key" : get_button_key_name(rebindButton).c_str());
  label(batch, keybox->rect, key_text, text);
  element_box(batch, tooltipArea, D3dColor(0xFF24304A));
  int fire = ui_icons.getIconId("fireball");
  if (fire >= 0)
    ui_icons.renderIcon(batch, (tooltipArea->rect[0] + tooltipArea->rect[2]) * 0.5f,
                        (tooltipArea->rect[1] + tooltipArea->rect[3]) * 0.5f, 1, 0, 0.8f, fire, 0, 2, 2, 3,
                        D3dColor(0xFFFFE080), D3dColor(0xFFE04010), D3dColor(0xFF401000), D3dColor(0x80000000),
                        D3dColor(0xFFFFFFFF));
  render_ui_line(batch, 20, 215, 300, 215, 2, D3dColor(0xFF8090B0));
}
