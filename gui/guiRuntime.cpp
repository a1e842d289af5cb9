// The GUI runtime: elements, properties, routing, hit testing, styles,
// destruction queues and screens.
#include <algorithm>
#include <cstring>
#include "gui/gui.h"
#include "lib/check.h"
#include "base/timing.h"
#include "render/d3d_render.h"

// Each style set stays empty until sheets are added; release_gui_module_objects empties all three
// again.
GuiStyle common_style, spells_style, tooltip_style;
BaseGuiScreen* cur_game_screen = nullptr;
GuiModuleCalls gui_module_calls;
// Every screen kind gets an instance pointer and a factory pointer, both null until the module
// fills them.
#define QV_GUI_SCREEN_DEF(kind)   \
  BaseGuiScreen* kind = nullptr; \
  BaseGuiScreen* (*kind##_Class::createScreen)() = nullptr;
QV_GUI_SCREENS(QV_GUI_SCREEN_DEF)
#undef QV_GUI_SCREEN_DEF

// ---------------------------------------------------------------- elements

BaseGuiElement::~BaseGuiElement() {
  // Children are owned, so deleting an element deletes its whole subtree.
  for (BaseGuiElement* c : children) delete c;
  // Only objects made by own_slot are on ownList; sheet objects that props[] may point at are not
  // freed here.
  for (BaseGuiProperty* p = ownList; p;) {
    BaseGuiProperty* n = p->next;
    delete p;
    p = n;
  }
  for (GuiAnimator*& a : animators) delete a;
}

// The parent link is what bubbling, DOWN routing and setBool's parent restyle mark follow.
BaseGuiElement* BaseGuiElement::addChild(BaseGuiElement* child) {
  child->parent = this;
  children.push_back(child);
  return child;
}

// The rectangle is stored before the children are laid out, because each child places itself
// inside this element's rect; ref_x and ref_y pass through unchanged.
void BaseGuiElement::layout(const float r[4], __m128 ref_x, __m128 ref_y, float ui_scale) {
  memcpy(rect, r, sizeof rect);
  uiScale = ui_scale;
  for (BaseGuiElement* c : children) c->layout(rect, ref_x, ref_y, ui_scale);
}

// Example at ui_scale 0.72 in parent {0,0,1280,720}: box {10,20,-1,50} gives out
// {7.2,14.4,1280,50.4}, since the negative width takes the parent's right edge and the height is
// 14.4+50*0.72.
void GuiElement::layout(const float r[4], __m128 ref_x, __m128 ref_y, float ui_scale) {
  float out[4];
  // A margins slot, whether own or from a sheet, replaces box entirely; margins {5,5,5,5} at 0.72
  // inset each edge by 3.6.
  if (props[GUI_PROP_MARGINS]) {
    alignas(16) float m[4];
    // _mm_store_ps needs a 16-byte aligned destination, hence the alignas.
    _mm_store_ps(m, resolved(GUI_PROP_MARGINS));
    out[0] = r[0] + m[0] * ui_scale, out[1] = r[1] + m[1] * ui_scale;
    out[2] = r[2] - m[2] * ui_scale, out[3] = r[3] - m[3] * ui_scale;
  } else {
    out[0] = r[0] + box[0] * ui_scale, out[1] = r[1] + box[1] * ui_scale;
    out[2] = box[2] < 0 ? r[2] : out[0] + box[2] * ui_scale;
    out[3] = box[3] < 0 ? r[3] : out[1] + box[3] * ui_scale;
  }
  BaseGuiElement::layout(out, ref_x, ref_y, ui_scale);
}

// The element's own property object of that id and type; a new one when the
// slot is empty, holds a sheet's object or an own object of another type
// (that one stays in the own list until the element goes).
template <class T>
static T* own_slot(BaseGuiElement* el, int id, T init) {
  // id must index props and fit the 64-bit ownProps mask.
  ASSERT(id >= 0 && id < NUM_GUI_PROPS);
  // Only an own object of exactly type T is reused; a sheet's object in the slot is never written
  // through.
  if (el->ownProps >> id & 1)
    if (T* mine = dynamic_cast<T*>(el->props[id])) return mine;
  // The new object is pushed onto ownList so the destructor frees it; any earlier own object of
  // another type stays on the list.
  T* p = new T(id, init.value);
  p->next = el->ownList;
  el->ownList = p;
  el->props[id] = p;
  el->ownProps |= 1ull << id;
  return p;
}

// Stores v in the element's own property object of that id (made when the
// slot is empty or holds a sheet's); an unchanged value changes nothing.
template <class P, class V>
static void set_state(BaseGuiElement* el, int id, V v, bool skip_restyle) {
  // had_own must be read before own_slot, which creates the object; a freshly made object is
  // therefore always stored and marked for restyle, even when v equals its initial value.
  bool had_own = (el->ownProps >> id & 1) && dynamic_cast<P*>(el->props[id]);
  P* p = own_slot<P>(el, id, P(id, v));
  // The comparison is bytewise, so for text it compares the pointer, not the characters.
  if (had_own && !memcmp(&p->value, &v, sizeof v)) return;
  p->value = v;
  if (skip_restyle) return;
  // Marking the parent makes the next restyle pass restyle it, and through its forced children
  // every sibling too.
  el->restyleNeeded = true;
  if (el->parent) el->parent->restyleNeeded = true;
}

void BaseGuiElement::setBool(int id, bool v, bool skip) { set_state<GuiProperty<bool>>(this, id, v, skip); }
void BaseGuiElement::setDouble(int id, double v, bool skip) { set_state<GuiProperty<double>>(this, id, v, skip); }
void BaseGuiElement::setVec(int id, __m128 v, bool skip) { set_state<GuiVecProperty>(this, id, v, skip); }

void BaseGuiElement::setText(int id, const char* t, bool skip) {
  set_state<GuiProperty<const char*>>(this, id, t, skip);
}

const char* BaseGuiElement::getText(int id) const {
  auto* p = dynamic_cast<const GuiProperty<const char*>*>(props[id]);
  return p ? p->value : nullptr;
}

// A missing slot or a non-bool object reads as false.
bool BaseGuiElement::getBool(int id) const {
  auto* p = dynamic_cast<const GuiProperty<bool>*>(props[id]);
  return p && p->value;
}

// A missing slot or an object of another type yields the caller's absent value.
double BaseGuiElement::getDouble(int id, double absent) const {
  auto* p = dynamic_cast<const GuiProperty<double>*>(props[id]);
  return p ? p->value : absent;
}

bool BaseGuiElement::hasBehavior(const NewGuiEventHandler* h) const {
  for (NewGuiEventHandler* b : behaviors)
    if (b == h) return true;
  return false;
}

// Kind and default of each visual property id: 'f' float, 'c' colour, 'v' four floats.
struct PropDefault {
  char kind;
  float value[4];
};
// Ids not listed, such as the pressed, checked and hover states, have kind 0: they resolve to zero
// and restyle never animates them.
static PropDefault prop_default(int id) {
  switch (id) {
    case 1: return {'f', {100, 100, 100, 100}};
    case 4: return {'c', {0, 0, 0, 0x44 / 255.0f}};
    case 5: case 7: case 8: case 9: case 10: case 15: case 16: case 17: case 18: case 22: case 23: case 32:
      return {'f', {0, 0, 0, 0}};
    case 6: case 20: return {'v', {0, 0, 0, 0}};
    case 11: case 19: return {'c', {0, 0, 0, 0}};
    case 12: return {'f', {30, 30, 30, 30}};
    case 13: return {'c', {1, 1, 1, 1}};
    case 21: return {'v', {10, 10, 10, 10}};
    default: return {0, {0, 0, 0, 0}};
  }
}

// Order: an id without a kind gives zero whatever p holds; an empty slot gives the default; a
// float or a double is copied to all four lanes; an unrecognised type falls back to the default.
static __m128 resolve_prop(const BaseGuiProperty* p, int id) {
  PropDefault d = prop_default(id);
  if (!d.kind) return _mm_setzero_ps();
  if (!p) return _mm_loadu_ps(d.value);
  if (auto* f = dynamic_cast<const GuiFloatProperty*>(p)) return _mm_set1_ps(f->value);
  if (auto* c = dynamic_cast<const GuiColorProperty*>(p)) return color_to_vec(c->value);
  if (auto* v = dynamic_cast<const GuiVecProperty*>(p)) return v->value;
  if (auto* dd = dynamic_cast<const GuiProperty<double>*>(p)) return _mm_set1_ps((float)dd->value);
  return _mm_loadu_ps(d.value);
}

__m128 BaseGuiElement::resolved(int id) const { return resolve_prop(props[id], id); }

// Every call advances a running animator by time_dt, so asking twice in a frame moves the
// transition twice as far.
__m128 BaseGuiElement::animated(int id) {
  __m128 v = resolved(id);
  return animators[id] ? animators[id]->value(v, time_dt) : v;
}

// Listeners appended during the loop are not called until the next notify.
void notify(DynArray<GuiListener>& list, BaseGuiElement* el, int value) {
  // A listener may add listeners; the count is read once.
  int n = list.count();
  for (int i = 0; i < n; i++) list[i].fn(list[i].user, el, value);
}

// ---------------------------------------------------------------- transitions

namespace {
// Example: duration 0.5 from 0 toward 10; two calls with dt 0.1 give t 0.2, k 0.4, value 4. Once t
// reaches duration the target is returned exactly, and a duration of 0 or less jumps at once.
class LinearAnimator : public GuiAnimator {
 public:
  float duration, t = 0;
  __m128 from = _mm_setzero_ps();
  explicit LinearAnimator(float d) : duration(d) {}
  void start(__m128 f) override {
    from = f;
    t = 0;
  }
  __m128 value(__m128 target, float dt) override {
    t += dt;
    float k = duration > 0 ? t / duration : 1;
    if (k >= 1) return target;
    return _mm_add_ps(from, _mm_mul_ps(_mm_sub_ps(target, from), _mm_set1_ps(k)));
  }
};
}  // namespace

GuiAnimator* GuiLinearTransition::createAnimator() { return new LinearAnimator(duration); }

// ---------------------------------------------------------------- registry

struct NamedBehavior {
  const char* name;  // kept by reference
  NewGuiEventHandler* handler;
};
static DynArray<NamedBehavior> behavior_registry;

// The name pointer is kept, so it must outlive the registry; a second registration of the same
// name is ignored even with a different handler.
void register_behavior(NewGuiEventHandler* h, const char* name) {
  if (get_behavior(name)) return;  // the first registration stands
  behavior_registry.push_back(NamedBehavior{name, h});
}

// Linear search by string comparison; a null name finds nothing.
NewGuiEventHandler* get_behavior(const char* name) {
  if (!name) return nullptr;
  for (const NamedBehavior& b : behavior_registry)
    if (!strcmp(b.name, name)) return b.handler;
  return nullptr;
}

// The duplicate check makes attach() run once per element; the mask is ORed in so dispatch's
// prefilter lets the handler's event types through.
void attach_behavior(BaseGuiElement* el, NewGuiEventHandler* h) {
  if (!h || el->hasBehavior(h)) return;
  el->behaviors.push_back(h);
  h->attach(el);
  el->eventMask |= h->mask;
}

// ---------------------------------------------------------------- routing

static int dispatch(NewGuiEvent* ev, BaseGuiElement* el, int phase) {
  // The element-wide mask rejects quickly; handlers run in attach order and the first nonzero
  // result ends the search.
  if (!(el->eventMask & ev->type)) return 0;
  for (int i = 0; i < el->behaviors.count(); i++) {
    NewGuiEventHandler* h = el->behaviors[i];
    if (!(h->mask & ev->type)) continue;
    int r = h->handleEvent(ev, el, phase);
    if (r) return r;
  }
  return 0;
}

// DOWN dispatches from the topmost ancestor (or stop) down to el; BUBBLE from el up to stop
// inclusive (or the root); DESCEND walks the subtree in preorder. In every route the first nonzero
// result ends it.
int send_event(NewGuiEvent* ev, BaseGuiElement* el, int phase, BaseGuiElement* stop) {
  if (!el) return 0;
  switch (phase) {
    case GUI_PHASE_DOWN: {
      // Recursion stops climbing at stop, so stop is the first element dispatched.
      if (el != stop && el->parent) {
        int r = send_event(ev, el->parent, GUI_PHASE_DOWN, stop);
        if (r) return r;
      }
      return dispatch(ev, el, GUI_PHASE_DOWN);
    }
    case GUI_PHASE_BUBBLE:
      for (BaseGuiElement* e = el; e; e = e->parent) {
        int r = dispatch(ev, e, GUI_PHASE_BUBBLE);
        if (r) return r;
        if (e == stop) break;
      }
      return 0;
    case GUI_PHASE_DIRECT:
      return dispatch(ev, el, GUI_PHASE_DIRECT);
    default: {
      int r = dispatch(ev, el, GUI_PHASE_DESCEND);
      // GUI_STOP skips this element's subtree but reports not handled, so the caller goes on with
      // the next sibling.
      if (r == GUI_STOP) return 0;
      if (r) return r;
      for (int i = 0; i < el->children.count(); i++) {
        r = send_event(ev, el->children[i], GUI_PHASE_DESCEND, stop);
        if (r) return r;
      }
      return 0;
    }
  }
}

// The root is asked alone first; any nonzero answer there skips its children. Otherwise children
// are tried in order and the first subtree that answers ends the search. The element comes from
// whatever a handler wrote into ev.result.
BaseGuiElement* hit_test(BaseGuiElement* root, float x, float y) {
  if (!root) return nullptr;
  NewGuiHittestEvent ev(x, y);
  if (!dispatch(&ev, root, GUI_PHASE_DESCEND))
    for (int i = 0; i < root->children.count(); i++)
      if (send_event(&ev, root->children[i], GUI_PHASE_DESCEND)) break;
  return ev.result;
}

// ---------------------------------------------------------------- destruction

static DynArray<BaseGuiScreen*> screen_queue;
static DynArray<BaseGuiElement*> element_queue;

// The lookup keeps one pointer from being queued, and deleted, twice.
void queue_destruction(BaseGuiElement* el) {
  if (el && element_queue.find(el) < 0) element_queue.push_back(el);
}
void queue_destruction(BaseGuiScreen* s) {
  if (s && screen_queue.find(s) < 0) screen_queue.push_back(s);
}

// Screens go before loose elements.
void destroy_queued_gui_elements() {
  // A destructor may queue more; each round takes what was queued before it.
  while (!screen_queue.empty()) {
    // The queue is moved out and replaced, so pushes made by destructors land in a fresh array
    // that the next round handles instead of the one being iterated.
    DynArray<BaseGuiScreen*> q = std::move(screen_queue);
    screen_queue = DynArray<BaseGuiScreen*>();
    for (BaseGuiScreen* s : q) delete s;
  }
  while (!element_queue.empty()) {
    DynArray<BaseGuiElement*> q = std::move(element_queue);
    element_queue = DynArray<BaseGuiElement*>();
    for (BaseGuiElement* e : q) delete e;
  }
}

// close() queues each live screen by default, so the flush below deletes it in this same call;
// factories are nulled so no module code is reached afterwards.
void release_gui_module_objects() {
#define QV_GUI_SCREEN_RELEASE(kind) \
  if (kind) kind->close();          \
  kind = nullptr;                   \
  kind##_Class::createScreen = nullptr;
  QV_GUI_SCREENS(QV_GUI_SCREEN_RELEASE)
#undef QV_GUI_SCREEN_RELEASE
  cur_game_screen = nullptr;
  destroy_queued_gui_elements();
  common_style.clear();
  spells_style.clear();
  tooltip_style.clear();
  // Resetting the callbacks is why updateTooltip checks hide_tooltip for null.
  gui_module_calls = GuiModuleCalls();
}

// ---------------------------------------------------------------- styles

bool GuiClassSelector::matches(BaseGuiElement* el) { return el->styleClass && !strcmp(el->styleClass, cls); }

void GuiStyle::addSheet(GuiSelector* selector, BaseGuiProperty* first) {
  // The priority is read once, when the sheet is added.
  sheets.push_back(Sheet{selector, first, selector->priority()});
}

// An unforced pass only walks down to the first marked elements; from each one the whole subtree
// is restyled with force.
void GuiStyle::restyle(BaseGuiElement* el, bool force) {
  if (!force && !el->restyleNeeded) {
    for (BaseGuiElement* c : el->children) restyle(c, false);
    return;
  }
  DynArray<const Sheet*> matched;
  for (const Sheet& s : sheets)
    if (s.selector->matches(el)) matched.push_back(&s);
  // Ascending stable order lets higher-priority sheets, and among equal priorities the later-added
  // one, overwrite earlier entries in table.
  std::stable_sort(matched.begin(), matched.end(),
                   [](const Sheet* a, const Sheet* b) { return a->priority < b->priority; });
  BaseGuiProperty* table[NUM_GUI_PROPS];
  GuiTransition* transitions[NUM_GUI_PROPS] = {};
  // Own properties are placed first and sheets never replace them.
  for (int i = 0; i < NUM_GUI_PROPS; i++) table[i] = (el->ownProps >> i & 1) ? el->props[i] : nullptr;
  for (const Sheet* s : matched)
    for (BaseGuiProperty* p = s->first; p; p = p->next) {
      if (p->id >= 0 && p->id < NUM_GUI_PROPS) {
        if (!(el->ownProps >> p->id & 1)) table[p->id] = p;
      } else if (p->id == -1) {
        // The list is read name by name until an empty name; restyle attaches behaviours but
        // removes none when a sheet stops matching.
        for (const char* n = static_cast<GuiBehaviorListEntry*>(p)->names; *n; n += strlen(n) + 1)
          attach_behavior(el, get_behavior(n));  // names not registered are skipped
      } else if (p->id == -2) {
        auto* t = static_cast<GuiTransitionEntry*>(p);
        // An empty ids string selects all slots; since each byte is an id plus one, byte 5 selects
        // property 4 and no byte needs to be zero.
        if (!*t->ids)
          for (GuiTransition*& x : transitions) x = t->transition;
        for (const char* s2 = t->ids; *s2; s2++) {
          ASSERT(*s2 > 0 && *s2 <= NUM_GUI_PROPS);
          transitions[*s2 - 1] = t->transition;
        }
      }
    }
  // Only a changed object pointer in some slot resets the animators. Old values are captured
  // before the swap, and every slot with a transition and a visual kind starts animating from its
  // old value, unchanged ones included.
  if (memcmp(table, el->props, sizeof table)) {
    __m128 old[NUM_GUI_PROPS];
    for (int i = 0; i < NUM_GUI_PROPS; i++) old[i] = el->resolved(i);
    for (GuiAnimator*& a : el->animators) {
      delete a;
      a = nullptr;
    }
    memcpy(el->props, table, sizeof table);
    for (int i = 0; i < NUM_GUI_PROPS; i++)
      if (transitions[i] && prop_default(i).kind) {
        el->animators[i] = transitions[i]->createAnimator();
        el->animators[i]->start(old[i]);
      }
  }
  el->restyleNeeded = false;
  for (BaseGuiElement* c : el->children) restyle(c, true);
}

// ---------------------------------------------------------------- screens

BaseGuiScreen::~BaseGuiScreen() {
  // Clearing the global keeps it from pointing at a deleted screen; deleting root frees the whole
  // element tree.
  if (cur_game_screen == this) cur_game_screen = nullptr;
  delete root;
}

void BaseGuiScreen::restyle() {
  // The unforced restyle only touches marked subtrees; onRestyled runs even without a root or
  // style.
  if (root && style) style->restyle(root, false);
  onRestyled();
}

void BaseGuiScreen::setGeometry() {
  if (!root) return;
  // ui_scale is height/1000, so 1000 layout units span the screen height; at 720 pixels one unit
  // is 0.72 pixels.
  float r[4] = {0, 0, (float)d3d_wd, (float)d3d_ht};
  root->layout(r, _mm_setr_ps((float)d3d_ht, 0, 0, 0), _mm_setr_ps(0, (float)d3d_ht, 0, 0), (float)d3d_ht * 0.001f);
}

static void send_enter_leave(BaseGuiElement* el, int type, const InputEvent& ie) {
  NewGuiInputEvent ev(type, ie);
  send_event(&ev, el, GUI_PHASE_DIRECT);
}

// While captured, hover can only become the captured element or null, and the captured element
// gets every event wherever the pointer is; once no button is held, capture is cleared before that
// last event is delivered.
bool BaseGuiScreen::routeEvent(const InputEvent& ie) {
  BaseGuiElement* was = hovered;
  if (captured) {
    if (ie.flags & (IEF_LBUTTON | IEF_RBUTTON)) {
      BaseGuiElement* hit = hit_test(root, ie.x, ie.y);
      if (hit != hovered) {
        if (hovered) send_enter_leave(hovered, GUI_EV_LEAVE, ie);
        hovered = nullptr;
        // Dragging off the captured element clears hover and dragging back onto it restores hover,
        // so leave and enter stay paired.
        if (hit == captured) {
          hovered = captured;
          send_enter_leave(hovered, GUI_EV_ENTER, ie);
        }
      }
      processInputEvent(ie, captured);
    } else {
      BaseGuiElement* el = captured;
      captured = nullptr;
      processInputEvent(ie, el);
    }
    return hovered != was;
  }
  BaseGuiElement* hit = hit_test(root, ie.x, ie.y);
  if (hit != hovered) {
    // Leave goes before enter, and hovered is updated last.
    if (hovered) send_enter_leave(hovered, GUI_EV_LEAVE, ie);
    if (hit) send_enter_leave(hit, GUI_EV_ENTER, ie);
    hovered = hit;
  }
  // Delivery happens even with no hit: key events then descend from the root.
  processInputEvent(ie, hit);
  return hovered != was;
}

void BaseGuiScreen::processInput() {
  InputEvent ie;
  while (getEvent(&ie)) routeEvent(ie);
  updateTooltip();
}

void BaseGuiScreen::updateTooltip() {
  if (!root) return;
  float mx = 0, my = 0;
  getMousePos(&mx, &my);
  NewGuiTooltipEvent tev(mx, my);
  int r = send_event(&tev, root, GUI_PHASE_DESCEND);
  // Only GUI_HANDLED keeps the tooltip; GUI_STOP or no answer hides it.
  if (r != GUI_HANDLED && gui_module_calls.hide_tooltip) gui_module_calls.hide_tooltip();
}

void BaseGuiScreen::processInputEvent(const InputEvent& ie, BaseGuiElement* el) {
  int type = 0;
  switch (ie.kind) {
    case IE_MOUSE_DOWN: type = GUI_EV_MOUSE_DOWN; break;
    case IE_MOUSE_UP: type = GUI_EV_MOUSE_UP; break;
    case IE_MOUSE_MOVE: type = GUI_EV_MOUSE_MOVE; break;
    case IE_MOUSE_WHEEL: type = GUI_EV_WHEEL; break;
    case IE_KEY_DOWN: case IE_KEY_UP: type = GUI_EV_KEY; break;
    // An unknown kind leaves type 0, which matches no mask, so nothing is dispatched.
    default: ASSERT(!"unknown input event type");
  }
  // A mouse-down captures its target, even a null one, so events that follow while a button is
  // held go to it.
  if (type == GUI_EV_MOUSE_DOWN) captured = el;
  NewGuiInputEvent ev(type, ie);
  if (type == GUI_EV_KEY) {
    if (el)
      send_event(&ev, el, GUI_PHASE_BUBBLE);
    else
      send_event(&ev, root, GUI_PHASE_DESCEND);
  } else if (el) {
    send_event(&ev, el, GUI_PHASE_DIRECT);
  }
}

// A mouse-move at the current pointer position is built so the leave event carries real
// coordinates.
void BaseGuiScreen::resetState() {
  captured = nullptr;
  if (hovered) {
    InputEvent ie = {};
    ie.kind = IE_MOUSE_MOVE;
    getMousePos(&ie.x, &ie.y);
    send_enter_leave(hovered, GUI_EV_LEAVE, ie);
    hovered = nullptr;
  }
}
