// The in-game interface kit of the module: elements that know how to draw
// themselves (panels, labels, buttons, option chips, check boxes, sliders,
// key boxes, icons), screens that lay them out for any window size and take
// mouse and keyboard, the style sheets that colour them with transitions, and
// a stack of overlay screens (options, controls, cheats) that the menu modes
// update and draw.
//
// Layout units: the runtime lays a screen out with one unit = 1/1000 of the
// window height, so a screen is 1000 units high and 1000 * width / height
// units wide. Screens place their elements in those units from the screen's
// size, so the same layout fits 640 x 360 and 2560 x 1440 alike.
#pragma once
#include <cstring>
#include "gui/gui.h"
#include "lib/color.h"
#include "lib/strings.h"

class RenderBatch;

namespace gameobj {

// How an element draws itself.
enum UiKind {
  UI_GROUP,     // nothing of its own: holds other elements
  UI_PANEL,     // a rounded, shadowed box
  UI_LABEL,     // text
  UI_BUTTON,    // a box with centred text; clicks
  UI_CHIP,      // one option of a radio group: a box lit when checked
  UI_CHECKBOX,  // text with a tick box at its right end
  UI_SLIDER,    // a track with a knob (its first child) and the value as text
  UI_KNOB,      // the slider's knob
  UI_KEYBOX,    // the key bound to a game button; click, then press a key
  UI_ICON,      // an icon of ui_icons, centred in the element
};

// Element state bits, matched by the style selectors.
enum {
  UI_ST_HOVER = 1,     // the mouse is over it, or keyboard focus is on it
  UI_ST_PRESSED = 2,
  UI_ST_CHECKED = 4,
  UI_ST_DISABLED = 8,
  UI_ST_ARMED = 16,    // a key box waiting for a key
};

// Visual property ids the kit's styles set (the runtime's own states are
// 24 pressed, 25 checked, 26 hover, 29-31 slider, 33 tooltip).
enum {
  UI_PROP_SHADOW = 4,   // colour of the drop shadow
  UI_PROP_RADIUS = 5,   // corner radius, units
  UI_PROP_FILL = 11,    // box colour
  UI_PROP_TEXT_SIZE = 12,
  UI_PROP_TEXT = 13,    // text colour
  UI_PROP_LIFT = 15,    // grows the box by this many units (hover pop)
  UI_PROP_BORDER = 19,  // outline colour
};

class UiElement : public GuiElement {
 public:
  int kind = UI_GROUP;
  TempString<128> text;
  int icon = -1;            // ui_icons id (UI_ICON, or beside the text)
  int align = 0;            // DIST_ALIGN_* of the text
  int value = 0;            // the screen's own meaning: radio value, button id, game button
  bool focusable = false;   // keyboard focus can rest on it
  bool armed = false;       // key box waiting for a key
  float textScale = 1;      // times the style's text size
  D3dColor iconTint = D3dColor(0xFFFFFFFF);

  void place(float x, float y, float w, float h) {
    box[0] = x, box[1] = y, box[2] = w, box[3] = h;
  }
  int state() const;
};

class UiScreen;

// A new element of that kind and style class, added to parent. Elements
// that take the mouse get the hit-test behaviour; buttons, chips, check
// boxes, sliders and key boxes their interactive behaviour too.
UiElement* ui_add(BaseGuiElement* parent, int kind, const char* style_class, const char* text = nullptr);
// A slider with its knob, from lo to hi.
UiElement* ui_add_slider(BaseGuiElement* parent, const char* style_class, double lo, double hi, double value);
void ui_listen(DynArray<GuiListener>& list, void* user, void (*fn)(void* user, BaseGuiElement* el, int value));

// Re-places the slider's knob after its value or rectangle changed.
void ui_update_slider_knob(BaseGuiElement* slider);

class UiScreen : public BaseGuiScreen {
 public:
  float openTime = 0;   // seconds since the screen opened (the fade-in)
  bool closing = false;
  float closeTime = 0;  // seconds since it began to close (the fade-out)
  int focus = -1;       // index into focusables(), -1 none

  UiScreen();
  // Places the elements for a screen of w x h units (h = 1000).
  virtual void arrange(float w, float h) = 0;
  // A key the focused element did not take: Escape and the like. True when used.
  virtual bool onKey(int vk, const InputEvent& ev) { return false; }
  // Per-step work after input.
  virtual void step(float dt) {}
  // Extra drawing over the elements.
  virtual void drawExtra(RenderBatch& batch, float alpha) {}
  // Called when the screen begins to close (Escape or Back).
  virtual void onClosed() {}

  // Lays the screen out for the current device size.
  void setGeometry() override;
  // One step: input, styles, fades.
  void update(float dt);
  // Draws the screen into the batch with its fade.
  void draw(RenderBatch& batch);
  // Opacity of the whole screen now (fade in and out).
  float alpha() const;
  // Starts the fade-out; the screen leaves the stack when it ends.
  void leave();
  // At once: off the stack and queued for destruction (the module goes away).
  void close() override;
  // A screen below a minimum width in units is drawn smaller as a whole.
  virtual float minWidth() const { return 0; }
  int laidOutWd = 0, laidOutHt = 0;  // the device size of the last layout
  // Keyboard focus: the focusable elements in tree order, moving through them.
  void focusables(DynArray<UiElement*>& out);
  void moveFocus(int delta);
  void setFocus(UiElement* el);
  UiElement* focused();
  // The key handling of the kit: arrows, Tab, Enter, Space, Escape.
  bool handleKey(const InputEvent& ev);
};

// Draws one element (and not its children) at opacity alpha.
void ui_draw_element(RenderBatch& batch, UiElement* el, float alpha);
// Text in a rectangle of screen pixels; size in pixels.
void ui_text(RenderBatch& batch, float x0, float y0, float x1, float y1, int align, D3dColor color, float size,
             const char* text, float alpha, bool shadow = true);
// A rounded panel in screen pixels.
void ui_panel(RenderBatch& batch, float x0, float y0, float x1, float y1, float radius, D3dColor fill,
              D3dColor border, float alpha, bool shadow = true);
// An icon of ui_icons centred at (x, y), fitting a square of `size` pixels.
void ui_icon(RenderBatch& batch, int id, float x, float y, float size, D3dColor light, D3dColor dark, float alpha);
// Stores a text, cut to what fits (texts from scripts may be long).
template <int N>
void ui_set_text(TempString<N>& t, const char* s) {
  int n = s ? (int)strlen(s) : 0;
  t.set(s, n < N - 1 ? n : N - 1);
}
// Multiplies a colour's alpha.
D3dColor ui_fade(D3dColor c, float alpha);
// Draws the batch with the distance-field states around it and empties it.
void ui_flush(RenderBatch& batch);

// The style sheets of the kit in common_style, spells_style and
// tooltip_style (made again after every load of the module).
void setup_hud_styles();

// The overlay stack: screens shown over the menus (options, controls,
// cheats). The top one takes the input.
void ui_push_screen(UiScreen* s);
UiScreen* ui_top_screen();
bool ui_overlay_open();
// Input and fades of the stack's screens, once per step; closed screens are
// queued for destruction when their fade ends.
void ui_update_overlays(float dt);
void ui_draw_overlays(float t);
// Takes every screen off the stack at once (leaving the menus).
void ui_close_overlays();

// The interface's own batch for one frame's 2-D drawing.
RenderBatch& ui_batch();

// The screens of this kit, opened over whatever shows now.
void open_options_screen();
void open_controls_screen();

}  // namespace gameobj
