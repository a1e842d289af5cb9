// Pictures of the spells in play, for looking at them: a "hills" world of the
// sandbox, the god in play with every spell, and one cast per picture made
// with the spell button at the point under the cursor; each picture is taken
// some steps after its cast, while the spell is at work.
// Usage: spell_shot <out folder> [low|high] [seed] [spell name part]
// Writes <out folder>/<nn>_<spell>_<steps>.png for each spell shown (only
// those whose class name holds the given part, when one is given).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include "app/app.h"
#include "base/config.h"
#include "game/camera.h"
#include "game/game_mode.h"
#include "game/world_session.h"
#include "input/input.h"
#include "objects/gameobj_ops.h"
#include "objects/player.h"
#include "objects/spells.h"
#include "platform/paths.h"
#include "platform/window.h"
#include "render/d3d_render.h"
#include "render/font.h"
#include "render/renderBatch.h"
#include "script/sqbind.h"
#include "world/noise.h"
#include "world/worldGen.h"

static void frame() {
  update_app(0.05f);
  render_d3d_frame(0.05f);
  present_d3d_frame();
}

static void click_left() {
  SDL_Event e = {};
  e.type = SDL_MOUSEBUTTONDOWN;
  e.button.button = SDL_BUTTON_LEFT;
  e.button.state = SDL_PRESSED;
  input_on_sdl_event(e);
  e.type = SDL_MOUSEBUTTONUP;
  e.button.state = SDL_RELEASED;
  input_on_sdl_event(e);
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: spell_shot <out folder> [low|high] [seed]\n");
    return 2;
  }
  std::string out = argv[1];
  bool high = argc > 2 && !strcmp(argv[2], "high");
  const char* args[] = {"spell_shot", "-win", "-720", high ? "-gfx-high" : "-gfx-low", "-start", "sandbox"};
  snprintf(app_path, sizeof(app_path), "%s/", QV_SHOT_GAME_DIR);
  read_app_config(6, (char**)args);
  isFullscreen = false;
  uint64_t seed = argc > 3 ? strtoull(argv[3], nullptr, 10) : 12345;
  game_rnd_seed = seed;
  if (!open_main_window() || !check_d3d_device()) {
    fprintf(stderr, "no window or GL device\n");
    return 1;
  }
  common_vb_writer.init(65536, 4);
  init_font();
  init_game_systems();
  std::string script = "function generate_world(name) { build_world(\"hills\"); }";
  if (!sqbind::run_buffer(world_script.vm, script.c_str(), (int)script.size(), "spell_shot")) {
    fprintf(stderr, "can't set the world type\n");
    return 1;
  }
  world_script_funcs.generate_world.set(world_script.vm, sqbind::SqObject::root(world_script.vm), "generate_world");

  struct Shot {
    const char* spell;
    int steps;  // after the cast
  };
  const Shot shots[] = {
      {"FireballSpell", 8},  {"FireballSpell", 30},    {"HillSpell", 60},          {"VolcanoSpell", 160},
      {"MeteorSpell", 12},   {"MeteorSpell", 60},      {"ThunderstormSpell", 70},  {"WaterballSpell", 20},
      {"FaultSpell", 80},    {"WaterSourceSpell", 200}, {"LightningSpell", 2},      {"CastleSpell", 60},
  };
  int failures = 0;
  for (int i = 0; i < (int)(sizeof(shots) / sizeof(shots[0])); i++) {
    const Shot& s = shots[i];
    if (argc > 4 && !strstr(s.spell, argv[4])) continue;
    game_rnd_seed = seed;
    generate_world("game");
    init_spell_grid();
    add_all_spells();
    vec4f start = player_start_pos;
    Player* p = local_player;  // the world's generation placed it at the start
    if (!p) {
      fprintf(stderr, "no player\n");
      return 1;
    }
    p->pos = v_add(start, v_make(0, 14.0f, 0, 0));
    p->initPlayer();
    camera_yaw = 0.6f;
    camera_pitch = -0.55f;
    set_camera_pos(p->getPos());
    set_game_mode(play_mode);
    // A free cursor at the screen's centre: the spells aim there.
    play_control.mouse_captured = false;
    SDL_Event m = {};
    m.type = SDL_MOUSEMOTION;
    m.motion.x = d3d_wd / 2;
    m.motion.y = d3d_ht / 2;
    input_on_sdl_event(m);
    for (int k = 0; k < 10; k++) frame();
    SpellInfo* info = get_spell_info(s.spell);
    p->selectSpell(0, info->class_id);
    click_left();
    for (int k = 0; k < s.steps; k++) frame();
    char name[512];
    snprintf(name, sizeof(name), "%s/%02d_%s_%d.png", out.c_str(), i, s.spell, s.steps);
    if (!save_screenshot_png(name)) {
      fprintf(stderr, "can't save %s\n", name);
      failures++;
    } else {
      printf("%s\n", name);
    }
  }
  close_all_systems();
  return failures ? 1 : 0;
}
