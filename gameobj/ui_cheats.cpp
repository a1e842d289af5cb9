// The developer's cheat menu (Ctrl+F12 with the developer keys, over the
// game menu): every spell, the mana cheat, monster spawning, every monster
// gone, every world of the universe reached, resources, the developer mode's
// view of the objects' proximity bins. The line under the
// buttons says what the last one did.
#include "ui_hud.h"
#include "ui_hud_common.h"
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

// Opens every world of the universe ("revealed" = true in each world's
// table, kept with the universe), so the universe screen offers them all.
void reveal_worlds() {
  HSQUIRRELVM v = worlds.vm;
  if (!v || worlds.isNull()) return;
  SQInteger top = sq_gettop(v);
  worlds.push(v);
  int n = sq_gettype(v, -1) == OT_ARRAY ? (int)sq_getsize(v, -1) : 0;
  for (int i = 0; i < n; i++) {
    sq_pushinteger(v, i);
    if (SQ_SUCCEEDED(sq_rawget(v, -2)) && sq_gettype(v, -1) == OT_TABLE) {
      sq_pushstring(v, "revealed", -1);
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
    {"Reveal worlds", "Every world of the universe is open", reveal_worlds},
    {"10 of each resource", "Resources added", add_resources},
    {"Object bins", "Object bins view switched (developer mode)", toggle_object_bins_view},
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
    title = ui_add(panel, UI_TITLE, "heading", "Cheats");
    title->align = DIST_ALIGN_HCENTER;
    for (int i = 0; i < NUM_CHEATS; i++) {
      buttons[i] = ui_add(panel, UI_BUTTON, "danger", CHEATS[i].name);
      buttons[i]->value = i;
    }
    status = ui_add(panel, UI_LABEL, "note", "");
    status->align = DIST_ALIGN_HCENTER;
    backButton = ui_add(panel, UI_BUTTON, "primary", "Back");
  }
  void onShow() override {
    status->text = "For trying the game out; nothing here is kept as a setting";
    setFocus(buttons[0]);
  }
  void onAction(UiElement* el) override {
    if (el == backButton) return ui_close_front();
    const Cheat& c = CHEATS[el->value];
    c.run();
    status->text = c.done;
    debug("gameobj: cheat '%s'", c.name);
  }
  void arrange(float w, float h) override {
    float pw = 1000, rows = (float)((NUM_CHEATS + 1) / 2), ph = 150 + 100 * rows + 190;
    ui_place(panel, (w - pw) * 0.5f, (h - ph) * 0.5f, pw, ph);
    ui_place(title, 0, 20, pw, 80);
    float bw = (pw - 3 * 50) * 0.5f;
    for (int i = 0; i < NUM_CHEATS; i++)
      ui_place(buttons[i], 50 + (bw + 50) * (float)(i % 2), 130 + 100 * (float)(i / 2), bw, 80);
    ui_place(status, 40, 130 + 100 * rows + 10, pw - 80, 44);
    ui_place(backButton, (pw - 280) * 0.5f, ph - 110, 280, 80);
  }
};

}  // namespace

// Over the game menu that the developer key opened first.
void open_cheat_menu() { ui_open(UI_SCREEN(cheat_menu_screen)); }

void link_cheat_screen() {
  cheat_menu_screen_Class::createScreen = [] { return (BaseGuiScreen*)new CheatScreen; };
}

}  // namespace gameobj
