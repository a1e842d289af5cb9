// Pictures of the module's in-game screens, for looking at them:
//   hud_shot <out folder> [width height]
// starts the game headless in a sandbox world (settings in a temporary
// folder) and writes play.png (the spell bar with a message), grid.png (the
// spell grid, crafting panel and a tooltip), map.png, dev_map.png,
// options.png, controls.png and cheats.png, driven by real input events.
#include <cstdio>
#include <cstdlib>
#include <string>
#include "game/game_mode.h"
#include "gameobj/ui_common.h"
#include "input/input.h"
#include "objects/gameobj_ops.h"
#include "objects/player.h"
#include "objects/spells.h"
#include "render/d3d_render.h"
#include "tests/hud/hud_fixture.h"
#include "tests/support/test_support.h"

static std::string out;

static void shot(const char* name) {
  hud_frame();
  hud_frame();
  std::string p = out + "/" + name;
  if (!hud_shot(p)) fprintf(stderr, "can't save %s\n", p.c_str());
}

static gameobj::UiElement* find_text(BaseGuiElement* e, const char* text) {
  auto* u = static_cast<gameobj::UiElement*>(e);
  if (u->text == text) return u;
  for (BaseGuiElement* c : e->children)
    if (auto* f = find_text(c, text)) return f;
  return nullptr;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: hud_shot <out folder> [width height]\n");
    return 2;
  }
  out = argv[1];
  std::string wd = argc > 3 ? argv[2] : "1280", ht = argc > 3 ? argv[3] : "720";
  TempDir home;
  setenv("XDG_DATA_HOME", home.path.c_str(), 1);
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  start_hud_game({"-win", "-start", "sandbox"});
  resize_d3d(atoi(wd.c_str()), atoi(ht.c_str()), false, true);
  hud_enter_play();
  hud_steps(20);
  if (local_player) {
    local_player->selectSpell(0, get_spell_info("FireballSpell")->class_id);
    local_player->selectSpell(1, get_spell_info("CastleSpell")->class_id);
  }
  show_screen_message("Welcome to Greenhollow");
  show_screen_sub_message("Found your castle, then claim the mana wells");
  hud_steps(10);
  shot("play.png");

  show_crafting_ui("Guard tower");
  add_crafting_cost(0, 3);
  add_crafting_cost(2, 1);
  hud_step({key_event(true, SDL_SCANCODE_LCTRL)});
  gameobj::UiElement* cell = find_text(spells_gui_screen->root, "10");
  if (cell) {
    float x = (cell->rect[0] + cell->rect[2]) * 0.5f, y = (cell->rect[1] + cell->rect[3]) * 0.5f;
    hud_step({move_event(x, y)});
  }
  hud_steps(12);
  shot("grid.png");
  hud_step({key_event(false, SDL_SCANCODE_LCTRL)});
  hud_step({move_event(5, 5)});
  hud_steps(4);

  hud_step({key_event(true, SDL_SCANCODE_TAB)});
  hud_steps(2);
  shot("map.png");
  hud_step({key_event(false, SDL_SCANCODE_TAB)});

  set_game_mode(dev_mode);
  hud_steps(2);
  shot("dev_map.png");
  set_game_mode(play_mode);

  hud_tap(SDL_SCANCODE_ESCAPE);
  hud_steps(4);
  shot("game_menu.png");
  if (auto* b = find_text(cur_game_screen->root, "Options")) hud_click(b);
  hud_steps(6);
  if (auto* b = find_text(cur_game_screen->root, "Controls")) hud_step({move_event((b->rect[0] + b->rect[2]) / 2, (b->rect[1] + b->rect[3]) / 2)});
  hud_steps(4);
  shot("options.png");
  if (auto* b = find_text(cur_game_screen->root, "Controls")) hud_click(b);
  hud_steps(6);
  if (auto* b = find_text(cur_game_screen->root, "Tab")) hud_click(b);
  hud_steps(2);
  shot("controls.png");
  hud_tap(SDL_SCANCODE_ESCAPE);
  hud_tap(SDL_SCANCODE_ESCAPE);
  hud_tap(SDL_SCANCODE_ESCAPE);
  hud_steps(4);
  open_cheat_menu();
  hud_steps(6);
  shot("cheats.png");
  return 0;
}
