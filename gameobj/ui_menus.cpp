// The menus: the main menu over the live menu world, the save slots, the
// note before a new game, the credits and the game menu behind Escape; the
// road from the main menu to a saved game and back.
#include <sys/stat.h>
#include <ctime>
#include "app/app.h"
#include "base/log.h"
#include "game/game_mode.h"
#include "input/input.h"
#include "lib/check.h"
#include "module.h"
#include "persist/savedGame.h"
#include "script/sqVMReload.h"
#include "ui_common.h"
#include "world/worldGen.h"

namespace gameobj {

constexpr int NUM_SAVE_SLOTS = 8;

// ---------------------------------------------------------------- gameplay modes

struct PlayModeEntry {
  String id, title, description;
  bool saves = true;
};

// The gameplay modes a player can start, in their sort order; hidden ones
// (the main menu's own world) are left out.
static DynArray<PlayModeEntry> list_play_modes() {
  DynArray<PlayModeEntry> out;
  HSQOBJECT modes = scan_gameplay_modes();
  HSQUIRRELVM v = scratch_vm;
  if (!v) return out;
  SQInteger top = sq_gettop(v);
  sq_pushobject(v, modes);
  sq_pushnull(v);
  while (SQ_SUCCEEDED(sq_next(v, -2))) {
    sqbind::SqObject info = sqbind::SqObject::fromStack(v, -1);
    sq_pop(v, 2);
    try {
      if (sqbind::hasSlot(info, "hidden") && sqbind::getSlotBool(info, "hidden")) continue;
      PlayModeEntry e;
      e.id = sqbind::getSlotString(info, "id");
      e.title = sqbind::hasSlot(info, "title") ? sqbind::getSlotString(info, "title") : e.id;
      if (sqbind::hasSlot(info, "description")) e.description = sqbind::getSlotString(info, "description");
      e.saves = !(sqbind::hasSlot(info, "noSavedGame") && sqbind::getSlotBool(info, "noSavedGame"));
      out.push_back(e);
    } catch (const sqbind::SquirrelError& err) {
      debug("gameobj: gameplay mode skipped: %s", err.what());
    }
  }
  sq_settop(v, top);
  return out;
}

// ---------------------------------------------------------------- save slots

enum SlotState { SLOT_EMPTY, SLOT_GAME, SLOT_OUTDATED, SLOT_DAMAGED };

struct SlotInfo {
  SlotState state = SLOT_EMPTY;
  String title;       // what the game is called
  String when;        // the last save, as the player reads it
  time_t saved = 0;   // the info file's time, 0 when there is none
};

// What a slot holds, read without loading it. A slot whose info cannot be
// read at all is damaged; one of another version is outdated (its name is
// still shown when it can be read).
static SlotInfo read_slot(int slot) {
  SlotInfo s;
  PathString info = get_saved_game_file(slot, "info");
  struct stat st;
  if (stat(info.c_str(), &st) != 0) return s;
  s.saved = st.st_mtime;
  char date[64];
  strftime(date, sizeof date, "%d %b %Y, %H:%M", localtime(&s.saved));
  s.when = date;
  bool outdated = false;
  TempString<260> name = get_saved_game_name(slot, outdated);
  if (outdated) {
    s.state = SLOT_OUTDATED;
  } else if (name.c_str()[0] == 0) {
    s.state = SLOT_DAMAGED;
  } else {
    s.state = SLOT_GAME;
  }
  // "Story, started <date> in <version>": the title is the part before the date.
  const char* n = name.c_str();
  const char* cut = strstr(n, ", started ");
  s.title = cut ? String(n, (int)(cut - n)) : String(n);
  return s;
}

// The slot saved last, -1 when no slot holds a game that can be loaded.
static int latest_slot() {
  int best = -1;
  time_t best_time = 0;
  for (int i = 0; i < NUM_SAVE_SLOTS; i++) {
    SlotInfo s = read_slot(i);
    if (s.state == SLOT_GAME && (best < 0 || s.saved > best_time)) best = i, best_time = s.saved;
  }
  return best;
}

// The on-screen error (where the host put the reason of a failure).
static String error_text() { return error_message_text.count() ? String(error_message_text.data()) : String(); }

// ---------------------------------------------------------------- starting and loading

// Starts the gameplay mode's world script and a new game in the slot; the
// main menu's mode then goes on to the universe.
static void begin_new_game(const String& mode, int slot) {
  debug("gameobj: menu starts a new %s game in slot %d", mode.c_str(), slot);
  ui_close_all();
  try {
    init_world_script(mode.c_str());
  } catch (const sqbind::SquirrelError& e) {
    show_world_gen_error(e);
    return;
  }
  start_new_game(slot);
  should_close_game_menu = true;
}

// Loads a slot; on success the menu's mode goes on to the universe (which
// enters the world the player was in). A failure keeps the menu open with
// the reason.
static bool load_slot(int slot) {
  debug("gameobj: menu loads slot %d", slot);
  remove_all_gameobj();
  if (!load_saved_game(slot)) {
    String why = error_text();
    TempString<512> text;
    text.printf("This saved game cannot be loaded.\n%s", why.c_str());
    ui_message(text);
    // The menu world behind the screens stays as it was; the failed load
    // released the universe, which the menu world does not use.
    return false;
  }
  ui_close_all();
  should_close_game_menu = true;
  return true;
}

// Saves when the running game keeps saved games; false and a message when it fails.
static bool save_running_game() {
  if (!game_mode_has_saves || cur_game_slot < 0) return true;
  if (save_game()) return true;
  TempString<512> text;
  text.printf("The game could not be saved.\n%s", error_text().c_str());
  ui_message(text);
  return false;
}

// ---------------------------------------------------------------- shared layout

// A titled panel centred in the window: its size in layout units, kept
// inside the window with a margin.
static void centre_panel(UiElement* panel, float w, float h, float pw, float ph) {
  pw = pw < w - 60 ? pw : w - 60;
  ph = ph < h - 60 ? ph : h - 60;
  ui_place(panel, (w - pw) * 0.5f, (h - ph) * 0.5f, pw, ph);
}

// Buttons stacked from y down, each `bh` high with a gap; returns the y below them.
static float stack_buttons(UiElement* const* list, int n, float x, float y, float bw, float bh, float gap) {
  for (int i = 0; i < n; i++) {
    ui_place(list[i], x, y, bw, bh);
    y += bh + gap;
  }
  return y;
}

static void open_kind(BaseGuiScreen* s) {
  if (s) ui_open(s);
}

// ---------------------------------------------------------------- new game note

class NewGameNoteScreen : public UiScreen {
 public:
  UiElement *panel, *title, *text, *hint, *begin, *back;
  String mode;
  int slot = -1;
  NewGameNoteScreen() {
    panel = ui_add(root, UI_PANEL, "panel");
    title = ui_add(panel, UI_TITLE, "heading");
    text = ui_add(panel, UI_LABEL, "label");
    text->align = DIST_ALIGN_LEFT | DIST_ALIGN_TOP;
    hint = ui_add(panel, UI_LABEL, "note");
    hint->align = DIST_ALIGN_LEFT | DIST_ALIGN_TOP;
    begin = ui_add(panel, UI_BUTTON, "primary", "Begin");
    back = ui_add(panel, UI_BUTTON, "button", "Back");
  }
  // What the note is about: a gameplay mode and the slot of the new game.
  void setup(const PlayModeEntry& m, int s) {
    mode = m.id;
    slot = s;
    title->text = m.title;
    TempString<512> t;
    if (m.saves)
      t.printf("%s\n\nThe game is kept in slot %d and saved whenever you leave a world.", m.description.c_str(), s + 1);
    else
      t.printf("%s", m.description.c_str());
    text->text = t.c_str();
    // The keys as the player has bound them.
    auto key = [](int b) { return String(get_button_key_name(b).c_str()); };
    TempString<1024> h;
    h.printf("You are a young god, a spirit of light flying over a small world. Fly with %s, %s, %s and %s; "
             "rise with %s and sink with %s.\nCast your spells at the land under the cursor with %s and %s; "
             "hold %s to choose spells; %s shows the map.\nEscape pauses the game; save it from there.",
             key(B_forward).c_str(), key(B_left).c_str(), key(B_back).c_str(), key(B_right).c_str(),
             key(B_up).c_str(), key(B_down).c_str(), key(B_lspell).c_str(), key(B_rspell).c_str(),
             key(B_spells).c_str(), key(B_map).c_str());
    hint->text = h.c_str();
  }
  void arrange(float w, float h) override {
    centre_panel(panel, w, h, 1200, 760);
    float pw = panel->box[2], ph = panel->box[3];
    ui_place(title, 60, 40, pw - 120, 80);
    ui_place(text, 60, 150, pw - 120, 200);
    ui_place(hint, 60, 370, pw - 120, 230);
    ui_place(begin, pw - 60 - 320, ph - 120, 320, 80);
    ui_place(back, 60, ph - 120, 260, 80);
  }
  void onShow() override { setFocus(begin); }
  void onAction(UiElement* el) override {
    if (el == back) ui_close_front();
    if (el == begin) begin_new_game(mode, slot);
  }
};

static NewGameNoteScreen* note_screen() { return dynamic_cast<NewGameNoteScreen*>(UI_SCREEN(new_game_note_screen)); }

static void open_note(const PlayModeEntry& m, int slot) {
  NewGameNoteScreen* s = note_screen();
  if (!s) return begin_new_game(m.id, slot);
  s->setup(m, slot);
  ui_open(s);
}

// ---------------------------------------------------------------- save slots

enum SlotPurpose { SLOTS_LOAD, SLOTS_NEW_GAME };

class GameSlotScreen : public UiScreen {
 public:
  UiElement *panel, *title, *hint;
  UiElement* rows[NUM_SAVE_SLOTS];
  UiElement *load, *erase, *back;
  SlotInfo slots[NUM_SAVE_SLOTS];
  SlotPurpose purpose = SLOTS_LOAD;
  PlayModeEntry mode;  // of a new game
  int selected = -1;

  GameSlotScreen() {
    panel = ui_add(root, UI_PANEL, "panel");
    title = ui_add(panel, UI_TITLE, "heading");
    hint = ui_add(panel, UI_LABEL, "note");
    for (int i = 0; i < NUM_SAVE_SLOTS; i++) {
      rows[i] = ui_add(panel, UI_CUSTOM, "slot");
      rows[i]->focusable = true;
      attach_behavior(rows[i], get_behavior("button"));
      rows[i]->onClick.push_back(GuiListener{[](void* u, BaseGuiElement* e, int) {
                                               auto* s = (GameSlotScreen*)u;
                                               if (ui_front() == s) s->onAction((UiElement*)e);
                                             },
                                             this});
      rows[i]->value = i;
      TempString<16> id;
      id.printf("slot%d", i);
      rows[i]->id = id.c_str();
    }
    load = ui_add(panel, UI_BUTTON, "primary", "Load");
    erase = ui_add(panel, UI_BUTTON, "danger", "Erase");
    back = ui_add(panel, UI_BUTTON, "button", "Back");
  }
  void setup(SlotPurpose p, const PlayModeEntry* m) {
    purpose = p;
    if (m) mode = *m;
    selected = -1;
  }
  void refresh() {
    for (int i = 0; i < NUM_SAVE_SLOTS; i++) slots[i] = read_slot(i);
    if (purpose == SLOTS_NEW_GAME) {
      TempString<128> t;
      t.printf("New %s game", mode.title.c_str());
      title->text = t.c_str();
      hint->text = "Choose a slot for the new game.";
    } else {
      title->text = "Load a game";
      hint->text = "Choose a saved game.";
    }
    // Each row's text says what it shows (the row draws itself from slots[]).
    for (int i = 0; i < NUM_SAVE_SLOTS; i++) {
      static const char* states[] = {"empty", "", " (outdated)", "Damaged saved game"};
      TempString<400> t;
      t.printf("Slot %d: %s%s", i + 1, slots[i].state == SLOT_DAMAGED ? "" : slots[i].title.c_str(),
               states[slots[i].state]);
      rows[i]->text = t.c_str();
    }
    if (selected >= 0 && slots[selected].state == SLOT_EMPTY) selected = -1;
    for (int i = 0; i < NUM_SAVE_SLOTS; i++) rows[i]->setBool(GUI_PROP_CHECKED, i == selected);
    bool loadable = selected >= 0 && slots[selected].state == SLOT_GAME;
    load->hidden = purpose != SLOTS_LOAD;
    load->disabledLook = !loadable;
    erase->disabledLook = selected < 0;
  }
  void arrange(float w, float h) override {
    centre_panel(panel, w, h, 1300, 960);
    float pw = panel->box[2], ph = panel->box[3];
    ui_place(title, 50, 24, pw - 100, 76);
    ui_place(hint, 50, 100, pw - 100, 40);
    float top = 150, bottom = ph - 120;
    float rh = (bottom - top) / NUM_SAVE_SLOTS;
    for (int i = 0; i < NUM_SAVE_SLOTS; i++) ui_place(rows[i], 50, top + rh * (float)i, pw - 100, rh - 10);
    ui_place(back, 50, ph - 100, 240, 76);
    ui_place(erase, pw - 50 - 240 - 20 - 260, ph - 100, 240, 76);
    ui_place(load, pw - 50 - 260, ph - 100, 260, 76);
  }
  void onShow() override {
    refresh();
    setFocus(rows[0]);
  }
  void drawCustom(RenderBatch& batch, UiElement* e, float a) override;
  void onAction(UiElement* el) override {
    if (el == back) return ui_close_front();
    if (el == load) {
      if (selected >= 0) load_slot(selected);
      return;
    }
    if (el == erase) {
      if (selected < 0) return;
      int slot = selected;
      TempString<128> q;
      q.printf("Erase the game in slot %d?\nIt cannot be brought back.", slot + 1);
      ui_confirm(q, "Erase", "Keep it", [this, slot] {
        erase_saved_game(slot);
        selected = -1;
        refresh();
      });
      return;
    }
    int slot = el->value;
    if (purpose == SLOTS_LOAD) {
      // A second click (or Enter) on the chosen game loads it.
      if (selected == slot && slots[slot].state == SLOT_GAME) {
        load_slot(slot);
        return;
      }
      selected = slots[slot].state == SLOT_EMPTY ? -1 : slot;
      refresh();
      return;
    }
    // A new game: a slot holding anything is overwritten only when the player agrees.
    selected = slot;
    refresh();
    PlayModeEntry m = mode;
    if (slots[slot].state == SLOT_EMPTY) return open_note(m, slot);
    TempString<256> q;
    q.printf("Slot %d holds a game.\nStart the new game over it?", slot + 1);
    ui_confirm(q, "Overwrite", "Cancel", [m, slot] { open_note(m, slot); });
  }
};

void GameSlotScreen::drawCustom(RenderBatch& batch, UiElement* e, float a) {
  float s = unitScale();
  float shift = _mm_cvtss_f32(e->animated(UI_PROP_SHIFT)) * s;
  float r[4] = {e->rect[0] + shift, e->rect[1], e->rect[2] + shift, e->rect[3]};
  // The row's box is drawn as a button's.
  float rad[4] = {12 * s, 12 * s, 12 * s, 12 * s};
  D3dColor border = ui_color(e->animated(UI_PROP_BORDER), a), fill = ui_color(e->animated(UI_PROP_FILL), a);
  float b = s * 3 > 1 ? s * 3 : 1;
  render_rounded_box(batch, r[0], r[1], r[2], r[3], rad, border, 1, 0, 0, 0, D3dColor(0), -1);
  render_rounded_box(batch, r[0] + b, r[1] + b, r[2] - b, r[3] - b, rad, fill, 1, 0, 0, 0, D3dColor(0), -1);
  const SlotInfo& info = slots[e->value];
  D3dColor ink = ui_color(e->animated(UI_PROP_TEXT_COLOR), a);
  float px = 34 * s, pad = 26 * s;
  TempString<16> num;
  num.printf("%d", e->value + 1);
  float nr[4] = {r[0] + pad, r[1], r[0] + pad + 50 * s, r[3]};
  ui_text(batch, nr, num, DIST_ALIGN_LEFT, px, ui_fade(D3dColor(0xFFFFCF6E), a), false);
  float tr[4] = {r[0] + pad + 70 * s, r[1], r[2] - pad - 420 * s, r[3]};
  float wr[4] = {r[2] - pad - 420 * s, r[1], r[2] - pad, r[3]};
  D3dColor soft = ui_fade(D3dColor(0xFF9AA3B5), a), warn = ui_fade(D3dColor(0xFFFF9A70), a);
  switch (info.state) {
    case SLOT_EMPTY: ui_text(batch, tr, "Empty slot", DIST_ALIGN_LEFT, px, soft, false); break;
    case SLOT_GAME:
      ui_text(batch, tr, info.title.c_str(), DIST_ALIGN_LEFT, px, ink, false);
      ui_text(batch, wr, info.when.c_str(), DIST_ALIGN_RIGHT, px * 0.85f, soft, false);
      break;
    case SLOT_OUTDATED: {
      TempString<300> t;
      t.printf("%s (outdated)", info.title.c_str());
      ui_text(batch, tr, t, DIST_ALIGN_LEFT, px, warn, false);
      ui_text(batch, wr, "from another version", DIST_ALIGN_RIGHT, px * 0.85f, soft, false);
      break;
    }
    case SLOT_DAMAGED:
      ui_text(batch, tr, "Damaged saved game", DIST_ALIGN_LEFT, px, warn, false);
      ui_text(batch, wr, info.when.c_str(), DIST_ALIGN_RIGHT, px * 0.85f, soft, false);
      break;
  }
}

static GameSlotScreen* slot_screen() { return dynamic_cast<GameSlotScreen*>(UI_SCREEN(game_slot_screen)); }

static void open_slots(SlotPurpose p, const PlayModeEntry* m) {
  GameSlotScreen* s = slot_screen();
  if (!s) return;
  s->setup(p, m);
  ui_open(s);
}

// ---------------------------------------------------------------- credits

class CreditsScreen : public UiScreen {
 public:
  UiElement *panel, *title, *text, *back;
  CreditsScreen() {
    panel = ui_add(root, UI_PANEL, "panel");
    title = ui_add(panel, UI_TITLE, "heading", "Credits");
    text = ui_add(panel, UI_LABEL, "label",
                  "Quorvale\n\n"
                  "A god game of land, water and fire.\n\n"
                  "Design, code, worlds, sounds and pictures\n"
                  "by the Quorvale team.\n\n"
                  "Thank you for playing.");
    text->align = DIST_ALIGN_HCENTER | DIST_ALIGN_TOP;
    title->align = DIST_ALIGN_HCENTER;
    back = ui_add(panel, UI_BUTTON, "button", "Back");
  }
  void arrange(float w, float h) override {
    centre_panel(panel, w, h, 1000, 760);
    float pw = panel->box[2], ph = panel->box[3];
    ui_place(title, 40, 40, pw - 80, 80);
    ui_place(text, 40, 160, pw - 80, ph - 300);
    ui_place(back, (pw - 260) * 0.5f, ph - 120, 260, 80);
  }
  void onShow() override { setFocus(back); }
  void onAction(UiElement* el) override {
    if (el == back) ui_close_front();
  }
};

// ---------------------------------------------------------------- main menu

enum MainAction { MM_NEW = 1, MM_CONTINUE, MM_LOAD, MM_OPTIONS, MM_CONTROLS, MM_CREDITS, MM_QUIT, MM_MODE };

class MainMenuScreen : public UiScreen {
 public:
  UiElement *column, *title, *subtitle, *version;
  UiElement* buttons[7];
  UiElement *modePanel, *modeTitle;
  DynArray<UiElement*> modeButtons;
  DynArray<UiElement*> modeTexts;
  DynArray<PlayModeEntry> modes;
  int latest = -1;

  MainMenuScreen() {
    column = ui_add(root, UI_PANEL, "panel");
    title = ui_add(column, UI_TITLE, "title", "Quorvale");
    subtitle = ui_add(column, UI_LABEL, "note", "shape the land, tame water and fire");
    static const char* names[7] = {"New game", "Continue", "Load game", "Options", "Controls", "Credits", "Quit"};
    for (int i = 0; i < 7; i++) {
      buttons[i] = ui_add(column, UI_BUTTON, i == 0 ? "primary" : "button", names[i]);
      buttons[i]->action = MM_NEW + i;
      buttons[i]->align = DIST_ALIGN_LEFT;
    }
    version = ui_add(root, UI_LABEL, "note", APP_VERSION_TEXT);
    version->align = DIST_ALIGN_RIGHT;
    modePanel = ui_add(root, UI_PANEL, "panel");
    modePanel->hidden = true;
    modeTitle = ui_add(modePanel, UI_TITLE, "heading", "How do you want to play?");
  }
  // Rebuilds the list of gameplay modes and what "Continue" would load.
  void refresh() {
    for (UiElement* b : modeButtons) b->hidden = true;
    for (UiElement* t : modeTexts) t->hidden = true;
    modes = list_play_modes();
    while (modeButtons.count() < modes.count()) {
      UiElement* b = ui_add(modePanel, UI_BUTTON, "button");
      b->action = MM_MODE;
      b->align = DIST_ALIGN_LEFT;
      modeButtons.push_back(b);
      UiElement* t = ui_add(modePanel, UI_LABEL, "note");
      t->align = DIST_ALIGN_LEFT | DIST_ALIGN_TOP;
      modeTexts.push_back(t);
    }
    for (int i = 0; i < modes.count(); i++) {
      modeButtons[i]->hidden = false;
      modeButtons[i]->text = modes[i].title;
      modeButtons[i]->value = i;
      modeTexts[i]->hidden = false;
      modeTexts[i]->text = modes[i].description;
    }
    latest = latest_slot();
    buttons[1]->disabledLook = latest < 0;
    buttons[3]->disabledLook = !game_options_screen && !game_options_screen_Class::createScreen;
    buttons[4]->disabledLook = !game_controls_screen && !game_controls_screen_Class::createScreen;
  }
  void arrange(float w, float h) override {
    // A column at the left over the menu world; the modes open beside it.
    float cw = 620, ch = 960;
    ch = ch < h - 40 ? ch : h - 40;
    ui_place(column, 60, (h - ch) * 0.5f, cw, ch);
    ui_place(title, 50, 30, cw - 100, 130);
    ui_place(subtitle, 54, 160, cw - 100, 40);
    float bh = 86, gap = 16;
    float y = ch - 40 - 7 * bh - 6 * gap;
    y = y > 220 ? y : 220;
    stack_buttons(buttons, 7, 50, y, cw - 100, bh, gap);
    ui_place(version, w - 420, h - 60, 380, 40);
    float mx = 60 + cw + 40, mw = w - mx - 60;
    mw = mw < 1000 ? mw : 1000;
    float rows = (float)(modes.count() > 0 ? modes.count() : 1);
    float mh = 150 + rows * 220;
    ui_place(modePanel, mx, (h - mh) * 0.5f, mw, mh);
    ui_place(modeTitle, 40, 30, mw - 80, 80);
    for (int i = 0; i < modes.count(); i++) {
      float ry = 140 + 220 * (float)i;
      ui_place(modeButtons[i], 40, ry, mw - 80, 86);
      ui_place(modeTexts[i], 44, ry + 96, mw - 88, 110);
    }
  }
  void onShow() override {
    if (age == 0) modePanel->hidden = true;  // a menu opened anew starts folded
    refresh();
    setFocus(modePanel->hidden ? buttons[latest >= 0 ? 1 : 0] : modeButtons.count() ? modeButtons[0] : buttons[0]);
  }
  void onBack() override {
    // Escape folds the list of modes away and puts the focus back on the
    // first choice; the main menu itself stays.
    modePanel->hidden = true;
    setFocus(buttons[latest >= 0 ? 1 : 0]);
  }
  void onAction(UiElement* el) override {
    switch (el->action) {
      case MM_NEW:
        modePanel->hidden = !modePanel->hidden;
        setGeometry();
        if (!modePanel->hidden && modeButtons.count()) setFocus(modeButtons[0]);
        break;
      case MM_MODE: {
        const PlayModeEntry& m = modes[el->value];
        if (m.saves)
          open_slots(SLOTS_NEW_GAME, &m);
        else
          open_note(m, -1);
        break;
      }
      case MM_CONTINUE:
        if (latest >= 0) load_slot(latest);
        break;
      case MM_LOAD: open_slots(SLOTS_LOAD, nullptr); break;
      case MM_OPTIONS: open_kind(UI_SCREEN(game_options_screen)); break;
      case MM_CONTROLS: open_kind(UI_SCREEN(game_controls_screen)); break;
      case MM_CREDITS: open_kind(UI_SCREEN(credits_screen)); break;
      case MM_QUIT: quit_requested = true; break;
    }
  }
};

// ---------------------------------------------------------------- game menu

enum GameMenuAction { GM_RESUME = 1, GM_SAVE, GM_OPTIONS, GM_CONTROLS, GM_MAIN_MENU, GM_QUIT };

class GameMenuScreen : public UiScreen {
 public:
  UiElement *panel, *title, *status;
  UiElement* buttons[6];
  float statusTime = 0;
  GameMenuScreen() {
    panel = ui_add(root, UI_PANEL, "panel");
    title = ui_add(panel, UI_TITLE, "heading", "Paused");
    title->align = DIST_ALIGN_HCENTER;
    static const char* names[6] = {"Resume", "Save game", "Options", "Controls", "Main menu", "Quit"};
    for (int i = 0; i < 6; i++) {
      buttons[i] = ui_add(panel, UI_BUTTON, i == 0 ? "primary" : "button", names[i]);
      buttons[i]->action = GM_RESUME + i;
    }
    status = ui_add(panel, UI_LABEL, "note");
    status->align = DIST_ALIGN_HCENTER;
  }
  void arrange(float w, float h) override {
    centre_panel(panel, w, h, 680, 880);
    float pw = panel->box[2], ph = panel->box[3];
    ui_place(title, 40, 26, pw - 80, 90);
    float bh = 84, gap = 16;
    float y = 130;
    float room = ph - 200 - y;
    if (6 * bh + 5 * gap > room) bh = (room - 5 * gap) / 6;
    stack_buttons(buttons, 6, 60, y, pw - 120, bh, gap);
    ui_place(status, 40, ph - 70, pw - 80, 44);
  }
  static bool keepsSaves() { return game_mode_has_saves && cur_game_slot >= 0; }
  void onShow() override {
    bool saves = keepsSaves();
    buttons[1]->disabledLook = !saves;
    buttons[2]->disabledLook = !game_options_screen && !game_options_screen_Class::createScreen;
    buttons[3]->disabledLook = !game_controls_screen && !game_controls_screen_Class::createScreen;
    if (age == 0) {
      status->text = saves ? "" : "This game is not saved.";
      setFocus(buttons[0]);
    }
  }
  void update(float dt) override {
    if (statusTime > 0 && (statusTime -= dt) <= 0) status->text = "";
  }
  // Escape keeps the game menu open (the game's modes treat a second Escape
  // as "stay in the menu"); Resume, or Enter on it, goes back to the game.
  void onBack() override {}
  void onAction(UiElement* el) override {
    switch (el->action) {
      case GM_RESUME: should_close_game_menu = true; break;
      case GM_SAVE:
        if (save_running_game()) {
          status->text = "Game saved.";
          statusTime = 3;
        }
        break;
      case GM_OPTIONS: open_kind(UI_SCREEN(game_options_screen)); break;
      case GM_CONTROLS: open_kind(UI_SCREEN(game_controls_screen)); break;
      case GM_MAIN_MENU:
        // The game is saved on the way out, as leaving a world saves it; a
        // game that keeps no saves is left only when the player agrees.
        if (!keepsSaves())
          ui_confirm("This world is not saved.\nLeave it for the main menu?", "Leave", "Stay", [] { go_to_main_menu(); });
        else if (save_running_game())
          go_to_main_menu();
        break;
      case GM_QUIT:
        if (!keepsSaves())
          ui_confirm("This world is not saved.\nQuit the game?", "Quit", "Stay", [] { quit_requested = true; });
        else if (save_running_game())
          quit_requested = true;
        break;
    }
  }
};

// ---------------------------------------------------------------- the operations

void link_menu_screens() {
  main_menu_screen_Class::createScreen = [] { return (BaseGuiScreen*)new MainMenuScreen; };
  game_slot_screen_Class::createScreen = [] { return (BaseGuiScreen*)new GameSlotScreen; };
  new_game_note_screen_Class::createScreen = [] { return (BaseGuiScreen*)new NewGameNoteScreen; };
  credits_screen_Class::createScreen = [] { return (BaseGuiScreen*)new CreditsScreen; };
  game_menu_screen_Class::createScreen = [] { return (BaseGuiScreen*)new GameMenuScreen; };
}

void open_main_menu() {
  should_close_game_menu = false;
  ui_close_all();
  open_kind(UI_SCREEN(main_menu_screen));
}

void open_game_menu(GameMode* menu_mode) {
  should_close_game_menu = false;
  ui_close_all();
  open_kind(UI_SCREEN(game_menu_screen));
}

}  // namespace gameobj

namespace gameobj {

void link_universe_screens();

// Called by the host after every load of the module: the factories of the
// module's screens.
void link_gui() {
  // After a swap of the module the old module's look and screens are gone:
  // the style is made again and the current mode's screen opens anew.
  init_ui_style();
  link_menu_screens();
  link_universe_screens();
  if (cur_game_mode == main_menu_mode)
    open_main_menu();
  else if (cur_game_mode == universe_mode && !universe.isNull())
    open_universe_gui();
  else if (cur_game_mode == game_menu_mode)
    open_game_menu(game_menu_mode);
}

// Closing asked for while a screen's events are being handled waits for the
// next menu step.
static bool close_pending = false;

void close_game_menu() {
  close_pending = false;
  ui_close_all();
}

void safely_close_game_menu() { close_pending = true; }

void update_game_menu(float dt) {
  if (close_pending) {
    close_game_menu();
    should_close_game_menu = true;
    return;
  }
  ui_update(dt);
}

void draw_game_menu(float t) { ui_draw(t); }

void reset_game_ui_screen() { ui_close_all(); }

void set_game_ui_screen(BaseGuiScreen* screen) {
  ui_close_all();
  if (screen) ui_open(screen);
}

}  // namespace gameobj
