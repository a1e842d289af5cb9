// The module's interface toolkit, shared by every screen: styled elements
// (panels, labels, buttons, check boxes, radio buttons, sliders) drawn with
// the distance-field font, the look of common_style with its transitions, a
// stack of screens (the front one takes the input, the ones below are drawn
// dimmed behind it), keyboard focus and a confirmation dialog.
//
// Layout: each screen arranges its elements in layout units, where the
// shorter side of a 16:9 box that fits the window is 1000 units high, so
// every screen scales with the window and keeps its proportions; the
// screen's arrange() gets the window's size in those units.
#pragma once
#include <functional>
#include "gui/gui.h"
#include "lib/strings.h"
#include "render/distFont.h"

class RenderBatch;

namespace gameobj {

// Property ids of the module's look (the ids the runtime leaves to it).
enum {
  UI_PROP_OPACITY = 1,       // float, per cent (empty: 100)
  UI_PROP_FILL = 4,          // colour of the element's box
  UI_PROP_RADIUS = 5,        // float, corner radius in layout units
  UI_PROP_BORDER = 11,       // colour of the box's outline (empty: none)
  UI_PROP_TEXT_SIZE = 12,    // float, text height in layout units (empty: 30)
  UI_PROP_TEXT_COLOR = 13,   // colour of the text
  UI_PROP_SHIFT = 15,        // float, layout units the box is moved right (hover nudge)
  UI_PROP_SHADOW = 19,       // colour of the drop shadow (empty: none)
  UI_PROP_FOCUS = 27,        // bool, the element has the keyboard focus
};

// What an element is; decides how it is drawn and whether it takes focus.
enum UiKind {
  UI_BOX,       // a plain container (draws its fill when the style gives one)
  UI_PANEL,     // a framed panel
  UI_LABEL,     // text
  UI_TITLE,     // a heading with shadow
  UI_BUTTON,    // a push button
  UI_CHECKBOX,  // a button with a tick
  UI_RADIO,     // one of a group
  UI_SLIDER,    // a horizontal slider (its knob is its first child)
  UI_KNOB,
  UI_CUSTOM,    // drawn by its screen
};

class UiScreen;

class UiElement : public GuiElement {
 public:
  UiKind kind = UI_BOX;
  String text;
  String id;                       // a name tests and tools find the element by
  int align = DIST_ALIGN_HCENTER;  // text alignment flags of renderText
  const char* icon = nullptr;      // an icon of ui_icons drawn left of the text
  int action = 0;                  // what the screen does when it is clicked
  int value = 0;                   // the action's argument (a slot, a mode, a world)
  bool focusable = false;          // keyboard navigation stops here
  bool disabledLook = false;       // drawn greyed (and not enabled)
  bool isEnabled() const override { return enabled && !disabledLook; }
};

// Creates an element of the kind and style class, attaches the hit-test box
// and the kind's behaviour (button, checkbox, radio button, h_slider) and
// appends it to parent (when given).
UiElement* ui_add(BaseGuiElement* parent, UiKind kind, const char* style_class, const char* text = "");
// Sets an element's box in layout units relative to its parent's corner.
inline void ui_place(BaseGuiElement* el, float x, float y, float w, float h) {
  auto* g = static_cast<GuiElement*>(el);
  g->box[0] = x, g->box[1] = y, g->box[2] = w, g->box[3] = h;
}

// A screen of the module. Subclasses build their elements in the
// constructor (under root), position them in arrange() and react in onAction.
class UiScreen : public BaseGuiScreen {
 public:
  float age = 0;        // seconds since the screen was opened (fade-in)
  int focus = -1;       // index into the focusable elements, -1 none
  bool modal = false;   // drawn over the screen below it without hiding it
  UiScreen();
  ~UiScreen() override;
  // Places the elements for a window of width x height layout units.
  virtual void arrange(float width, float height) {}
  // Called when a button of the screen is clicked or activated by keyboard.
  virtual void onAction(UiElement* el) {}
  // Escape or the right mouse button over nothing: usually "back".
  virtual void onBack();
  // Keys the screen handles itself before the focus keys; true when handled.
  virtual bool onKey(const InputEvent& ev) { return false; }
  // Every step while the screen is in front (after its input).
  virtual void update(float dt) {}
  // Called when the screen comes to the front (opened or uncovered).
  virtual void onShow() {}
  // Draws the screen; the default draws the element tree.
  virtual void draw(RenderBatch& batch, float alpha);
  // Draws one element of kind UI_CUSTOM (the default draws nothing).
  virtual void drawCustom(RenderBatch& batch, UiElement* el, float alpha) {}

  // Lays the screen out for the current window (layout units as above).
  void setGeometry() override;
  // The focusable, visible elements in tree order.
  void collectFocusable(DynArray<UiElement*>& out);
  UiElement* focused();
  void setFocus(UiElement* el);
  void moveFocus(int step);
  // Runs an element's action as a click would (through onAction).
  void activate(UiElement* el);
  void processInput() override;
  float unitScale() const { return layoutScale; }

 protected:
  float layoutScale = 1;  // pixels per layout unit of the last setGeometry
};

// The screen stack. ui_open puts a screen in front (cur_game_screen) and
// lays it out; ui_close_front removes the front screen (queued for
// destruction unless it is one of the exported instances, which are kept);
// ui_close_all empties the stack.
void ui_open(BaseGuiScreen* screen);
void ui_close_front();
void ui_close_all();
BaseGuiScreen* ui_front();
bool ui_is_open(BaseGuiScreen* screen);
// One step of the front screen: its input, its update, the clock of the
// transitions. Every screen's layout follows the window size.
void ui_update(float dt);
// Draws the stack into gui_batch and renders it (t: seconds since the step).
void ui_draw(float t);

// The exported instance of a screen kind, made through its factory when
// missing; null when the kind has no factory (a screen not built yet).
BaseGuiScreen* ui_screen(BaseGuiScreen*& instance, BaseGuiScreen* (*factory)());
#define UI_SCREEN(kind) ::gameobj::ui_screen(::kind, ::kind##_Class::createScreen)

// A question with two answers over the screen in front; on_yes runs when
// the first answer is chosen (the dialog is closed first).
void ui_confirm(const char* question, const char* yes, const char* no, std::function<void()> on_yes);
// A message with one button.
void ui_message(const char* text);

// Makes common_style (buttons, panels, titles, radios, sliders and their
// hover, pressed, checked, focused and disabled looks, with transitions).
void init_ui_style();

// Text drawn with default_font in a rectangle of screen pixels.
void ui_text(RenderBatch& batch, const float r[4], const char* text, int align, float px, D3dColor color,
             bool shadow);
// A colour with its alpha scaled by a (0 ... 1).
D3dColor ui_fade(D3dColor c, float a);
D3dColor ui_color(__m128 rgba, float a);

// For tests and tools that drive the menus with real input: the screen
// rectangle and text of the first visible element of the screen in front
// whose id or text is `key`. False when there is none.
bool ui_find_element(const char* key, float rect[4], char* text, int text_size);

// The transitions' clock (seconds of menu steps, plus the frame's time
// since the step while drawing).
extern double ui_clock;

}  // namespace gameobj
