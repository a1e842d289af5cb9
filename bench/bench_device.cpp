#include "bench/bench_device.h"
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include "platform/paths.h"
#include "render/d3d_render.h"
#include "render/renderBatch.h"

static const int BENCH_WD = 1280, BENCH_HT = 720;

bool make_bench_app_folder(BenchDevice& dev) {
  char dir[] = "/tmp/qvbench-XXXXXX";
  if (!mkdtemp(dir)) return false;
  dev.dir = dir;
  snprintf(app_path, sizeof(app_path), "%s/", dir);
  return true;
}

bool link_into_bench_app(const BenchDevice& dev, const std::string& from, const char* name) {
  return symlink(from.c_str(), (dev.dir + "/" + name).c_str()) == 0;
}

bool open_bench_device(BenchDevice& dev, int vb_bytes) {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return false;
  dev.window = SDL_CreateWindow("bench", 0, 0, BENCH_WD, BENCH_HT, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (!dev.window || !init_d3d(dev.window, BENCH_WD, BENCH_HT, false, false)) return false;
  common_vb_writer.init(vb_bytes, 4);
  return true;
}

void close_bench_device(BenchDevice& dev) {
  common_vb_writer.close();
  close_d3d();
  if (dev.window) SDL_DestroyWindow(dev.window);
  dev.window = nullptr;
  SDL_Quit();
  if (!dev.dir.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(dev.dir, ec);
  }
}
