// The options and controls screens, opened from the main menu and the game
// menu (the menus' toolkit, ui_common.h).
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
#include "ui_hud.h"
#include "ui_hud_common.h"
#include "module.h"
#include "platform/window.h"
#include "render/d3d_render.h"
#include "render/distFont.h"
#include "sound/sound.h"

namespace gameobj {

// ---------------------------------------------------------------- applying options

struct ScreenSize {
  int wd, ht;
  const char* name;
};
static const ScreenSize SCREEN_SIZES[] = {{1280, 720, "1280 \xD7 720"},
                                          {1600, 900, "1600 \xD7 900"},
                                          {1920, 1080, "1920 \xD7 1080"},
                                          {2560, 1440, "2560 \xD7 1440"}};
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

// The graphics quality the next start takes (the stored one, else the current).
static int stored_quality() {
  char cur[64] = "";
  if (get_config_str("gfx_quality", cur, sizeof cur)) {
    if (!strcasecmp(cur, "low")) return 0;
    if (!strcasecmp(cur, "high")) return 1;
  }
  return gfx_quality;
}

namespace {

// Lays elements in a row from x, each of its share of w, a gap between.
void row(BaseGuiElement* group, float x, float y, float w, float h, float gap) {
  ui_place(group, x, y, w, h);
  int n = group->children.count();
  float each = (w - gap * (float)(n - 1)) / (float)n;
  for (int i = 0; i < n; i++) ui_place(group->children[i], (each + gap) * (float)i, 0, each, h);
}

// ---------------------------------------------------------------- options screen

enum OptionGroup { OPT_SIZE, OPT_WINDOW, OPT_QUALITY, OPT_AA, OPT_VSYNC, OPT_INVERT, NUM_OPT_GROUPS };

class OptionsScreen : public UiScreen {
 public:
  UiElement* panel;
  UiElement* title;
  UiElement* headings[3];
  UiElement* labels[9];
  UiElement* groups[NUM_OPT_GROUPS];
  UiElement* soundVol;
  UiElement* musicVol;
  UiElement* lookSpeed;
  UiElement* values[3];  // the sliders' values as text
  UiElement* qualityNote;
  UiElement* controlsButton;
  UiElement* backButton;

  OptionsScreen();
  void arrange(float w, float h) override;
  void onShow() override;
  void onAction(UiElement* el) override;
  void update(float dt) override;
  void refresh();
  UiElement* radios(const char* const* names, int n, OptionGroup g);
};

UiElement* OptionsScreen::radios(const char* const* names, int n, OptionGroup g) {
  UiElement* box = ui_add(panel, UI_BOX, "group");
  for (int i = 0; i < n; i++) {
    UiElement* r = ui_add(box, UI_RADIO, "option", names[i]);
    r->action = g;
    r->value = i;
  }
  groups[g] = box;
  return box;
}

OptionsScreen::OptionsScreen() {
  panel = ui_add(root, UI_PANEL, "panel");
  title = ui_add(panel, UI_TITLE, "heading", "Options");
  title->align = DIST_ALIGN_HCENTER;
  const char* heads[3] = {"Display", "Sound", "Mouse"};
  for (int i = 0; i < 3; i++) headings[i] = ui_add(panel, UI_LABEL, "section", heads[i]);
  const char* names[9] = {"Screen size", "Window", "Graphics quality", "Antialiasing", "Vertical sync",
                          "Sound effects", "Music", "Look speed", "Invert vertical look"};
  for (int i = 0; i < 9; i++) labels[i] = ui_add(panel, UI_LABEL, "note", names[i]);
  const char* sizes[NUM_SCREEN_SIZES];
  for (int i = 0; i < NUM_SCREEN_SIZES; i++) sizes[i] = SCREEN_SIZES[i].name;
  radios(sizes, NUM_SCREEN_SIZES, OPT_SIZE);
  const char* window[2] = {"Window", "Fullscreen"};
  radios(window, 2, OPT_WINDOW);
  const char* quality[2] = {"Low", "High"};
  radios(quality, 2, OPT_QUALITY);
  const char* onoff[2] = {"Off", "On"};
  radios(onoff, 2, OPT_AA);
  radios(onoff, 2, OPT_VSYNC);
  radios(onoff, 2, OPT_INVERT);
  soundVol = ui_add(panel, UI_SLIDER, "slider");
  musicVol = ui_add(panel, UI_SLIDER, "slider");
  lookSpeed = ui_add(panel, UI_SLIDER, "slider");
  for (UiElement*& v : values) {
    v = ui_add(panel, UI_LABEL, "label");
    v->align = DIST_ALIGN_RIGHT;
  }
  soundVol->setDouble(GUI_PROP_SLIDER_MAX, 100);
  musicVol->setDouble(GUI_PROP_SLIDER_MAX, 100);
  lookSpeed->setDouble(GUI_PROP_SLIDER_MIN, 0.25);
  lookSpeed->setDouble(GUI_PROP_SLIDER_MAX, 3);
  ui_listen_slider(soundVol, [](BaseGuiElement* e) {
    int v = (int)lrint(e->getDouble(GUI_PROP_SLIDER_VALUE, 0) * 100);
    if (v == get_global_sample_volume()) return;
    set_global_sample_volume(v);
    set_config_int("sound_volume", v);
  });
  ui_listen_slider(musicVol, [](BaseGuiElement* e) {
    int v = (int)lrint(e->getDouble(GUI_PROP_SLIDER_VALUE, 0) * 100);
    if (v == get_global_stream_volume()) return;
    set_global_stream_volume(v);
    set_config_int("music_volume", v);
  });
  ui_listen_slider(lookSpeed, [](BaseGuiElement* e) {
    // Steps of 0.05 keep the stored number short.
    float v = roundf((float)e->getDouble(GUI_PROP_SLIDER_VALUE, 1) * 20) / 20;
    if (v == mouse_sensitivity) return;
    mouse_sensitivity = v;
    set_config_float("mouse_sensitivity", v);
  });
  qualityNote = ui_add(panel, UI_LABEL, "note", "");
  controlsButton = ui_add(panel, UI_BUTTON, "button", "Controls");
  backButton = ui_add(panel, UI_BUTTON, "primary", "Back");
  refresh();
}

// Shows the current values.
void OptionsScreen::refresh() {
  int size = -1;
  for (int i = 0; i < NUM_SCREEN_SIZES; i++)
    if (SCREEN_SIZES[i].wd == app_screen_wd && SCREEN_SIZES[i].ht == app_screen_ht) size = i;
  set_radio(groups[OPT_SIZE], size);
  set_radio(groups[OPT_WINDOW], want_fullscreen ? 1 : 0);
  set_radio(groups[OPT_QUALITY], stored_quality());
  qualityNote->text = stored_quality() != gfx_quality ? "Takes effect when the game starts again" : "";
  set_radio(groups[OPT_AA], use_ppaa ? 1 : 0);
  set_radio(groups[OPT_VSYNC], app_use_vsync ? 1 : 0);
  set_radio(groups[OPT_INVERT], invert_mouse_y ? 1 : 0);
  set_slider(soundVol, get_global_sample_volume() / 100.0);
  set_slider(musicVol, get_global_stream_volume() / 100.0);
  set_slider(lookSpeed, mouse_sensitivity);
}

void OptionsScreen::onShow() {
  refresh();
  setFocus(ui(groups[OPT_SIZE]->children[0]));
}

void OptionsScreen::onAction(UiElement* el) {
  if (el == backButton) return ui_close_front();
  if (el == controlsButton) return ui_open(UI_SCREEN(game_controls_screen));
  if (el->kind != UI_RADIO) return;
  bool on = el->value != 0;
  switch (el->action) {
    case OPT_SIZE: {
      const ScreenSize& s = SCREEN_SIZES[el->value];
      if (s.wd == app_screen_wd && s.ht == app_screen_ht) break;
      set_config_int("screen_wd", s.wd);
      set_config_int("screen_ht", s.ht);
      apply_display(s.wd, s.ht, want_fullscreen);
      break;
    }
    case OPT_WINDOW:
      if (on == want_fullscreen) break;
      set_config_bool("fullscreen", on);
      apply_display(app_screen_wd, app_screen_ht, on);
      break;
    case OPT_QUALITY:
      if (el->value == stored_quality()) break;
      set_config_str("gfx_quality", on ? "high" : "low");
      break;
    case OPT_AA:
      if (on == use_ppaa) break;
      use_ppaa = on;
      set_config_bool("antialias", on);
      break;
    case OPT_VSYNC:
      if (on == app_use_vsync) break;
      app_use_vsync = on;
      set_config_bool("vsync", on);
      // The swap interval is taken at every device reset.
      d3d_vsync = on;
      if (d3d) resize_d3d(d3d_wd, d3d_ht, d3d_fullscreen, true);
      break;
    case OPT_INVERT:
      if (on == invert_mouse_y) break;
      invert_mouse_y = on;
      set_config_bool("invert_mouse_y", on);
      break;
  }
  refresh();
}

void OptionsScreen::update(float dt) {
  char t[32];
  snprintf(t, sizeof t, "%d%%", (int)lrint(soundVol->getDouble(GUI_PROP_SLIDER_VALUE, 0)));
  values[0]->text = t;
  snprintf(t, sizeof t, "%d%%", (int)lrint(musicVol->getDouble(GUI_PROP_SLIDER_VALUE, 0)));
  values[1]->text = t;
  snprintf(t, sizeof t, "%.2f\xD7", roundf((float)lookSpeed->getDouble(GUI_PROP_SLIDER_VALUE, 1) * 20) / 20);
  values[2]->text = t;
}

void OptionsScreen::arrange(float w, float h) {
  float pw = fminf(w - 60, 1720), ph = fminf(h - 40, 880);
  ui_place(panel, (w - pw) * 0.5f, (h - ph) * 0.5f, pw, ph);
  ui_place(title, 0, 20, pw, 80);
  // The display column is the wider: four screen sizes side by side.
  float pad = 50, gap = 70, colw = (pw - 2 * pad - gap) * 0.56f, rcolw = pw - 2 * pad - gap - colw;
  float lx = pad, rx = pad + colw + gap, top = 110;
  float lh = 42, ch = 66, rowh = lh + ch + 18;
  // Left column: the display.
  ui_place(headings[0], lx, top, colw, 60);
  float y = top + 64;
  OptionGroup left[3] = {OPT_SIZE, OPT_WINDOW, OPT_QUALITY};
  for (int i = 0; i < 3; i++) {
    ui_place(labels[i], lx, y, colw, lh);
    row(groups[left[i]], lx, y + lh, colw, ch, 10);
    y += rowh;
  }
  ui_place(qualityNote, lx, y - 16, colw, 36);
  y += 26;
  float half = (colw - 40) * 0.5f;
  ui_place(labels[3], lx, y, half, lh);
  row(groups[OPT_AA], lx, y + lh, half, ch, 12);
  ui_place(labels[4], lx + half + 40, y, half, lh);
  row(groups[OPT_VSYNC], lx + half + 40, y + lh, half, ch, 12);
  // Right column: sound, then the mouse.
  ui_place(headings[1], rx, top, rcolw, 60);
  y = top + 64;
  UiElement* sliders[3] = {soundVol, musicVol, lookSpeed};
  for (int i = 0; i < 3; i++) {
    if (i == 2) {
      ui_place(headings[2], rx, y, rcolw, 60);
      y += 64;
    }
    ui_place(labels[5 + i], rx, y, rcolw, lh);
    ui_place(sliders[i], rx, y + lh, rcolw - 140, ch);
    ui_place(values[i], rx + rcolw - 130, y + lh, 130, ch);
    y += rowh;
  }
  float rhalf = (rcolw - 40) * 0.5f;
  ui_place(labels[8], rx, y, rcolw, lh);
  row(groups[OPT_INVERT], rx, y + lh, rhalf, ch, 12);
  float bw = 280, bh = 80;
  ui_place(controlsButton, pw * 0.5f - bw - 20, ph - bh - 30, bw, bh);
  ui_place(backButton, pw * 0.5f + 20, ph - bh - 30, bw, bh);
}

// ---------------------------------------------------------------- controls screen

// The keys every button has when nothing is stored.
const int DEFAULT_KEYS[NUM_GAME_BUTTONS] = {'W', 'S', 'A', 'D', VK_SPACE, 'C', VK_SHIFT, VK_LBUTTON, VK_RBUTTON, VK_TAB,
                                            VK_CONTROL};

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

// A key box: the key bound to a game button. A click on it (or Enter)
// arms it, shown as checked; the next key or mouse button is the new
// binding, Escape cancels.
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
  void arrange(float w, float h) override;
  void onShow() override;
  void onAction(UiElement* el) override;
  bool onKey(const InputEvent& ev) override;
  void update(float dt) override;
  void drawCustom(RenderBatch& b, UiElement* e, float a) override;
  UiElement* armed();
  void arm(UiElement* box);
  void refresh();
};

ControlsScreen::ControlsScreen() {
  panel = ui_add(root, UI_PANEL, "panel");
  title = ui_add(panel, UI_TITLE, "heading", "Controls");
  title->align = DIST_ALIGN_HCENTER;
  note = ui_add(panel, UI_LABEL, "note", "Click a box, then press a key or a mouse button. Escape cancels.");
  note->align = DIST_ALIGN_HCENTER;
  for (int i = 0; i < NUM_GAME_BUTTONS; i++) {
    names[i] = ui_add(panel, UI_LABEL, "label", get_button_ui_name(i));
    UiElement* b = ui_add(panel, UI_CUSTOM, "keybox");
    attach_behavior(b, get_behavior("keybox"));
    b->focusable = true;
    b->value = i;
    b->id = get_button_ui_name(i);
    // The key box behaviour hands over clicks on it (and keys while the
    // mouse points at it, which the screen's key handling takes first).
    ui_listen(b->onKey, this, [](void* u, BaseGuiElement* e, int key) {
      auto* s = (ControlsScreen*)u;
      auto* box = (UiElement*)e;
      if (!box->getBool(GUI_PROP_CHECKED)) {
        if (key == VK_LBUTTON || key == VK_RBUTTON) s->arm(box);
        return;
      }
      rebind(box->value, key);
      s->arm(nullptr);
      s->refresh();
    });
    boxes[i] = b;
  }
  defaultsButton = ui_add(panel, UI_BUTTON, "button", "Defaults");
  backButton = ui_add(panel, UI_BUTTON, "primary", "Back");
  refresh();
}

UiElement* ControlsScreen::armed() {
  for (UiElement* b : boxes)
    if (b->getBool(GUI_PROP_CHECKED)) return b;
  return nullptr;
}

void ControlsScreen::arm(UiElement* box) {
  for (UiElement* b : boxes) b->setBool(GUI_PROP_CHECKED, b == box);
  if (box) setFocus(box);
}

void ControlsScreen::refresh() {
  for (int i = 0; i < NUM_GAME_BUTTONS; i++) boxes[i]->text = get_button_key_name(i).c_str();
}

void ControlsScreen::onShow() {
  arm(nullptr);
  refresh();
  setFocus(boxes[0]);
}

void ControlsScreen::onAction(UiElement* el) {
  if (el == backButton) return ui_close_front();
  if (el == defaultsButton) {
    for (int b = 0; b < NUM_GAME_BUTTONS; b++) rebind(b, DEFAULT_KEYS[b]);
    refresh();
    return;
  }
  // Enter on a key box arms it.
  if (el->kind == UI_CUSTOM) arm(el);
}

bool ControlsScreen::onKey(const InputEvent& ev) {
  UiElement* box = armed();
  if (!box) return false;
  if (ev.key != VK_ESCAPE) rebind(box->value, ev.key);
  arm(nullptr);
  refresh();
  return true;
}

void ControlsScreen::update(float dt) {
  // A click anywhere but on the armed box cancels it.
  UiElement* box = armed();
  if (box && hovered != box && (keyDown(VK_LBUTTON) || keyDown(VK_RBUTTON))) arm(nullptr);
}

void ControlsScreen::drawCustom(RenderBatch& b, UiElement* e, float a) {
  float s = unitScale();
  D3dColor fill = ui_color(e->animated(UI_PROP_FILL), 1), border = ui_color(e->animated(UI_PROP_BORDER), 1);
  D3dColor ink = ui_color(e->animated(UI_PROP_TEXT_COLOR), 1);
  hud_panel(b, e->rect[0], e->rect[1], e->rect[2], e->rect[3], 12 * s, fill, border, a, false);
  float px = _mm_cvtss_f32(e->resolved(UI_PROP_TEXT_SIZE)) * s;
  const char* t = e->getBool(GUI_PROP_CHECKED) ? "Press a key" : e->text.c_str();
  hud_text(b, e->rect[0] + 16 * s, e->rect[1], e->rect[2] - 16 * s, e->rect[3], DIST_ALIGN_HCENTER, ink, px, t, a);
}

void ControlsScreen::arrange(float w, float h) {
  float pw = fminf(w - 60, 1560), ph = fminf(h - 40, 840);
  ui_place(panel, (w - pw) * 0.5f, (h - ph) * 0.5f, pw, ph);
  ui_place(title, 0, 20, pw, 80);
  ui_place(note, 40, 110, pw - 80, 44);
  float pad = 60, gap = 90, colw = (pw - 2 * pad - gap) * 0.5f, rowh = 84, top = 180;
  for (int i = 0; i < NUM_GAME_BUTTONS; i++) {
    int col = i < 6 ? 0 : 1, r = i < 6 ? i : i - 6;
    float x = pad + (colw + gap) * (float)col, y = top + rowh * (float)r;
    ui_place(names[i], x, y, colw * 0.42f, rowh - 14);
    ui_place(boxes[i], x + colw * 0.42f, y, colw * 0.58f, rowh - 14);
  }
  float bw = 280, bh = 80;
  ui_place(defaultsButton, pw * 0.5f - bw - 20, ph - bh - 30, bw, bh);
  ui_place(backButton, pw * 0.5f + 20, ph - bh - 30, bw, bh);
}

}  // namespace

void link_options_screens() {
  game_options_screen_Class::createScreen = [] { return (BaseGuiScreen*)new OptionsScreen; };
  game_controls_screen_Class::createScreen = [] { return (BaseGuiScreen*)new ControlsScreen; };
}

}  // namespace gameobj
