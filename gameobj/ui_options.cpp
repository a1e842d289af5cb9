// The options and controls screens, and the widget operations the host
// binds (radio groups, sliders, pop-ups).
//
// Options apply at once where the game can: the window size and fullscreen
// through the device reset, antialiasing and vertical sync, the volumes and
// the mouse. The graphics quality needs the terrain and scene targets made
// anew and so takes effect at the next start. A setting is written only when
// the player changes it: opening the screen and leaving it writes nothing.
#include <cmath>
#include <cstdio>
#include <strings.h>
#include "app/app.h"
#include "base/config.h"
#include "gameobj/ui_hud_common.h"
#include "module.h"
#include "platform/window.h"
#include "render/d3d_render.h"
#include "render/distFont.h"
#include "sound/sound.h"

namespace gameobj {

// ---------------------------------------------------------------- widget operations

void set_radio(BaseGuiElement* group, int value) {
  if (!group) return;
  for (BaseGuiElement* c : group->children)
    if (auto* u = dynamic_cast<UiElement*>(c); u && u->kind == UI_CHIP) u->setBool(GUI_PROP_CHECKED, u->value == value);
}

int get_radio(BaseGuiElement* group) {
  if (!group) return -1;
  for (BaseGuiElement* c : group->children)
    if (auto* u = dynamic_cast<UiElement*>(c); u && u->kind == UI_CHIP && u->getBool(GUI_PROP_CHECKED)) return u->value;
  return -1;
}

void set_slider(BaseGuiElement* slider, double value) {
  if (!slider) return;
  slider->setDouble(GUI_PROP_SLIDER_VALUE, value);
  if (slider->rect[2] > slider->rect[0]) ui_update_slider_knob(slider);
}

// Puts a pop-up element with its top-left corner at (x, y) screen pixels,
// moved so that it stays wholly inside its parent (or the screen): when it
// would pass the right or bottom edge it opens to the left or upwards.
void place_popup(BaseGuiElement* popup, float x, float y) {
  auto* g = dynamic_cast<GuiElement*>(popup);
  if (!g) return;
  float s = popup->uiScale > 0 ? popup->uiScale : (d3d_ht > 0 ? (float)d3d_ht * 0.001f : 1);
  float area[4] = {0, 0, (float)d3d_wd, (float)d3d_ht};
  if (popup->parent && popup->parent->rect[2] > popup->parent->rect[0]) memcpy(area, popup->parent->rect, sizeof area);
  float w = g->box[2] * s, h = g->box[3] * s;
  if (x + w > area[2]) x = x - w;
  if (y + h > area[3]) y = y - h;
  x = fmaxf(area[0], fminf(x, area[2] - w));
  y = fmaxf(area[1], fminf(y, area[3] - h));
  g->box[0] = (x - area[0]) / s;
  g->box[1] = (y - area[1]) / s;
  g->layout(area, _mm_setzero_ps(), _mm_setzero_ps(), s);
}

// ---------------------------------------------------------------- applying options

struct ScreenSize {
  int wd, ht;
  const char* name;
};
static const ScreenSize SCREEN_SIZES[] = {
    {1280, 720, "1280 \xD7 720"}, {1600, 900, "1600 \xD7 900"}, {1920, 1080, "1920 \xD7 1080"}, {2560, 1440, "2560 \xD7 1440"}};
static const int NUM_SCREEN_SIZES = 4;

// The window size and mode, at once through the device reset.
static void apply_display(int wd, int ht, bool fullscreen) {
  app_screen_wd = wd, app_screen_ht = ht;
  want_fullscreen = fullscreen;
  if (!main_window || !d3d) return;
  if (fullscreen != isFullscreen) {
    set_fullscreen(fullscreen);  // takes app_screen_wd and app_screen_ht
  } else if (fullscreen) {
    resize_d3d(wd, ht, true, true);
  } else {
    WindowRect r = centered_client_rect(wd, ht);
    set_window_pos(r.x, r.y, r.w, r.h);
    resize_d3d(wd, ht, false, false);
  }
}

// ---------------------------------------------------------------- options screen

namespace {

class OptionsScreen : public UiScreen {
 public:
  UiElement* panel;
  UiElement* title;
  UiElement* headings[3];
  UiElement* labels[9];
  UiElement* sizes;  // radio groups
  UiElement* window;
  UiElement* quality;
  UiElement* aa;
  UiElement* vsync;
  UiElement* invert;
  UiElement* soundVol;
  UiElement* musicVol;
  UiElement* mouseSpeed;
  UiElement* qualityNote;
  UiElement* controlsButton;
  UiElement* backButton;

  OptionsScreen();
  ~OptionsScreen() override {
    if (game_options_screen == this) game_options_screen = nullptr;
  }
  float minWidth() const override { return 1760; }
  void arrange(float w, float h) override;
  void drawExtra(RenderBatch& b, float a) override;
  void refresh();
};

// A radio group of chips; fn hears the chip the player picks (not the
// siblings it clears), with the chip as the element.
UiElement* add_radio(BaseGuiElement* parent, const char* const* names, const int* values, int n, void* user,
                     void (*fn)(void*, BaseGuiElement*, int)) {
  UiElement* g = ui_add(parent, UI_GROUP, "group");
  for (int i = 0; i < n; i++) {
    UiElement* c = ui_add(g, UI_CHIP, "chip", names[i]);
    c->value = values[i];
    ui_listen(c->onClick, user, fn);
  }
  return g;
}

// Lays elements in a row: x from left, each of its width, a gap between.
void row(UiElement* const* els, int n, float x, float y, float w, float h, float gap) {
  float each = (w - gap * (float)(n - 1)) / (float)n;
  for (int i = 0; i < n; i++) els[i]->place(x + (each + gap) * (float)i, y, each, h);
}

void place_chips(UiElement* group, float x, float y, float w, float h) {
  group->place(x, y, w, h);
  DynArray<UiElement*> chips;
  for (BaseGuiElement* c : group->children) chips.push_back((UiElement*)c);
  row(chips.data(), chips.count(), 0, 0, w, h, 10);
}

OptionsScreen::OptionsScreen() {
  panel = ui_add(root, UI_PANEL, "panel");
  title = ui_add(panel, UI_LABEL, "title", "Options");
  title->align = DIST_ALIGN_HCENTER;
  const char* heads[3] = {"Display", "Sound", "Mouse"};
  for (int i = 0; i < 3; i++) headings[i] = ui_add(panel, UI_LABEL, "heading", heads[i]);
  const char* names[9] = {"Screen size", "Window",      "Graphics quality", "Antialiasing", "Vertical sync",
                          "Sound effects", "Music", "Look speed", "Invert vertical look"};
  for (int i = 0; i < 9; i++) labels[i] = ui_add(panel, UI_LABEL, "label", names[i]);

  const char* size_names[NUM_SCREEN_SIZES];
  int size_values[NUM_SCREEN_SIZES];
  for (int i = 0; i < NUM_SCREEN_SIZES; i++) size_names[i] = SCREEN_SIZES[i].name, size_values[i] = i;
  sizes = add_radio(panel, size_names, size_values, NUM_SCREEN_SIZES, this, [](void*, BaseGuiElement* e, int) {
    const ScreenSize& s = SCREEN_SIZES[((UiElement*)e)->value];
    if (s.wd == app_screen_wd && s.ht == app_screen_ht) return;
    set_config_int("screen_wd", s.wd);
    set_config_int("screen_ht", s.ht);
    apply_display(s.wd, s.ht, want_fullscreen);
  });
  const char* win_names[2] = {"Window", "Fullscreen"};
  const int off_on[2] = {0, 1};
  window = add_radio(panel, win_names, off_on, 2, this, [](void*, BaseGuiElement* e, int) {
    bool fs = ((UiElement*)e)->value != 0;
    if (fs == want_fullscreen) return;
    set_config_bool("fullscreen", fs);
    apply_display(app_screen_wd, app_screen_ht, fs);
  });
  const char* q_names[2] = {"Low", "High"};
  quality = add_radio(panel, q_names, off_on, 2, this, [](void* u, BaseGuiElement* e, int) {
    int q = ((UiElement*)e)->value;
    char cur[64] = "";
    int stored = gfx_quality;
    if (get_config_str("gfx_quality", cur, sizeof cur)) stored = !strcasecmp(cur, "low") ? 0 : !strcasecmp(cur, "high") ? 1 : stored;
    if (q == stored) return;
    set_config_str("gfx_quality", q ? "high" : "low");
    ((OptionsScreen*)u)->refresh();
  });
  const char* onoff[2] = {"Off", "On"};
  aa = add_radio(panel, onoff, off_on, 2, this, [](void*, BaseGuiElement* e, int) {
    bool on = ((UiElement*)e)->value != 0;
    if (on == use_ppaa) return;
    use_ppaa = on;
    set_config_bool("antialias", on);
  });
  vsync = add_radio(panel, onoff, off_on, 2, this, [](void*, BaseGuiElement* e, int) {
    bool on = ((UiElement*)e)->value != 0;
    if (on == app_use_vsync) return;
    app_use_vsync = on;
    set_config_bool("vsync", on);
    // The swap interval is taken at every device reset.
    d3d_vsync = on;
    if (d3d) resize_d3d(d3d_wd, d3d_ht, d3d_fullscreen, true);
  });
  invert = add_radio(panel, onoff, off_on, 2, this, [](void*, BaseGuiElement* e, int) {
    bool on = ((UiElement*)e)->value != 0;
    if (on == invert_mouse_y) return;
    invert_mouse_y = on;
    set_config_bool("invert_mouse_y", on);
  });
  soundVol = ui_add_slider(panel, "slider", 0, 100, get_global_sample_volume() / 100.0);
  ui_listen(soundVol->onSlider, this, [](void*, BaseGuiElement* e, int) {
    int v = (int)lrint(e->getDouble(GUI_PROP_SLIDER_VALUE, 0) * 100);
    if (v == get_global_sample_volume()) return;
    set_global_sample_volume(v);
    set_config_int("sound_volume", v);
  });
  musicVol = ui_add_slider(panel, "slider", 0, 100, get_global_stream_volume() / 100.0);
  ui_listen(musicVol->onSlider, this, [](void*, BaseGuiElement* e, int) {
    int v = (int)lrint(e->getDouble(GUI_PROP_SLIDER_VALUE, 0) * 100);
    if (v == get_global_stream_volume()) return;
    set_global_stream_volume(v);
    set_config_int("music_volume", v);
  });
  mouseSpeed = ui_add_slider(panel, "slider", 0.25, 3, mouse_sensitivity);
  ui_listen(mouseSpeed->onSlider, this, [](void*, BaseGuiElement* e, int) {
    // Steps of 0.05 keep the stored number short.
    float v = roundf((float)e->getDouble(GUI_PROP_SLIDER_VALUE, 1) * 20) / 20;
    if (v == mouse_sensitivity) return;
    mouse_sensitivity = v;
    set_config_float("mouse_sensitivity", v);
  });
  qualityNote = ui_add(panel, UI_LABEL, "note", "");
  controlsButton = ui_add(panel, UI_BUTTON, "button", "Controls");
  ui_listen(controlsButton->onClick, this, [](void*, BaseGuiElement*, int) { open_controls_screen(); });
  backButton = ui_add(panel, UI_BUTTON, "button", "Back");
  ui_listen(backButton->onClick, this, [](void* u, BaseGuiElement*, int) { ((OptionsScreen*)u)->leave(); });
  refresh();
}

// Shows the current values.
void OptionsScreen::refresh() {
  int size = -1;
  for (int i = 0; i < NUM_SCREEN_SIZES; i++)
    if (SCREEN_SIZES[i].wd == app_screen_wd && SCREEN_SIZES[i].ht == app_screen_ht) size = i;
  set_radio(sizes, size);
  set_radio(window, want_fullscreen ? 1 : 0);
  char cur[64] = "";
  int q = gfx_quality;
  if (get_config_str("gfx_quality", cur, sizeof cur)) q = !strcasecmp(cur, "low") ? 0 : !strcasecmp(cur, "high") ? 1 : q;
  set_radio(quality, q);
  qualityNote->text = q != gfx_quality ? "Takes effect when the game starts again" : "";
  set_radio(aa, use_ppaa ? 1 : 0);
  set_radio(vsync, app_use_vsync ? 1 : 0);
  set_radio(invert, invert_mouse_y ? 1 : 0);
}

void OptionsScreen::arrange(float w, float h) {
  float pw = fminf(w - 80, 1700), ph = 870;
  float px = (w - pw) * 0.5f, py = (h - ph) * 0.5f;
  panel->place(px, py, pw, ph);
  title->place(0, 24, pw, 80);
  float pad = 50, gap = 60, colw = (pw - 2 * pad - gap) * 0.5f;
  float lx = pad, rx = pad + colw + gap, top = 130;
  float lh = 40, ch = 58, rowh = lh + ch + 22;
  // Left column: display.
  headings[0]->place(lx, top, colw, 50);
  float y = top + 60;
  UiElement* left[4] = {sizes, window, quality, nullptr};
  for (int i = 0; i < 3; i++) {
    labels[i]->place(lx, y, colw, lh);
    place_chips(left[i], lx, y + lh, colw, ch);
    y += rowh;
  }
  qualityNote->place(lx, y - 20, colw, 30);
  y += 14;
  float half = (colw - 30) * 0.5f;
  labels[3]->place(lx, y, half, lh);
  place_chips(aa, lx, y + lh, half, ch);
  labels[4]->place(lx + half + 30, y, half, lh);
  place_chips(vsync, lx + half + 30, y + lh, half, ch);
  // Right column: sound, then mouse.
  headings[1]->place(rx, top, colw, 50);
  y = top + 60;
  UiElement* sliders[3] = {soundVol, musicVol, mouseSpeed};
  for (int i = 0; i < 2; i++) {
    labels[5 + i]->place(rx, y, colw, lh);
    sliders[i]->place(rx, y + lh, colw - 110, ch);
    y += rowh;
  }
  headings[2]->place(rx, y, colw, 50);
  y += 60;
  labels[7]->place(rx, y, colw, lh);
  mouseSpeed->place(rx, y + lh, colw - 110, ch);
  y += rowh;
  labels[8]->place(rx, y, colw, lh);
  place_chips(invert, rx, y + lh, colw * 0.5f, ch);
  // Buttons along the bottom.
  float bw = 260, bh = 70;
  controlsButton->place(pw * 0.5f - bw - 15, ph - bh - 30, bw, bh);
  backButton->place(pw * 0.5f + 15, ph - bh - 30, bw, bh);
}

// The sliders' values as text beside them.
void OptionsScreen::drawExtra(RenderBatch& b, float a) {
  UiElement* sliders[3] = {soundVol, musicVol, mouseSpeed};
  for (int i = 0; i < 3; i++) {
    UiElement* s = sliders[i];
    char t[32];
    double v = s->getDouble(GUI_PROP_SLIDER_VALUE, 0);
    if (i < 2)
      snprintf(t, sizeof t, "%d%%", (int)lrint(v));
    else
      snprintf(t, sizeof t, "%.2f\xD7", roundf((float)v * 20) / 20);
    float sc = s->uiScale;
    ui_text(b, s->rect[2] + 20 * sc, s->rect[1], s->rect[2] + 110 * sc, s->rect[3], DIST_ALIGN_RIGHT,
            D3dColor(0xFFF2E6C8), 30 * sc, t, a);
  }
}

// ---------------------------------------------------------------- controls screen

class ControlsScreen : public UiScreen {
 public:
  UiElement* panel;
  UiElement* title;
  UiElement* note;
  UiElement* names[NUM_GAME_BUTTONS];
  UiElement* boxes[NUM_GAME_BUTTONS];
  UiElement* defaultsButton;
  UiElement* backButton;

  ControlsScreen();
  ~ControlsScreen() override {
    if (game_controls_screen == this) game_controls_screen = nullptr;
  }
  float minWidth() const override { return 1500; }
  void arrange(float w, float h) override;
  void refresh();
  void disarm();
  bool onKey(int vk, const InputEvent& ev) override;
  void step(float dt) override;
};

// The keys every button has when nothing is stored.
const int DEFAULT_KEYS[NUM_GAME_BUTTONS] = {'W', 'S', 'A', 'D', VK_SPACE, 'C', VK_SHIFT, VK_LBUTTON, VK_RBUTTON, VK_TAB, VK_CONTROL};

// Binds the button to the key. A button that had that key takes this one's
// old key, so no button is ever left without one. Nothing is stored when
// the binding does not change.
void rebind(int button, int vk) {
  int old = get_button_key(button);
  if (old == vk) return;
  for (int b = 0; b < NUM_GAME_BUTTONS; b++)
    if (b != button && get_button_key(b) == vk) set_button_key(b, old);
  set_button_key(button, vk);
}

ControlsScreen::ControlsScreen() {
  panel = ui_add(root, UI_PANEL, "panel");
  title = ui_add(panel, UI_LABEL, "title", "Controls");
  title->align = DIST_ALIGN_HCENTER;
  note = ui_add(panel, UI_LABEL, "note",
                "Click a box, then press a key or a mouse button. Escape cancels.");
  note->align = DIST_ALIGN_HCENTER;
  for (int i = 0; i < NUM_GAME_BUTTONS; i++) {
    names[i] = ui_add(panel, UI_LABEL, "label", get_button_ui_name(i));
    boxes[i] = ui_add(panel, UI_KEYBOX, "keybox");
    boxes[i]->value = i;
    // The first key or button a key box hears arms it (the click on it, or
    // Enter); the next one is the new binding, Escape cancels.
    ui_listen(boxes[i]->onKey, this, [](void* u, BaseGuiElement* e, int key) {
      auto* s = (ControlsScreen*)u;
      auto* box = (UiElement*)e;
      if (!box->armed) {
        // Only a click or Enter arms a box; other keys pass it by.
        if (key != VK_LBUTTON && key != VK_RBUTTON && key != VK_RETURN && key != VK_SPACE) return;
        s->disarm();
        box->armed = true;
        s->setFocus(box);
        box->restyleNeeded = true;
        return;
      }
      if (key != VK_ESCAPE) rebind(box->value, key);
      s->disarm();
      s->refresh();
    });
  }
  defaultsButton = ui_add(panel, UI_BUTTON, "button", "Defaults");
  ui_listen(defaultsButton->onClick, this, [](void* u, BaseGuiElement*, int) {
    for (int b = 0; b < NUM_GAME_BUTTONS; b++) rebind(b, DEFAULT_KEYS[b]);
    ((ControlsScreen*)u)->refresh();
  });
  backButton = ui_add(panel, UI_BUTTON, "button", "Back");
  ui_listen(backButton->onClick, this, [](void* u, BaseGuiElement*, int) { ((ControlsScreen*)u)->leave(); });
  refresh();
}

void ControlsScreen::disarm() {
  for (UiElement* b : boxes)
    if (b->armed) b->armed = false, b->restyleNeeded = true;
}

void ControlsScreen::refresh() {
  for (int i = 0; i < NUM_GAME_BUTTONS; i++) ui_set_text(boxes[i]->text, get_button_key_name(i).c_str());
}

bool ControlsScreen::onKey(int vk, const InputEvent&) {
  // Escape with no box armed leaves (the kit's handling); an armed box took it already.
  return false;
}

void ControlsScreen::step(float dt) {
  // A click anywhere but on the armed box cancels it.
  for (UiElement* b : boxes)
    if (b->armed && !b->getBool(GUI_PROP_HOVER) && (keyDown(VK_LBUTTON) || keyDown(VK_RBUTTON))) disarm();
}

void ControlsScreen::arrange(float w, float h) {
  float pw = fminf(w - 80, 1500), ph = 760;
  panel->place((w - pw) * 0.5f, (h - ph) * 0.5f, pw, ph);
  title->place(0, 24, pw, 80);
  note->place(40, 108, pw - 80, 40);
  float pad = 60, gap = 80, colw = (pw - 2 * pad - gap) * 0.5f, rowh = 72, top = 170;
  for (int i = 0; i < NUM_GAME_BUTTONS; i++) {
    int col = i < 6 ? 0 : 1, r = i < 6 ? i : i - 6;
    float x = pad + (colw + gap) * (float)col, y = top + rowh * (float)r;
    names[i]->place(x, y, colw * 0.45f, rowh - 12);
    boxes[i]->place(x + colw * 0.45f, y, colw * 0.55f, rowh - 12);
  }
  float bw = 260, bh = 70;
  defaultsButton->place(pw * 0.5f - bw - 15, ph - bh - 30, bw, bh);
  backButton->place(pw * 0.5f + 15, ph - bh - 30, bw, bh);
}

}  // namespace


void open_options_screen() {
  if (game_options_screen) return;
  auto* s = new OptionsScreen;
  game_options_screen = s;
  ui_push_screen(s);
}

void open_controls_screen() {
  if (game_controls_screen) return;
  auto* s = new ControlsScreen;
  game_controls_screen = s;
  ui_push_screen(s);
}

// The factories open the screen over what shows (the menus and tests reach
// the screens through them) and give the open one when it is already there.
static BaseGuiScreen* create_options_screen() {
  open_options_screen();
  return game_options_screen;
}
static BaseGuiScreen* create_controls_screen() {
  open_controls_screen();
  return game_controls_screen;
}

void link_options_screens() {
  game_options_screen_Class::createScreen = create_options_screen;
  game_controls_screen_Class::createScreen = create_controls_screen;
}

}  // namespace gameobj
