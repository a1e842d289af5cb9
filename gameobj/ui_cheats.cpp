// The developer's cheat menu (Ctrl+F12 with the developer keys): every
// spell, the mana cheat, monster spawning, all worlds of the universe
// revealed, resources, and leaving it. Each entry says what it did in the
// line under the buttons.
#include <cstdio>
#include "gameobj/ui_hud_common.h"
#include "gameobj/ui_hud.h"
#include "module.h"
#include "objects/spells.h"
#include "persist/savedGame.h"
#include "render/distFont.h"

namespace gameobj {

namespace {

struct Cheat {
  const char* name;
  const char* done;  // what the line under the buttons says afterwards
  void (*run)();
};

// Marks every world of the universe as reached, so the universe screen
// offers them all.
void reveal_worlds() {
  HSQUIRRELVM v = worlds.vm;
  if (!v || worlds.isNull()) return;
  SQInteger top = sq_gettop(v);
  worlds.push(v);
  int n = sq_gettype(v, -1) == OT_ARRAY ? (int)sq_getsize(v, -1) : 0;
  for (int i = 0; i < n; i++) {
    sq_pushinteger(v, i);
    if (SQ_SUCCEEDED(sq_rawget(v, -2)) && sq_gettype(v, -1) == OT_TABLE) {
      sq_pushstring(v, "reached", -1);
      sq_pushbool(v, SQTrue);
      sq_newslot(v, -3, SQFalse);
    }
    sq_settop(v, top + 1);
  }
  sq_settop(v, top);
}

void add_resources() {
  for (const GlobResInfo& r : glob_res_info) add_glob_res_amount(r.name, 10);
}

const Cheat CHEATS[] = {
    {"All spells", "Every spell is in the spell grid", [] { add_all_spells(); }},
    {"Mana cheat", "Mana cheat switched", [] { toggle_mana_cheat(); }},
    {"Monster spawn", "Monster spawning switched", [] { toggle_monster_spawn(); }},
    {"Remove monsters", "Every monster is gone", [] { remove_all_monsters(); }},
    {"Reveal worlds", "Every world of the universe is reached", reveal_worlds},
    {"10 of each resource", "Resources added", add_resources},
};
const int NUM_CHEATS = sizeof(CHEATS) / sizeof(CHEATS[0]);

class CheatScreen : public UiScreen {
 public:
  UiElement* panel;
  UiElement* title;
  UiElement* buttons[NUM_CHEATS];
  UiElement* status;
  UiElement* backButton;

  CheatScreen() {
    panel = ui_add(root, UI_PANEL, "panel");
    title = ui_add(panel, UI_LABEL, "title", "Cheats");
    title->align = DIST_ALIGN_HCENTER;
    for (int i = 0; i < NUM_CHEATS; i++) {
      buttons[i] = ui_add(panel, UI_BUTTON, "cheat", CHEATS[i].name);
      buttons[i]->value = i;
      ui_listen(buttons[i]->onClick, this, [](void* u, BaseGuiElement* e, int) {
        const Cheat& c = CHEATS[((UiElement*)e)->value];
        c.run();
        ui_set_text(((CheatScreen*)u)->status->text, c.done);
        debug("gameobj: cheat '%s'", c.name);
      });
    }
    status = ui_add(panel, UI_LABEL, "note", "For testing the game: nothing here is saved as a setting");
    status->align = DIST_ALIGN_HCENTER;
    backButton = ui_add(panel, UI_BUTTON, "button", "Back");
    ui_listen(backButton->onClick, this, [](void* u, BaseGuiElement*, int) { ((CheatScreen*)u)->leave(); });
  }
  ~CheatScreen() override {
    if (cheat_menu_screen == this) cheat_menu_screen = nullptr;
  }
  float minWidth() const override { return 1000; }
  void arrange(float w, float h) override {
    float pw = 900, ph = 180 + 90 * ((NUM_CHEATS + 1) / 2) + 170;
    panel->place((w - pw) * 0.5f, (h - ph) * 0.5f, pw, ph);
    title->place(0, 24, pw, 80);
    float bw = (pw - 3 * 50) * 0.5f;
    for (int i = 0; i < NUM_CHEATS; i++)
      buttons[i]->place(50 + (bw + 50) * (float)(i % 2), 140 + 90 * (float)(i / 2), bw, 70);
    float y = 140 + 90 * (float)((NUM_CHEATS + 1) / 2);
    status->place(40, y + 10, pw - 80, 40);
    backButton->place(pw * 0.5f - 130, ph - 100, 260, 70);
  }
};

}  // namespace

void open_cheat_menu() {
  if (cheat_menu_screen) return;
  auto* s = new CheatScreen;
  cheat_menu_screen = s;
  ui_push_screen(s);
}

static BaseGuiScreen* create_cheat_screen() {
  open_cheat_menu();
  return cheat_menu_screen;
}

void link_cheat_screen() { cheat_menu_screen_Class::createScreen = create_cheat_screen; }

}  // namespace gameobj
