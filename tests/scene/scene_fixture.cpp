/*
 * Prepares a test app folder once per process and builds the scene's GPU parts for one gfx
 * quality. The folder gets symlinks to shaders, textures, meshes and the game's sky script, named
 * by two environment variables, plus a generated grey detail texture and a wrapping sky script.
 * scene_init rebuilds only when the quality changes, and `cur_quality` records what is built. The
 * other helpers set up a flat world and the camera, run frames and read back pixel colours and
 * stencil values.
 */
#include "tests/scene/scene_fixture.h"
#include <epoxy/gl.h>
#include <unistd.h>
#include <cstdlib>
#include <string>
#include <vector>
#include "base/config.h"
#include "game/camera.h"
#include "game/frame_sequence.h"
#include "render/d3d_render.h"
#include "scene/hmRender.h"
#include "scene/postfx.h"
#include "scene/sky.h"
#include "tests/render/gl_fixture.h"
#include "tools/dds_writer.h"
#include "world/heightmap.h"

// A value of -1 means nothing is built yet, so scene_init has nothing to close.
static int cur_quality = -1;

// An unset variable gives an empty string, which the callers test with empty().
static std::string env(const char* name) {
  const char* v = getenv(name);
  return v ? v : "";
}

static void link_into_app(const std::string& from, const char* name) {
  std::string to = test_app_dir().file(name);
  // Any existing link is removed first, because symlink fails if the target name already exists.
  unlink(to.c_str());
  ASSERT_EQ(symlink(from.c_str(), to.c_str()), 0) << from;
}

static void prepare_app_folder() {
  static bool done = false;
  if (done) return;
  // The flag is set before the checks, so a failed setup is not retried by later tests.
  done = true;
  std::string src = env("QV_SOURCE_DIR"), game = env("QV_GAME_DIR");
  ASSERT_FALSE(src.empty());
  ASSERT_FALSE(game.empty());
  link_into_app(src + "/data/shaders", "shaders");
  link_into_app(src + "/data/sky.nut", "game_sky.nut");
  for (const char* t : {"foam.dds", "lava.dds", "noise.dds", "blendfx.dds", "glowfx.dds", "lightning.dds"})
    link_into_app(game + "/" + t, t);
  link_into_app(game + "/meshes", "meshes");
  // Detail: mid grey at every level, so that it changes no colour.
  std::vector<uint8_t> levels;
  // The loop takes n through 4, 2 and 1, giving 16 + 4 + 1 = 21 pixels (84 bytes), one level for
  // each of the 3 mip levels passed to build_dds.
  for (int n = 4; n >= 1; n /= 2)
    for (int i = 0; i < n * n; i++) levels.insert(levels.end(), {128, 128, 128, 128});
  ASSERT_TRUE(write_dds_file(test_app_dir().file("detail.dds").c_str(), build_dds(DDSW_A8R8G8B8, 4, 4, 3, levels)));
  // The script keeps the game's function under a new name, then redefines it to add the "broken"
  // and "echo" names.
  write_app_file("sky.nut",
                 "include(\"game_sky.nut\");\n"
                 "game_sky_colors <- get_sky_colors;\n"
                 "function get_sky_colors(zenith, name) {\n"
                 "  if (name == \"broken\") throw \"broken sky\";\n"
                 "  if (name == \"echo\") { local r = game_sky_colors(zenith, \"normal\"); r[9] = [zenith, 0, 0]; return r; }\n"
                 "  return game_sky_colors(zenith, name);\n"
                 "}\n");
}

void scene_init(int q) {
  prepare_app_folder();
  // The grids below are made only once, whatever the quality.
  if (q == cur_quality) return;
  static bool grids = false;
  if (!grids) {
    gfx_quality = 1;  // the flow grids exist only when the grids are made in high quality
    HeightmapData::init_grids();
    grids = true;
  }
  // Parts are closed in the reverse of their init order.
  if (cur_quality >= 0) {
    close_post_effects();
    close_hm_render();
    close_sky();
    close_scene_targets();
  }
  gfx_quality = q;
  use_postfx = true;
  init_scene_targets();
  init_sky();
  init_hm_render();
  init_post_effects();
  cur_quality = q;
}

int scene_quality() { return cur_quality; }

void flat_world(float h, uint32_t color) {
  using namespace HeightmapData;
  reset();
  for (int i = 0; i < HMAP_CELLS; i++) {
    // Setting both `hmap` and `target_hmap` leaves no height change to interpolate.
    hmap[i] = target_hmap[i] = h;
    water[i] = tmpw[i] = Water{};
    surface[i].color = D3dColor(color);
    surface[i].top_color = D3dColor(0);
    surface[i].info = info_with_ground(0, GT_ROCK);
  }
  reset_fluid_surfaces();
}

void clay_world_scene(int q) {
  scene_init(q);
  use_ppaa = false;
  use_postfx = false;
  use_fog = false;
  use_wireframe = false;
  flat_world(0, CLAY);
  set_sky_name("normal");
  set_sun_dir(false, v_make(0, 1, 0, 0));
}

void settle_scene(int steps) {
  for (int i = 0; i < steps; i++) {
    update_fluid_surfaces(0.05f);
    step_sky();
    draw_scene_frame(0.05f);
  }
}

void place_camera(vec4f p, float pitch) {
  set_camera_pos(p);
  camera_yaw = 0;
  camera_pitch = pitch;
  camera_roll = prev_camera_roll = 0;
  camera_zoom = prev_camera_zoom = 1;
  cur_view_itm = camera_matrix(0);
  // mat_inverse_rigid assumes the matrix holds only rotation and translation.
  cur_view_tm = mat_inverse_rigid(cur_view_itm);
}

void draw_scene_frame(float t) {
  render_scene(t);
  finish_frame();
}

Rgb back_pixel(int x, int y) {
  uint32_t p = target_pixel(x, y);
  // The shifts read the pixel as 0xAARRGGBB; for example, CLAY 0xFF996633 gives (153, 102, 51).
  return {(int)((p >> 16) & 255), (int)((p >> 8) & 255), (int)(p & 255)};
}

int scene_stencil(int x, int y) {
  uint8_t s = 0;
  // Pack alignment 1 makes the read write a single byte into `s`.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(x, y, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, &s);
  return s;
}
