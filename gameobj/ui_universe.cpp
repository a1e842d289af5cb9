// The universe screen between worlds: a map of the universe's worlds (pan
// with the left mouse button, zoom with the wheel or by dragging with the
// right one), a list of the same worlds for the keyboard, and the
// enter-world panel that sends the player into the chosen one.
//
// A world has been reached when the slot keeps its world file (the player
// was there). The portals lead from one world to the next in the
// universe's order, so the first world and the neighbours of every reached
// world are open to enter; the others are shown locked.
#include <sys/stat.h>
#include <cmath>
#include "game/game_mode.h"
#include "lib/check.h"
#include "module.h"
#include "persist/savedGame.h"
#include "render/renderBatch.h"
#include "render/uiDraw.h"
#include "ui_common.h"

namespace gameobj {

struct UniverseWorld {
  String name, type;
  float x = 0.5f, y = 0.5f;  // place on the map, 0 ... 1
  bool reached = false;      // visited before
  bool open = false;         // may be entered now
};

// Reads the worlds from the script container `worlds` in its iteration order, so a world's index
// is its place in the universe. It returns an empty list when `worlds` is null or has no VM. Slots
// that are missing keep the defaults: the centre of the map, and a generated name. `reached` and
// `open` are filled in only after every world is read, because `open` depends on each world's
// neighbours.
static DynArray<UniverseWorld> read_universe_worlds() {
  DynArray<UniverseWorld> out;
  if (worlds.isNull() || !worlds.vm) return out;
  HSQUIRRELVM v = worlds.vm;
  SQInteger top = sq_gettop(v);
  // The container goes on the stack with a null iterator above it, which `sq_next` needs. The
  // `sq_settop` after the loop removes both.
  worlds.push(v);
  sq_pushnull(v);
  // `sq_next` pushes a key and a value on each pass. The value is captured, then both are popped,
  // which leaves the iterator and the container at -1 and -2 for the next call.
  while (SQ_SUCCEEDED(sq_next(v, -2))) {
    sqbind::SqObject w = sqbind::SqObject::fromStack(v, -1);
    sq_pop(v, 2);
    UniverseWorld u;
    // If a slot read throws, the fields read before it are kept and the rest keep their defaults.
    // The world is still added, so the indices stay aligned with the save files.
    try {
      if (sqbind::hasSlot(w, "name")) u.name = sqbind::getSlotString(w, "name");
      if (sqbind::hasSlot(w, "type")) u.type = sqbind::getSlotString(w, "type");
      if (sqbind::hasSlot(w, "x")) u.x = sqbind::getSlotFloat(w, "x");
      if (sqbind::hasSlot(w, "y")) u.y = sqbind::getSlotFloat(w, "y");
    } catch (const sqbind::SquirrelError& e) {
      debug("gameobj: a world of the universe is unreadable: %s", e.what());
    }
    // The number comes from the count before the push. For example, an unnamed third world (count
    // 2) becomes "World 3".
    if (u.name.length() == 0) {
      TempString<32> n;
      n.printf("World %d", out.count() + 1);
      u.name = n.c_str();
    }
    out.push_back(u);
  }
  sq_settop(v, top);
  int n = out.count();
  for (int i = 0; i < n; i++) {
    TempString<16> file;
    // Index 0 maps to "w000" and index 12 to "w012". A world counts as reached only when there is
    // a current slot (index 0 or above) and that file exists in it.
    file.printf("w%03d", i);
    struct stat st;
    out[i].reached = cur_game_slot >= 0 && stat(get_saved_game_file(cur_game_slot, file).c_str(), &st) == 0;
  }
  // Neighbours wrap around the list. With n = 5, world 0's neighbours are 4 and 1, so reaching
  // world 0 opens world 4. With n = 1, both neighbours are the world itself.
  for (int i = 0; i < n; i++)
    out[i].open = i == 0 || out[i].reached || out[(i + n - 1) % n].reached || out[(i + 1) % n].reached;
  return out;
}

// ---------------------------------------------------------------- the map

// The universe map: view units are the worlds' map places times 1000.
class UniverseMap : public GuiUniverseViewer {
 public:
  // Markers are index-aligned with `worldList`. `placeMarkers` walks the smaller of the two
  // counts, so a surplus marker is never placed from a missing world.
  DynArray<BaseGuiElement*> markers;  // one per world, children of the map
  // Points at the owning screen's `list`. `placeMarkers` does nothing while this is null.
  DynArray<UniverseWorld>* worldList = nullptr;
  float markerUnits = 34;             // a marker's radius in layout units

  // Converts a view coordinate to a screen pixel: the map rectangle's centre plus the offset from
  // the view centre (`cx`, `cy`) times `viewScale()`. `toScreenY` works the same way on the other
  // axis.
  float toScreenX(float vx) const { return (rect[0] + rect[2]) * 0.5f + (vx - cx) * viewScale(); }
  float toScreenY(float vy) const { return (rect[1] + rect[3]) * 0.5f + (vy - cy) * viewScale(); }
  // The base layout must run first, because the markers are placed from the `rect` it sets.
  void layout(const float r[4], __m128 rx, __m128 ry, float s) override {
    GuiElement::layout(r, rx, ry, s);
    placeMarkers();
  }
  // Re-places the markers whenever the viewer calls `updateView`, so they follow the pan and zoom.
  void updateView() override { placeMarkers(); }
  void placeMarkers() {
    if (!worldList) return;
    // A marker's radius is 34 layout units times `uiScale`. At a `uiScale` of 0.5 this gives a
    // 17-pixel radius, so a 34-pixel square.
    float rad = markerUnits * uiScale;
    for (int i = 0; i < markers.count() && i < worldList->count(); i++) {
      float x = toScreenX((*worldList)[i].x * 1000), y = toScreenY((*worldList)[i].y * 1000);
      float mr[4] = {x - rad, y - rad, x + rad, y + rad};
      markers[i]->layout(mr, _mm_setzero_ps(), _mm_setzero_ps(), uiScale);
      // A marker pushed outside the map is hidden (and takes no clicks).
      markers[i]->hidden = x < rect[0] || x > rect[2] || y < rect[1] || y > rect[3];
    }
  }
};

// List rows and map markers carry different action codes, but `onAction` treats them the same. The
// element's `value` holds the world index.
enum { UA_WORLD = 1, UA_MAP_WORLD, UA_ENTER, UA_BACK };

class EnterWorldScreen;
// Declared ahead of use because `onAction` calls it, while its body needs `EnterWorldScreen` to be
// complete.
static void open_enter_world(int index);

class UniverseScreen : public UiScreen {
 public:
  UiElement *title, *hint, *listPanel, *listTitle;
  UniverseMap* map;
  DynArray<UiElement*> rows;
  DynArray<UniverseWorld> list;
  // Index of the chosen world, or -1 for none. It drives the checked state of both the row and the
  // marker.
  int chosen = -1;

  UniverseScreen() {
    map = new UniverseMap;
    map->styleClass = "map";
    root->addChild(map);
    attach_behavior(map, gui_hittest_box_handler);
    attach_behavior(map, get_behavior("uni_viewer"));
    // `list` is a member of this screen, so the pointer stays valid as long as the map it owns.
    map->worldList = &list;
    title = ui_add(root, UI_TITLE, "title", "The universe");
    hint = ui_add(root, UI_LABEL, "note", "Choose a world to enter. Drag to move the map, the wheel zooms.");
    listPanel = ui_add(root, UI_PANEL, "panel");
    listTitle = ui_add(listPanel, UI_TITLE, "heading", "Worlds");
  }
  // Rereads the worlds and grows the rows and markers in pairs, never shrinking them. Pairs beyond
  // the list are hidden. Each pair then gets its index, ids, name, icon, locked look and checked
  // state.
  void refresh() {
    list = read_universe_worlds();
    while (rows.count() < list.count()) {
      UiElement* b = ui_add(listPanel, UI_BUTTON, "button");
      b->action = UA_WORLD;
      b->align = DIST_ALIGN_LEFT;
      rows.push_back(b);
      UiElement* m = ui_add(map, UI_CUSTOM, "world");
      m->action = UA_MAP_WORLD;
      attach_behavior(m, get_behavior("button"));
      // The listener gets the screen through its user pointer. It acts only while this screen is
      // in front, so markers do nothing while the enter dialog is open.
      m->onClick.push_back(GuiListener{[](void* u, BaseGuiElement* e, int) {
                                         auto* s = (UniverseScreen*)u;
                                         if (ui_front() == s) s->onAction((UiElement*)e);
                                       },
                                       this});
      map->markers.push_back(m);
    }
    for (int i = 0; i < rows.count(); i++) {
      bool used = i < list.count();
      rows[i]->hidden = !used;
      map->markers[i]->hidden = !used;
      if (!used) continue;
      // `value` is the world index that `onAction` and `drawCustom` read.
      rows[i]->value = i;
      static_cast<UiElement*>(map->markers[i])->value = i;
      TempString<16> id;
      id.printf("world%d", i);
      rows[i]->id = id.c_str();
      id.printf("marker%d", i);
      static_cast<UiElement*>(map->markers[i])->id = id.c_str();
      rows[i]->text = list[i].name;
      // An open world that has been reached shows "world". An open world not yet reached shows
      // "portal". A world that is not open shows "lock".
      rows[i]->icon = list[i].open ? (list[i].reached ? "world" : "portal") : "lock";
      rows[i]->disabledLook = !list[i].open;
      static_cast<UiElement*>(map->markers[i])->disabledLook = !list[i].open;
      rows[i]->setBool(GUI_PROP_CHECKED, i == chosen);
      map->markers[i]->setBool(GUI_PROP_CHECKED, i == chosen);
    }
    // The map's bounds are the worlds' places with a margin.
    map->minX = map->minY = 0, map->maxX = map->maxY = 1000;
    // The view is centred on the middle of the 0...1000 square of world places. Together with the
    // bounds, this resets any earlier pan or zoom on every refresh.
    map->cx = map->cy = 500;
    map->scale = 1150;
  }
  // The list panel is 520 wide on the right, and the map fills the space to its left. Rows shrink
  // when the panel would be too tall. For example, with h = 1000 and 12 worlds, lh = 160 + 12·84 =
  // 1168, which is over 920, so rh = 760/12 − 10 ≈ 53.3 and lh = 920.
  void arrange(float w, float h) override {
    float lw = 520;
    ui_place(title, 60, 30, w - lw - 160, 120);
    ui_place(hint, 64, 150, w - lw - 160, 36);
    ui_place(map, 40, 190, w - lw - 120, h - 230);
    // This is at least 1, so the division that shrinks the rows never divides by zero.
    float n = (float)(list.count() > 0 ? list.count() : 1);
    float rh = 74, gap = 10;
    float lh = 140 + n * (rh + gap) + 20;
    if (lh > h - 80) {
      rh = (h - 80 - 160) / n - gap;
      lh = h - 80;
    }
    ui_place(listPanel, w - lw - 40, (h - lh) * 0.5f, lw, lh);
    ui_place(listTitle, 36, 24, lw - 72, 80);
    for (int i = 0; i < rows.count(); i++) ui_place(rows[i], 30, 130 + (rh + gap) * (float)i, lw - 60, rh);
  }
  void onShow() override {
    // Only when `age` is 0 is the choice cleared, the list reread and focus put on the first open
    // row. Otherwise the screen shows as it was.
    if (age == 0) {
      chosen = -1;
      refresh();
      setGeometry();
      for (int i = 0; i < list.count(); i++)
        if (list[i].open) {
          setFocus(rows[i]);
          break;
        }
    }
  }
  // Escape in the universe opens the game menu (the host's common keys).
  void onBack() override {}
  void onAction(UiElement* el) override {
    // Locked worlds and indices beyond the list are ignored, so their clicks do nothing.
    if ((el->action == UA_WORLD || el->action == UA_MAP_WORLD) && el->value < list.count() && list[el->value].open) {
      chosen = el->value;
      // The refresh marks the new choice on the row and the marker before the dialog opens over
      // them.
      refresh();
      open_enter_world(chosen);
    }
  }
  void drawCustom(RenderBatch& batch, UiElement* e, float a) override;
  // The drawing order puts the sky, stars and portal lines under the elements, because
  // `UiScreen::draw` comes last.
  void draw(RenderBatch& batch, float alpha) override {
    // The map's sky first, its lines, then the elements (markers, list).
    float rad[4] = {24 * unitScale(), 24 * unitScale(), 24 * unitScale(), 24 * unitScale()};
    float* r = map->rect;
    render_rounded_box(batch, r[0], r[1], r[2], r[3], rad, ui_fade(D3dColor(0xC0060A18), alpha), 1, 0, 0, 0,
                       D3dColor(0), -1);
    // A few fixed stars, so panning shows movement.
    for (int i = 0; i < 60; i++) {
      // Star places come from fixed multipliers modulo 1000, scaled to span −100 to about 1099
      // view units, so stars also lie around the worlds' square. For example, i = 1 gives sx = 919
      // × 1.2 − 100 = 1002.8.
      float sx = (float)((i * 7919) % 1000) * 1.2f - 100, sy = (float)((i * 104729) % 1000) * 1.2f - 100;
      float x = map->toScreenX(sx), y = map->toScreenY(sy);
      if (x < r[0] || x > r[2] || y < r[1] || y > r[3]) continue;
      render_world_icon(batch, x, y, 1.5f * unitScale() * 2, ui_fade(D3dColor(0xFFFFFFFF), alpha * 0.5f),
                        ui_fade(D3dColor(0xFF8090C0), alpha * 0.5f), D3dColor(0));
    }
    // The portal paths: each world to the next.
    int n = list.count();
    // The loop needs at least two worlds, so a lone world draws no line to itself. The last world
    // links back to the first. A line is lit, and twice as thick, when either end has been
    // reached.
    for (int i = 0; i < n && n > 1; i++) {
      const UniverseWorld &p = list[i], &q = list[(i + 1) % n];
      bool lit = p.reached || q.reached;
      render_ui_line(batch, map->toScreenX(p.x * 1000), map->toScreenY(p.y * 1000), map->toScreenX(q.x * 1000),
                     map->toScreenY(q.y * 1000), (lit ? 4.0f : 2.0f) * unitScale() * 1.5f,
                     ui_fade(D3dColor(lit ? 0xC0FFCF6E : 0x60506080), alpha));
    }
    UiScreen::draw(batch, alpha);
  }
};

// Draws a world marker as an icon with a radius of 70% of the marker's half-width. It has a ring
// only when the world is reached, hovered or chosen, and shows its name below.
void UniverseScreen::drawCustom(RenderBatch& batch, UiElement* e, float a) {
  if (e->value >= list.count()) return;
  const UniverseWorld& w = list[e->value];
  float s = unitScale();
  float cx = (e->rect[0] + e->rect[2]) * 0.5f, cy = (e->rect[1] + e->rect[3]) * 0.5f;
  float r = (e->rect[2] - e->rect[0]) * 0.5f * 0.7f;
  D3dColor fill = ui_color(e->animated(UI_PROP_FILL), a);
  D3dColor ring = w.reached || e->getBool(GUI_PROP_HOVER) || e->getBool(GUI_PROP_CHECKED)
                      ? ui_color(e->animated(UI_PROP_BORDER), a)
                      : D3dColor(0);
  render_world_icon(batch, cx, cy, r, ui_fade(D3dColor(0xFFFFFFFF), a), fill, ring);
  // The label box is 400·s wide, centred on the marker, and starts 1.6 icon radii below its
  // centre.
  float tr[4] = {cx - 200 * s, cy + r * 1.6f, cx + 200 * s, cy + r * 1.6f + 40 * s};
  ui_text(batch, tr, w.name.c_str(), DIST_ALIGN_HCENTER | DIST_ALIGN_TOP, 28 * s,
          ui_color(e->animated(UI_PROP_TEXT_COLOR), a), true);
}

// ---------------------------------------------------------------- entering a world

static const char* world_kind_text(const String& type) {
  // Any type not listed here gets the generic text.
  if (type == "hills") return "Green hills and quiet valleys";
  if (type == "desert") return "Dunes and dry mesas under a hard sun";
  if (type == "volcanic") return "An island of fire and black rock";
  if (type == "alpine") return "Snowy peaks and cold lakes";
  if (type == "archipelago") return "Islands scattered over a warm sea";
  return "An unknown land";
}

// A modal dialog for one world. `setup` must run before it opens, which `open_enter_world` does.
class EnterWorldScreen : public UiScreen {
 public:
  UiElement *panel, *name, *kind, *state, *enter, *back;
  // Stays -1 until `setup` runs, and Enter is ignored while it is negative.
  int index = -1;
  EnterWorldScreen() {
    modal = true;
    panel = ui_add(root, UI_PANEL, "dialog");
    name = ui_add(panel, UI_TITLE, "heading");
    name->align = DIST_ALIGN_HCENTER;
    kind = ui_add(panel, UI_LABEL, "label");
    kind->align = DIST_ALIGN_HCENTER;
    state = ui_add(panel, UI_LABEL, "note");
    state->align = DIST_ALIGN_HCENTER;
    enter = ui_add(panel, UI_BUTTON, "primary", "Enter world");
    enter->action = UA_ENTER;
    back = ui_add(panel, UI_BUTTON, "button", "Back");
    back->action = UA_BACK;
  }
  void setup(int i, const UniverseWorld& w) {
    index = i;
    name->text = w.name;
    kind->text = world_kind_text(w.type);
    state->text = w.reached ? "You have been here: the world is as you left it."
                            : "Nobody has been here yet: a new world will rise.";
  }
  void arrange(float w, float h) override {
    float pw = 940, ph = 460;
    // The panel is at most 940 wide and keeps a 30-pixel margin on narrow screens. Its height is
    // fixed at 460.
    pw = pw < w - 60 ? pw : w - 60;
    ui_place(panel, (w - pw) * 0.5f, (h - ph) * 0.5f, pw, ph);
    ui_place(name, 40, 30, pw - 80, 90);
    ui_place(kind, 40, 140, pw - 80, 50);
    ui_place(state, 40, 200, pw - 80, 50);
    ui_place(back, 60, ph - 120, 280, 80);
    ui_place(enter, pw - 60 - 340, ph - 120, 340, 80);
  }
  void onShow() override { setFocus(enter); }
  void onAction(UiElement* el) override {
    // Back closes only this dialog, which leaves the universe screen showing.
    if (el->action == UA_BACK) return ui_close_front();
    if (el->action != UA_ENTER || index < 0) return;
    // The host's universe mode enters the world stored in "enteredWorld"
    // once the menu is left.
    debug("gameobj: the player enters world #%d", index);
    // The entered world is recorded before every screen closes and the game menu is flagged to
    // close.
    set_entered_world(index);
    ui_close_all();
    should_close_game_menu = true;
  }
};

// Does nothing unless both screens exist and the index is within the universe screen's current
// list. The same list supplies the world, so the index and data match what was clicked.
static void open_enter_world(int index) {
  auto* s = dynamic_cast<EnterWorldScreen*>(UI_SCREEN(enter_world_screen));
  auto* u = dynamic_cast<UniverseScreen*>(universe_screen);
  if (!s || !u || index < 0 || index >= u->list.count()) return;
  s->setup(index, u->list[index]);
  ui_open(s);
}

void link_universe_screens() {
  // Registers the factories that `UI_SCREEN` uses to create each screen.
  universe_screen_Class::createScreen = [] { return (BaseGuiScreen*)new UniverseScreen; };
  enter_world_screen_Class::createScreen = [] { return (BaseGuiScreen*)new EnterWorldScreen; };
}

void open_universe_gui() {
  // Clears the flag that entering a world sets, then closes every open screen before showing the
  // universe.
  should_close_game_menu = false;
  ui_close_all();
  if (BaseGuiScreen* s = UI_SCREEN(universe_screen)) ui_open(s);
}

}  // namespace gameobj
