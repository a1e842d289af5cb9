// The GUI runtime under every menu and panel: events and their routing
// through element trees, hit testing, named behaviours that give elements
// their interactive meaning, style sheets with animated transitions, deferred
// destruction and the per-screen input loop with hover tracking and tooltips.
// The screens themselves are built by the game-object module on top of this.
#pragma once
#include <xmmintrin.h>
#include "input/input.h"
#include "lib/color.h"
#include "lib/dynArray.h"

constexpr int NUM_GUI_PROPS = 34;

// Event type bits; elements and behaviours carry masks of the types they take.
enum GuiEventType {
  GUI_EV_LAYOUT = 1,
  GUI_EV_HITTEST = 2,
  GUI_EV_KEY = 4,
  GUI_EV_ENTER = 16,
  GUI_EV_LEAVE = 32,
  GUI_EV_MOUSE_UP = 64,
  GUI_EV_MOUSE_DOWN = 128,
  GUI_EV_MOUSE_MOVE = 256,
  GUI_EV_WHEEL = 512,
  GUI_EV_RESET = 1024,
  GUI_EV_TOOLTIP = 2048,
};
// Handler results.
enum { GUI_NOT_HANDLED = 0, GUI_HANDLED = 1, GUI_STOP = 2 };
// Routes of send_event.
enum { GUI_PHASE_DOWN = 0, GUI_PHASE_BUBBLE = 1, GUI_PHASE_DIRECT = 2, GUI_PHASE_DESCEND = 3 };

// Property ids the runtime's behaviours use.
enum {
  GUI_PROP_MARGINS = 20,  // four floats: left, top, right, bottom (the slider knob's placement)
  GUI_PROP_PRESSED = 24,
  GUI_PROP_CHECKED = 25,
  GUI_PROP_HOVER = 26,
  GUI_PROP_SLIDER_VALUE = 29,
  GUI_PROP_SLIDER_MIN = 30,
  GUI_PROP_SLIDER_MAX = 31,
  GUI_PROP_TOOLTIP = 33,
};

class BaseGuiElement;

struct NewGuiEvent {
  int type;
  explicit NewGuiEvent(int t) : type(t) {}
  virtual ~NewGuiEvent() = default;
};
struct NewGuiHittestEvent : NewGuiEvent {
  float x, y;
  BaseGuiElement* result = nullptr;
  NewGuiHittestEvent(float px, float py) : NewGuiEvent(GUI_EV_HITTEST), x(px), y(py) {}
};
struct NewGuiInputEvent : NewGuiEvent {
  InputEvent input;
  NewGuiInputEvent(int t, const InputEvent& e) : NewGuiEvent(t), input(e) {}
};
struct NewGuiTooltipEvent : NewGuiEvent {
  float x, y;
  NewGuiTooltipEvent(float px, float py) : NewGuiEvent(GUI_EV_TOOLTIP), x(px), y(py) {}
};

// A behaviour: one shared instance per kind, attached to any number of elements.
class NewGuiEventHandler {
 public:
  int mask;
  explicit NewGuiEventHandler(int m) : mask(m) {}
  virtual ~NewGuiEventHandler() = default;
  virtual int handleEvent(NewGuiEvent* ev, BaseGuiElement* el, int phase) = 0;
  // Called when a style sheet attaches the behaviour: sets the element's states.
  virtual void attach(BaseGuiElement* el) {}
  // The counterpart, called by element owners; the runtime never calls it.
  virtual void detach(BaseGuiElement* el) {}
};

// ---- properties

struct BaseGuiProperty {
  BaseGuiProperty* next = nullptr;  // the next entry of its property list
  int id;                           // 0 ... 33; -1 behaviour list, -2 transition
  explicit BaseGuiProperty(int i) : id(i) {}
  virtual ~BaseGuiProperty() = default;
};
template <class T>
struct GuiProperty : BaseGuiProperty {
  T value;
  GuiProperty(int i, T v) : BaseGuiProperty(i), value(v) {}
};
// Four floats (the runtime's GuiProperty<__m128>).
struct GuiVecProperty : BaseGuiProperty {
  __m128 value;
  GuiVecProperty(int i, __m128 v) : BaseGuiProperty(i), value(v) {}
};
struct GuiFloatProperty : BaseGuiProperty {
  float value;
  GuiFloatProperty(int i, float v) : BaseGuiProperty(i), value(v) {}
};
struct GuiColorProperty : BaseGuiProperty {
  D3dColor value;
  GuiColorProperty(int i, D3dColor v) : BaseGuiProperty(i), value(v) {}
};
// Style-sheet entry: behaviour names, each zero-terminated, ended by an empty name.
struct GuiBehaviorListEntry : BaseGuiProperty {
  const char* names;
  explicit GuiBehaviorListEntry(const char* n) : BaseGuiProperty(-1), names(n) {}
};

// Runs one property's transition: started from the old value, asked each
// frame for the value to show on the way to the target.
class GuiAnimator {
 public:
  virtual ~GuiAnimator() = default;
  virtual void start(__m128 from) = 0;
  virtual __m128 value(__m128 target, float dt) = 0;
};
// A transition description (from a style sheet) makes animators.
class GuiTransition {
 public:
  virtual ~GuiTransition() = default;
  virtual GuiAnimator* createAnimator() = 0;
};
// A linear transition over a fixed time.
class GuiLinearTransition : public GuiTransition {
 public:
  float duration;
  explicit GuiLinearTransition(float seconds) : duration(seconds) {}
  GuiAnimator* createAnimator() override;
};
// Style-sheet entry: a transition for the properties whose ids + 1 are the
// bytes of `ids` (empty: all 34).
struct GuiTransitionEntry : BaseGuiProperty {
  const char* ids;
  GuiTransition* transition;
  GuiTransitionEntry(const char* i, GuiTransition* t) : BaseGuiProperty(-2), ids(i), transition(t) {}
};

// ---- elements

struct GuiListener {
  void (*fn)(void* user, BaseGuiElement* el, int value);  // value: key code, bool, or 0
  void* user;
};

class BaseGuiElement {
 public:
  BaseGuiElement* parent = nullptr;
  DynArray<BaseGuiElement*> children;  // owned; earlier children are tested first
  DynArray<NewGuiEventHandler*> behaviors;
  int eventMask = 0;
  BaseGuiProperty* props[NUM_GUI_PROPS] = {};
  uint64_t ownProps = 0;               // bit per slot: the element's own object
  BaseGuiProperty* ownList = nullptr;  // the element's own property objects
  GuiAnimator* animators[NUM_GUI_PROPS] = {};
  bool restyleNeeded = true;
  float rect[4] = {0, 0, 0, 0};  // left, top, right, bottom in screen pixels
  float uiScale = 1;
  bool hidden = false;
  bool enabled = true;
  bool isKnob = false;
  const char* styleClass = "";
  // Listener lists: press, release, click (element, key or button), value
  // (bool), checked (bool), slider value (element), key box keys (key code).
  DynArray<GuiListener> onPress, onRelease, onClick, onValue, onChecked, onSlider, onKey;

  BaseGuiElement() = default;
  BaseGuiElement(const BaseGuiElement&) = delete;
  BaseGuiElement& operator=(const BaseGuiElement&) = delete;
  virtual ~BaseGuiElement();
  virtual bool isHidden() const { return hidden; }
  virtual bool isEnabled() const { return enabled; }
  // Places the element in r (screen pixels) and lays out its children.
  virtual void layout(const float r[4], __m128 ref_x, __m128 ref_y, float ui_scale);

  // Takes ownership of the child and appends it.
  BaseGuiElement* addChild(BaseGuiElement* child);
  bool getBool(int id) const;
  double getDouble(int id, double absent) const;
  // Stores the value in the element's own property object (see setStateObj);
  // marks the element and its parent for restyling unless skip_restyle.
  void setBool(int id, bool v, bool skip_restyle = false);
  void setDouble(int id, double v, bool skip_restyle = false);
  void setVec(int id, __m128 v, bool skip_restyle = false);
  // A text property (the tooltip's); the text is kept by reference.
  void setText(int id, const char* text, bool skip_restyle = false);
  const char* getText(int id) const;
  // The resolved value of a visual property (defaults for an empty slot).
  __m128 resolved(int id) const;
  // The value to show now: a running animator's value, else the resolved one.
  __m128 animated(int id);
  bool hasBehavior(const NewGuiEventHandler* h) const;
};

// A plain element: placed at `box` (layout units, from the parent's top-left
// corner; a negative width fills the parent) or, when it has margins
// (property 20), inset from the parent's rectangle by them.
class GuiElement : public BaseGuiElement {
 public:
  float box[4] = {0, 0, -1, -1};  // x, y, width, height in layout units
  void layout(const float r[4], __m128 ref_x, __m128 ref_y, float ui_scale) override;
};

// Notifies each listener of the list.
void notify(DynArray<GuiListener>& list, BaseGuiElement* el, int value);

// ---- registry, routing, hit testing, destruction

void register_behavior(NewGuiEventHandler* h, const char* name);
NewGuiEventHandler* get_behavior(const char* name);
void register_std_behaviors();
// The "keybox" behaviour: captures the next key or mouse button while the
// mouse points at the element and hands it to the element's key listeners.
void register_keybox_behavior();
int send_event(NewGuiEvent* ev, BaseGuiElement* el, int phase, BaseGuiElement* stop = nullptr);
BaseGuiElement* hit_test(BaseGuiElement* root, float x, float y);
// Attaches a registered behaviour the element does not have yet (as a sheet would).
void attach_behavior(BaseGuiElement* el, NewGuiEventHandler* h);

class BaseGuiScreen;
void queue_destruction(BaseGuiElement* el);
void queue_destruction(BaseGuiScreen* screen);
void destroy_queued_gui_elements();

extern NewGuiEventHandler* button_behavior;
extern NewGuiEventHandler* gui_hittest_box_handler;
extern NewGuiEventHandler* uni_viewer_behavior;  // registered as "uni_viewer" by init_universe_ui

// ---- style sheets

class GuiSelector {
 public:
  virtual ~GuiSelector() = default;
  virtual bool matches(BaseGuiElement* el) = 0;
  virtual int priority() = 0;
};
// Matches elements of one style class.
class GuiClassSelector : public GuiSelector {
 public:
  const char* cls;
  int prio;
  GuiClassSelector(const char* c, int p) : cls(c), prio(p) {}
  bool matches(BaseGuiElement* el) override;
  int priority() override { return prio; }
};

class GuiStyle {
 public:
  struct Sheet {
    GuiSelector* selector;
    BaseGuiProperty* first;
    int priority;
  };
  DynArray<Sheet> sheets;
  void addSheet(GuiSelector* selector, BaseGuiProperty* first);
  void restyle(BaseGuiElement* el, bool force);
  // Forgets every sheet (the selectors and entries belong to whoever made them).
  void clear() { sheets.clear(); }
};
extern GuiStyle common_style, spells_style, tooltip_style;

// ---- screens

class BaseGuiScreen {
 public:
  BaseGuiElement* root = nullptr;  // owned
  BaseGuiElement* captured = nullptr;
  BaseGuiElement* hovered = nullptr;
  GuiStyle* style = nullptr;

  virtual ~BaseGuiScreen();
  virtual void processInput();
  virtual void processInputEvent(const InputEvent& ev, BaseGuiElement* el);
  // Routes one event: to the element that captured the mouse while a button
  // is held (it ends the capture otherwise), else to the element under the
  // pointer, sending leave and enter as the pointer moves between elements.
  // True when the hovered element changed.
  bool routeEvent(const InputEvent& ie);
  // Asks the elements under the pointer for a tooltip; hides it when none answers.
  void updateTooltip();
  virtual void resetState();
  virtual void setGeometry();
  virtual void restyle();
  virtual void onRestyled() {}
  // Asked when the module that made the screen goes away.
  virtual void close() { queue_destruction(this); }
};

// The module's screens: an instance pointer and a factory each.
#define QV_GUI_SCREENS(X)                                                                                   \
  X(cheat_menu_screen) X(credits_screen) X(enter_world_screen) X(game_controls_screen) X(game_menu_screen) \
  X(game_options_screen) X(game_slot_screen) X(main_menu_screen) X(new_game_note_screen)                  \
  X(spells_gui_screen) X(tooltip_screen) X(universe_screen)
#define QV_GUI_SCREEN_DECL(kind)                 \
  extern BaseGuiScreen* kind;                    \
  struct kind##_Class {                          \
    static BaseGuiScreen* (*createScreen)();     \
  };
QV_GUI_SCREENS(QV_GUI_SCREEN_DECL)
#undef QV_GUI_SCREEN_DECL
extern BaseGuiScreen* cur_game_screen;

// What the runtime calls in the module (filled when the module is bound).
struct GuiModuleCalls {
  void (*show_tooltip)(const char* text, const float rect[4]) = nullptr;
  void (*hide_tooltip)() = nullptr;
};
extern GuiModuleCalls gui_module_calls;

// Everything the runtime holds of the module, released before it unloads:
// live screens close, factories are cleared, the queues are flushed and the
// three style sets emptied.
void release_gui_module_objects();

// ---- universe viewer

class GuiUniverseViewer : public GuiElement {
 public:
  float cx = 0, cy = 0;  // view centre
  float scale = 1000;    // zoom scale
  float minX = -1000, minY = -1000, maxX = 1000, maxY = 1000;
  float anchorX = 0, anchorY = 0;
  bool zoomDrag = false;
  // Pixels per view unit: the element's height shows `scale` view units.
  virtual float viewScale() const { return (rect[3] - rect[1] > 0 ? rect[3] - rect[1] : 1.0f) / scale; }
  virtual void updateView() {}
  // Zoom by factor k about screen point (px, py).
  void zoomAbout(float k, float px, float py);
  void clampCentre();
};
// Registers "uni_viewer" and prepares the world icons' drawing.
void init_universe_ui();
