// The game module with its meshes on a real (offscreen) device, its
// application folder a temporary one; closed again at the end of the scope.
#pragma once
#include <SDL2/SDL.h>
#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include "objects/gameobj_host.h"
#include "objects/gameobj_ops.h"
#include "render/instRender.h"
#include "render/renderBatch.h"
#include "tests/worldgen/worldgen_fixture.h"
#include "world/heightmap.h"

struct DrawingModule {
  TempDir dir;
  char saved_app_path[sizeof(app_path)];
  SDL_Window* win = nullptr;

  bool open() {
    memcpy(saved_app_path, app_path, sizeof(app_path));
    snprintf(app_path, sizeof(app_path), "%s/", dir.path.c_str());
    std::string game = test_folder("QV_GAME_DIR");
    if (symlink((game + "/meshes").c_str(), dir.file("meshes").c_str()) != 0) return false;
    if (symlink((game + "/shaders").c_str(), dir.file("shaders").c_str()) != 0) return false;
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return false;
    win = SDL_CreateWindow("objects", 0, 0, 320, 240, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!win || !init_d3d(win, 320, 240, false, false)) return false;
    common_vb_writer.init(65536, 4);
    HeightmapData::init_grids();
    HeightmapData::reset();
    load_gameobj_module((game + "/" GAMEOBJ_MODULE_FILE).c_str());
    init_gameobj();
    init_inst_render();
    set_back_buffer_target();
    return tree1_inst.isReady();
  }
  ~DrawingModule() {
    remove_all_gameobj();
    close_inst_render();
    unload_gameobj_module();
    close_d3d();
    if (win) SDL_DestroyWindow(win);
    memcpy(app_path, saved_app_path, sizeof(app_path));
  }
};
