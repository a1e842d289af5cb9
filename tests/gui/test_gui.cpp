// The GUI runtime: registry, routing, hit testing, properties, styles,
// destruction queues, the universe viewer, and a screen of every standard
// behaviour driven by real SDL events through the input layer.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "base/config.h"
#include "gui/gui.h"
#include "input/input.h"
#include "render/d3d_render.h"
#include "tests/gui/test_screen.h"

namespace {

// A behaviour answering a fixed result and writing which element it saw.
class Recorder : public NewGuiEventHandler {
 public:
  int result;
  std::vector<std::string>* seen;
  Recorder(int mask, int r, std::vector<std::string>* s) : NewGuiEventHandler(mask), result(r), seen(s) {}
  int handleEvent(NewGuiEvent* ev, BaseGuiElement* el, int phase) override {
    seen->push_back(el->styleClass);
    return result;
  }
};

GuiElement* element(BaseGuiElement* parent, const char* name, float x0, float y0, float x1, float y1) {
  auto* e = new GuiElement;
  e->styleClass = name;
  e->rect[0] = x0, e->rect[1] = y0, e->rect[2] = x1, e->rect[3] = y1;
  if (parent) parent->addChild(e);
  return e;
}

TEST(GuiRegistry, FirstRegistrationOfANameStands) {
  register_std_behaviors();
  NewGuiEventHandler* first = get_behavior("button");
  ASSERT_EQ(first, button_behavior);
  std::vector<std::string> seen;
  Recorder other(GUI_EV_MOUSE_DOWN, 1, &seen);
  register_behavior(&other, "button");
  EXPECT_EQ(get_behavior("button"), first);
  EXPECT_EQ(get_behavior("Button"), nullptr);  // names are case-sensitive
  EXPECT_EQ(get_behavior("solid_box"), gui_hittest_box_handler);
  EXPECT_EQ(get_behavior(nullptr), nullptr);
}

TEST(GuiHitTest, LeftAndTopEdgesAreOutsideRightAndBottomInside) {
  GuiElement* root = element(nullptr, "root", 0, 0, 200, 200);
  GuiElement* box = element(root, "box", 10, 20, 110, 70);
  attach_behavior(root, gui_hittest_box_handler);
  attach_behavior(box, gui_hittest_box_handler);
  struct Case {
    float x, y;
    BaseGuiElement* hit;
  } cases[] = {
      {10, 40, root},  {110, 40, box}, {60, 20, root}, {60, 70, box},    {10.01f, 20.01f, box},
      {111, 40, root}, {60, 71, root}, {0, 0, nullptr}, {200, 200, root}, {201, 50, nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(hit_test(root, c.x, c.y), c.hit) << c.x << ", " << c.y;
  delete root;
}

TEST(GuiHitTest, DeepestFirstListedVisibleChildWins) {
  GuiElement* root = element(nullptr, "root", 0, 0, 100, 100);
  GuiElement* a = element(root, "a", 0, 0, 50, 50);
  GuiElement* a1 = element(a, "a1", 10, 10, 40, 40);
  GuiElement* b = element(root, "b", 0, 0, 50, 50);  // overlaps a, listed later
  GuiElement* hidden = element(a1, "hidden", 10, 10, 40, 40);
  hidden->hidden = true;
  for (GuiElement* e : {root, a, a1, b, hidden}) attach_behavior(e, gui_hittest_box_handler);
  EXPECT_EQ(hit_test(root, 20, 20), a1);
  EXPECT_EQ(hit_test(root, 5, 5), a);
  EXPECT_EQ(hit_test(root, 70, 70), root);
  delete root;
}

// root > mid > leaf, each with a recorder of the given result.
struct Chain {
  std::vector<std::string> seen;
  Recorder rRoot, rMid, rLeaf;
  GuiElement *root, *mid, *leaf, *sibling;
  Chain(int root_result, int mid_result, int leaf_result)
      : rRoot(GUI_EV_KEY, root_result, &seen), rMid(GUI_EV_KEY, mid_result, &seen),
        rLeaf(GUI_EV_KEY, leaf_result, &seen) {
    root = element(nullptr, "root", 0, 0, 1, 1);
    mid = element(root, "mid", 0, 0, 1, 1);
    leaf = element(mid, "leaf", 0, 0, 1, 1);
    sibling = element(root, "sibling", 0, 0, 1, 1);
    attach_behavior(root, &rRoot);
    attach_behavior(mid, &rMid);
    attach_behavior(leaf, &rLeaf);
    attach_behavior(sibling, &rLeaf);
  }
  ~Chain() { delete root; }
  std::string route() {
    std::string s;
    for (auto& x : seen) s += (s.empty() ? "" : " ") + x;
    return s;
  }
};

TEST(GuiSendEvent, Phases) {
  struct Case {
    int rRoot, rMid, rLeaf, phase;
    const char* from;
    int result;
    const char* route;
  } cases[] = {
      {0, 0, 0, GUI_PHASE_DOWN, "leaf", 0, "root mid leaf"},
      {0, 1, 0, GUI_PHASE_DOWN, "leaf", 1, "root mid"},
      {0, 0, 0, GUI_PHASE_BUBBLE, "leaf", 0, "leaf mid root"},
      {0, 1, 0, GUI_PHASE_BUBBLE, "leaf", 1, "leaf mid"},  // a key bubbles up to its handler
      {0, 0, 0, GUI_PHASE_DIRECT, "mid", 0, "mid"},
      {0, 0, 0, GUI_PHASE_DESCEND, "root", 0, "root mid leaf sibling"},
      {0, 2, 0, GUI_PHASE_DESCEND, "root", 0, "root mid sibling"},  // 2 skips the subtree
      {0, 0, 1, GUI_PHASE_DESCEND, "root", 1, "root mid leaf"},
      {2, 0, 0, GUI_PHASE_DESCEND, "root", 0, "root"},
  };
  for (const Case& c : cases) {
    Chain ch(c.rRoot, c.rMid, c.rLeaf);
    BaseGuiElement* from = !strcmp(c.from, "leaf") ? ch.leaf : !strcmp(c.from, "mid") ? (BaseGuiElement*)ch.mid : ch.root;
    NewGuiInputEvent ev(GUI_EV_KEY, InputEvent{IE_KEY_DOWN, 'A', 0, 'a', 0, 0, 0});
    EXPECT_EQ(send_event(&ev, from, c.phase), c.result) << c.route;
    EXPECT_EQ(ch.route(), c.route);
  }
  Chain ch(0, 0, 0);
  NewGuiInputEvent ev(GUI_EV_KEY, InputEvent{IE_KEY_DOWN, 'A', 0, 'a', 0, 0, 0});
  EXPECT_EQ(send_event(&ev, ch.leaf, GUI_PHASE_BUBBLE, ch.mid), 0);
  EXPECT_EQ(ch.route(), "leaf mid");  // ends after the stop element
  EXPECT_EQ(send_event(&ev, nullptr, GUI_PHASE_DIRECT), 0);
  // An element whose mask lacks the type is not asked.
  NewGuiInputEvent wheel(GUI_EV_WHEEL, InputEvent{IE_MOUSE_WHEEL, 0, 0, 0, 1, 0, 0});
  ch.seen.clear();
  EXPECT_EQ(send_event(&wheel, ch.leaf, GUI_PHASE_BUBBLE), 0);
  EXPECT_TRUE(ch.seen.empty());
}

TEST(GuiProperties, StatesAndResolvedDefaults) {
  GuiElement* parent = element(nullptr, "p", 0, 0, 1, 1);
  GuiElement* e = element(parent, "e", 0, 0, 1, 1);
  e->restyleNeeded = parent->restyleNeeded = false;
  e->setBool(GUI_PROP_HOVER, false);  // a new own object marks, even with the default value
  EXPECT_TRUE(e->restyleNeeded && parent->restyleNeeded);
  e->restyleNeeded = parent->restyleNeeded = false;
  e->setBool(GUI_PROP_HOVER, false);
  EXPECT_FALSE(e->restyleNeeded || parent->restyleNeeded);  // unchanged: nothing happens
  e->setBool(GUI_PROP_HOVER, true, true);
  EXPECT_TRUE(e->getBool(GUI_PROP_HOVER));
  EXPECT_FALSE(e->restyleNeeded);  // asked to skip
  EXPECT_EQ(e->getDouble(GUI_PROP_SLIDER_MAX, 1), 1);
  // A slot set first as a bool and then as a double holds the double.
  e->setBool(GUI_PROP_SLIDER_VALUE, true);
  e->setDouble(GUI_PROP_SLIDER_VALUE, 2.5);
  EXPECT_EQ(e->getDouble(GUI_PROP_SLIDER_VALUE, 0), 2.5);
  EXPECT_FALSE(e->getBool(GUI_PROP_SLIDER_VALUE));

  struct Case {
    int id;
    float v[4];
  } cases[] = {
      {1, {100, 100, 100, 100}}, {4, {0, 0, 0, 0x44 / 255.0f}}, {12, {30, 30, 30, 30}}, {13, {1, 1, 1, 1}},
      {21, {10, 10, 10, 10}},    {20, {0, 0, 0, 0}},             {2, {0, 0, 0, 0}},     {33, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    alignas(16) float got[4];
    _mm_store_ps(got, e->resolved(c.id));
    for (int i = 0; i < 4; i++) EXPECT_FLOAT_EQ(got[i], c.v[i]) << "id " << c.id;
  }
  GuiColorProperty col(4, D3dColor(0x80FF0000));
  e->props[4] = &col;
  alignas(16) float got[4];
  _mm_store_ps(got, e->resolved(4));
  EXPECT_FLOAT_EQ(got[0], 1);
  EXPECT_FLOAT_EQ(got[3], 128 / 255.0f);
  e->props[4] = nullptr;
  delete parent;
}

TEST(GuiStyle, SheetsAttachBehavioursSetPropertiesAndAnimate) {
  register_std_behaviors();
  GuiStyle style;
  GuiClassSelector low("btn", 1), high("btn", 5), other("other", 9);
  // Entries are linked lists; later sheets of higher priority win.
  GuiFloatProperty lowWidth(1, 50), highWidth(1, 70), ownable(12, 5);
  GuiBehaviorListEntry behaviours("button\0no_such_behaviour\0");
  GuiLinearTransition fade(1.0f);
  char ids[] = {2, 0};  // property 1
  GuiTransitionEntry transition(ids, &fade);
  highWidth.next = &behaviours;
  behaviours.next = &transition;
  lowWidth.next = &ownable;
  style.addSheet(&high, &highWidth);
  style.addSheet(&low, &lowWidth);
  GuiFloatProperty otherWidth(1, 999);
  style.addSheet(&other, &otherWidth);

  GuiElement* e = element(nullptr, "btn", 0, 0, 10, 10);
  e->setDouble(12, 42);  // the element owns slot 12: sheets leave it alone
  style.restyle(e, false);
  EXPECT_EQ(e->props[1], &highWidth);
  EXPECT_EQ(e->props[12]->id, 12);
  EXPECT_NE(e->props[12], &ownable);
  ASSERT_EQ(e->behaviors.count(), 1);
  EXPECT_EQ(e->behaviors[0], button_behavior);
  EXPECT_EQ(e->eventMask, button_behavior->mask);
  // The first restyle animates property 1 from its default (100) towards 70.
  ASSERT_NE(e->animators[1], nullptr);
  EXPECT_EQ(e->animators[12], nullptr);
  alignas(16) float v[4];
  _mm_store_ps(v, e->animators[1]->value(e->resolved(1), 0.5f));
  EXPECT_FLOAT_EQ(v[0], 85);
  _mm_store_ps(v, e->animators[1]->value(e->resolved(1), 0.6f));
  EXPECT_FLOAT_EQ(v[0], 70);
  // Nothing changed: a forced restyle keeps the animators and attaches nothing twice.
  GuiAnimator* kept = e->animators[1];
  style.restyle(e, true);
  EXPECT_EQ(e->animators[1], kept);
  EXPECT_EQ(e->behaviors.count(), 1);
  delete e;
}

TEST(GuiStyleDeathTest, TransitionIdOutOfRangeIsFatal) {
  GuiStyle style;
  GuiClassSelector sel("x", 0);
  GuiLinearTransition fade(1.0f);
  char ids[] = {35, 0};
  GuiTransitionEntry transition(ids, &fade);
  style.addSheet(&sel, &transition);
  GuiElement* e = element(nullptr, "x", 0, 0, 1, 1);
  EXPECT_EXIT(style.restyle(e, true), testing::ExitedWithCode(100), "NUM_GUI_PROPS");
  delete e;
}

int destroyed = 0;
struct CountedElement : GuiElement {
  ~CountedElement() override { destroyed++; }
};
struct CountedScreen : BaseGuiScreen {
  ~CountedScreen() override { destroyed += 100; }
};

TEST(GuiDestruction, QueuedTwiceDestroyedOnce) {
  destroyed = 0;
  auto* e = new CountedElement;
  auto* s = new CountedScreen;
  s->root = new CountedElement;
  queue_destruction(e);
  queue_destruction(e);
  queue_destruction((BaseGuiElement*)nullptr);
  queue_destruction(s);
  queue_destruction(s);
  destroy_queued_gui_elements();
  EXPECT_EQ(destroyed, 102);  // the screen, its root and the element, each once
  destroy_queued_gui_elements();
  EXPECT_EQ(destroyed, 102);
}

TEST(GuiDestruction, ModuleReleaseClosesScreensAndEmptiesStyles) {
  destroyed = 0;
  main_menu_screen = new CountedScreen;
  main_menu_screen_Class::createScreen = [] { return (BaseGuiScreen*)new CountedScreen; };
  cur_game_screen = main_menu_screen;
  GuiClassSelector sel("x", 0);
  GuiFloatProperty p(1, 1);
  common_style.addSheet(&sel, &p);
  release_gui_module_objects();
  EXPECT_EQ(destroyed, 100);
  EXPECT_EQ(main_menu_screen, nullptr);
  EXPECT_EQ(main_menu_screen_Class::createScreen, nullptr);
  EXPECT_EQ(cur_game_screen, nullptr);
  EXPECT_TRUE(common_style.sheets.empty());
}

TEST(GuiUniverseViewer, ZoomStaysWithinItsLimits) {
  auto* v = new GuiUniverseViewer;
  v->rect[0] = 0, v->rect[1] = 0, v->rect[2] = 400, v->rect[3] = 400;
  v->minX = v->minY = -500, v->maxX = v->maxY = 500;
  v->scale = 400;
  attach_behavior(v, uni_viewer_behavior);
  InputEvent wheel = {IE_MOUSE_WHEEL, 0, 0, 0, 4, 200, 200};  // 4 notches in: factor 0.2
  NewGuiInputEvent ev(GUI_EV_WHEEL, wheel);
  EXPECT_EQ(send_event(&ev, v, GUI_PHASE_DIRECT), GUI_HANDLED);
  EXPECT_FLOAT_EQ(v->scale, 160);  // 400 x 0.2 = 80, held at the floor
  send_event(&ev, v, GUI_PHASE_DIRECT);
  EXPECT_FLOAT_EQ(v->scale, 160);
  ev.input.wheel = -100;  // far out: limited to twice the bounds' size
  send_event(&ev, v, GUI_PHASE_DIRECT);
  EXPECT_FLOAT_EQ(v->scale, 2000);
  // Zooming about a point off centre keeps that point under the mouse.
  v->scale = 1000, v->cx = 0, v->cy = 0;
  v->zoomAbout(0.5f, 300, 200);  // 100 px right of centre = 250 view units at scale 1000
  EXPECT_FLOAT_EQ(v->scale, 500);
  EXPECT_FLOAT_EQ(v->cx + 100 * v->scale / 400, 250);
  EXPECT_FLOAT_EQ(v->cx, 125);
  // A left drag pans: the centre moves back by the motion over the view
  // scale (400 px show 500 units), and stays within the bounds.
  v->cx = 0, v->cy = 0;
  InputEvent down = {IE_MOUSE_DOWN, VK_LBUTTON, IEF_LBUTTON, 0, 0, 100, 100};
  InputEvent move = {IE_MOUSE_MOVE, 0, IEF_LBUTTON, 0, 0, 140, 60};
  NewGuiInputEvent d(GUI_EV_MOUSE_DOWN, down), m(GUI_EV_MOUSE_MOVE, move);
  send_event(&d, v, GUI_PHASE_DIRECT);
  send_event(&m, v, GUI_PHASE_DIRECT);
  EXPECT_FLOAT_EQ(v->cx, -50);
  EXPECT_FLOAT_EQ(v->cy, 50);
  m.input.x = 2000;
  send_event(&m, v, GUI_PHASE_DIRECT);
  EXPECT_FLOAT_EQ(v->cx, -500);
  v->enabled = false;
  EXPECT_EQ(send_event(&ev, v, GUI_PHASE_DIRECT), GUI_NOT_HANDLED);
  delete v;
}

TEST(GuiSlider, MinimumEqualToMaximumPlacesTheKnobWithoutDividingByZero) {
  register_std_behaviors();
  GuiElement* track = element(nullptr, "track", 100, 0, 300, 20);
  GuiElement* knob = element(track, "knob", 100, 0, 120, 20);
  knob->isKnob = true;
  knob->setVec(GUI_PROP_MARGINS, _mm_setr_ps(0, 0, 180, 0));
  attach_behavior(track, get_behavior("h_slider"));
  track->setDouble(GUI_PROP_SLIDER_MIN, 5);
  track->setDouble(GUI_PROP_SLIDER_MAX, 5);
  track->setDouble(GUI_PROP_SLIDER_VALUE, 5.5);
  NewGuiInputEvent ev(GUI_EV_LAYOUT, InputEvent{1, 0, 0, 0, 0, 0, 0});
  send_event(&ev, track, GUI_PHASE_DIRECT);
  // t = (5.5 - 5) / 1 = 0.5: the knob sits halfway along the free 180 px.
  EXPECT_FLOAT_EQ(knob->rect[0], 190);
  EXPECT_FLOAT_EQ(knob->rect[2], 210);
  delete track;
}

// ---------------------------------------------------------------- the test screen

SDL_Event motion(int x, int y) {
  SDL_Event e = {};
  e.type = SDL_MOUSEMOTION;
  e.motion.x = x, e.motion.y = y;
  return e;
}
SDL_Event button(bool down, int x, int y, Uint8 b = SDL_BUTTON_LEFT) {
  SDL_Event e = {};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.button = b;
  e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.button.x = x, e.button.y = y;
  return e;
}
SDL_Event key(bool down, SDL_Scancode sc, SDL_Keycode sym) {
  SDL_Event e = {};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.scancode = sc;
  e.key.keysym.sym = sym;
  return e;
}

class GuiScreenTest : public testing::Test {
 protected:
  TestScreen* screen = nullptr;
  std::vector<std::string> tooltips;
  static std::vector<std::string>* tooltip_log;

  void SetUp() override {
    d3d_wd = 640;
    d3d_ht = 360;
    init_input(nullptr);
    clear_input_step_state();
    screen = new TestScreen;
    screen->layoutAt(640, 360);
    tooltip_log = &tooltips;
    gui_module_calls.show_tooltip = [](const char* text, const float*) { tooltip_log->push_back(text); };
    gui_module_calls.hide_tooltip = [] { tooltip_log->push_back("(hidden)"); };
  }
  void TearDown() override {
    gui_module_calls = GuiModuleCalls();
    delete screen;
    clear_input_step_state();
    reset_app_config();  // the key box's rebinding stays in this test
  }
  // Sends the SDL events and runs one step of the screen's input loop.
  void step(std::initializer_list<SDL_Event> events) {
    for (const SDL_Event& e : events) input_on_sdl_event(e);
    screen->processInput();
    clear_input_step_state();
  }
  std::string log() {
    std::string s;
    for (auto& x : screen->log) s += (s.empty() ? "" : "; ") + x;
    screen->log.clear();
    return s;
  }
};
std::vector<std::string>* GuiScreenTest::tooltip_log = nullptr;

TEST_F(GuiScreenTest, ButtonClicksOnlyWhenReleasedOverIt) {
  // The button lies at (20, 20)-(140, 50).
  step({motion(50, 30), button(true, 50, 30), button(false, 50, 30)});
  EXPECT_EQ(log(), "press button 0; release button 0; click button 1");
  // Press, drag off, release: no click.
  step({motion(50, 30), button(true, 50, 30), motion(300, 300), button(false, 300, 300)});
  EXPECT_EQ(log(), "press button 0; release button 0");
  EXPECT_FALSE(screen->button->getBool(GUI_PROP_PRESSED));
  // Press, drag off and back before releasing: one click.
  step({motion(50, 30), button(true, 50, 30), motion(300, 300), motion(60, 35), button(false, 60, 35)});
  EXPECT_EQ(log(), "press button 0; release button 0; press button 0; release button 0; click button 1");
  EXPECT_TRUE(screen->button->getBool(GUI_PROP_HOVER));
  EXPECT_EQ(screen->captured, nullptr);
}

TEST_F(GuiScreenTest, CheckboxAndRadioGroup) {
  step({motion(40, 70), button(true, 40, 70), button(false, 40, 70)});
  EXPECT_EQ(log(), "checked checkbox 1; value checkbox 1");
  EXPECT_TRUE(screen->checkbox->getBool(GUI_PROP_CHECKED));
  // Radio A at (20, 100), B at (90, 100); the plain checkbox of the group stays checked.
  step({motion(30, 110), button(true, 30, 110), button(false, 30, 110)});
  EXPECT_EQ(log(), "checked radio 0; checked radio 0; checked radio 1");
  step({motion(100, 110), button(true, 100, 110), button(false, 100, 110)});
  EXPECT_EQ(log(), "checked radio 0; checked radio 0; checked radio 1");
  EXPECT_FALSE(screen->radios[0]->getBool(GUI_PROP_CHECKED));
  EXPECT_TRUE(screen->radios[1]->getBool(GUI_PROP_CHECKED));
  EXPECT_FALSE(screen->radios[2]->getBool(GUI_PROP_CHECKED));
  EXPECT_TRUE(screen->groupCheckbox->getBool(GUI_PROP_CHECKED));
}

TEST_F(GuiScreenTest, SliderFollowsTheMouseWhileHeld) {
  // Track (20, 140)-(220, 160), knob 20 wide: t = (x - 10 - 20) / 180.
  EXPECT_FLOAT_EQ(screen->knob->rect[0], 20);
  step({motion(30, 150), button(true, 30, 150), motion(120, 150), motion(400, 150), button(false, 400, 150)});
  EXPECT_EQ(log(), "slider slider 1500; slider slider 2000");
  EXPECT_DOUBLE_EQ(screen->slider->getDouble(GUI_PROP_SLIDER_VALUE, 0), 20);
  EXPECT_FLOAT_EQ(screen->knob->rect[0], 200);
  EXPECT_FLOAT_EQ(screen->knob->rect[2], 220);
  EXPECT_FALSE(screen->slider->getBool(GUI_PROP_PRESSED));
}

TEST_F(GuiScreenTest, KeyBoxRebindsAButtonOnlyWhileTheMouseIsOverIt) {
  // The key box lies at (20, 170)-(140, 200). A key away from it is not taken.
  step({motion(400, 300), key(true, SDL_SCANCODE_K, SDLK_k), key(false, SDL_SCANCODE_K, SDLK_k)});
  EXPECT_EQ(log(), "");
  step({motion(60, 180), button(true, 60, 180), button(false, 60, 180)});
  EXPECT_EQ(log(), "key keybox 1");  // the click arms it
  EXPECT_TRUE(screen->keyboxWaiting);
  EXPECT_TRUE(screen->keybox->getBool(GUI_PROP_HOVER));
  step({key(true, SDL_SCANCODE_K, SDLK_k), key(false, SDL_SCANCODE_K, SDLK_k)});
  EXPECT_EQ(log(), "key keybox 75");
  EXPECT_EQ(get_button_key(B_map), 'K');
  char value[32] = {};
  ASSERT_TRUE(get_config_str("B_map", value, sizeof value));
  EXPECT_STREQ(value, "#75");
  step({motion(400, 300)});
  EXPECT_FALSE(screen->keybox->getBool(GUI_PROP_HOVER));
}

TEST_F(GuiScreenTest, TooltipShownOverItsAreaAndHiddenElsewhere) {
  // getMousePos follows the motion events.
  step({motion(200, 50)});
  step({motion(500, 300)});
  ASSERT_EQ(tooltips.size(), 2u);
  EXPECT_EQ(tooltips[0], "Casts a fireball");
  EXPECT_EQ(tooltips[1], "(hidden)");
}

TEST_F(GuiScreenTest, ResetStateLeavesTheHoveredElement) {
  step({motion(50, 30)});
  EXPECT_TRUE(screen->button->getBool(GUI_PROP_HOVER));
  screen->resetState();
  EXPECT_FALSE(screen->button->getBool(GUI_PROP_HOVER));
  EXPECT_EQ(screen->hovered, nullptr);
}

TEST(GuiScreen, SetGeometryLaysTheRootOverTheScreen) {
  d3d_wd = 800, d3d_ht = 500;
  BaseGuiScreen s;
  s.root = new GuiElement;
  auto* child = new GuiElement;
  child->box[0] = 10, child->box[1] = 20, child->box[2] = 100, child->box[3] = 50;
  s.root->addChild(child);
  s.setGeometry();
  EXPECT_FLOAT_EQ(s.root->rect[2], 800);
  EXPECT_FLOAT_EQ(s.root->rect[3], 500);
  EXPECT_FLOAT_EQ(s.root->uiScale, 0.5f);
  EXPECT_FLOAT_EQ(child->rect[0], 5);  // layout units times the UI scale
  EXPECT_FLOAT_EQ(child->rect[3], 35);
}

TEST(GuiScreenDeathTest, UnknownInputKindIsFatal) {
  BaseGuiScreen s;
  InputEvent ie = {9, 0, 0, 0, 0, 0, 0};
  EXPECT_EXIT(s.processInputEvent(ie, nullptr), testing::ExitedWithCode(100), "unknown input event type");
}

}  // namespace
