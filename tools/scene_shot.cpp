// Pictures of the world on screen, for looking at the renderer: one world
// of a given type (as the sandbox mode makes them) drawn from the player's
// start or from high above, in either quality, or the world map texture,
// saved as a PNG.
// Usage: scene_shot <world type> <low|high> <start|above|map> <out.png> [seed]
#include <epoxy/gl.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "app/app.h"
#include "base/config.h"
#include "game/camera.h"
#include "game/game_mode.h"
#include "game/world_session.h"
#include "platform/paths.h"
#include "platform/window.h"
#include "render/d3d_render.h"
#include "render/font.h"
#include "render/renderBatch.h"
#include "scene/hmRender.h"
#include "script/sqbind.h"
#include "world/noise.h"
#include "world/worldGen.h"

// The map texture as it stands, rows of increasing z from the top.
static bool save_world_map_png(const char* path) {
  Texture* t = HeightmapRenderer::mapTex;
  if (!t || !t->texture) return false;
  std::vector<uint8_t> bgra((size_t)t->width * t->height * 4);
  glGetTextureImage(t->texture, 0, GL_BGRA, GL_UNSIGNED_BYTE, (GLsizei)bgra.size(), bgra.data());
  DynArray<uint8_t> png;
  if (!encode_screenshot_png(bgra.data(), t->width, t->height, t->width * 4, png)) return false;
  FILE* f = fopen(path, "wb");
  if (!f) return false;
  bool ok = fwrite(png.data(), 1, (size_t)png.num, f) == (size_t)png.num;
  return fclose(f) == 0 && ok;
}

int main(int argc, char** argv) {
  if (argc < 5) {
    fprintf(stderr, "usage: scene_shot <world type> <low|high> <start|above|map> <out.png> [seed]\n");
    return 2;
  }
  std::string type = argv[1];
  bool high = !strcmp(argv[2], "high");
  bool map = !strcmp(argv[3], "map");
  bool above = map || !strcmp(argv[3], "above");
  const char* args[] = {"scene_shot", "-win", "-720", high ? "-gfx-high" : "-gfx-low", "-start", "sandbox"};
  snprintf(app_path, sizeof(app_path), "%s/", QV_SHOT_GAME_DIR);
  read_app_config(6, (char**)args);
  isFullscreen = false;
  game_rnd_seed = argc > 5 ? strtoull(argv[5], nullptr, 10) : 12345;
  if (!open_main_window() || !check_d3d_device()) {
    fprintf(stderr, "no window or GL device\n");
    return 1;
  }
  common_vb_writer.init(65536, 4);
  init_font();
  init_game_systems();
  // The sandbox's world of the asked type.
  std::string script = "function generate_world(name) { build_world(\"" + type + "\"); }";
  if (!sqbind::run_buffer(world_script.vm, script.c_str(), (int)script.size(), "scene_shot")) {
    fprintf(stderr, "can't set the world type\n");
    return 1;
  }
  world_script_funcs.generate_world.set(world_script.vm, sqbind::SqObject::root(world_script.vm), "generate_world");
  game_rnd_seed = argc > 5 ? strtoull(argv[5], nullptr, 10) : 12345;
  generate_world("game");
  vec4f start = player_start_pos;
  if (above) {
    set_camera_pos(v_make(v_x(start), 150.0f, v_z(start), 1));
    camera_pitch = -1.1f;
  } else {
    set_camera_pos(v_add(start, v_make(0, 2.5f, 0, 0)));
    camera_pitch = -0.25f;
  }
  set_game_mode(dev_mode);
  // Some steps and frames, so that the fluids settle into their surfaces
  // and the temporal filters fill.
  for (int i = 0; i < 24; i++) {
    update_app(0.05f);
    if (above) set_camera_pos(v_make(v_x(start), 150.0f, v_z(start), 1));
    else set_camera_pos(v_add(start, v_make(0, 2.5f, 0, 0)));
    render_d3d_frame(0.05f);
    present_d3d_frame();
  }
  bool ok = map ? save_world_map_png(argv[4]) : save_screenshot_png(argv[4]);
  close_all_systems();
  return ok ? 0 : 1;
}
