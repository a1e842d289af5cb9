// The real render device for the benchmarks that draw (llvmpipe when
// headless): a private application folder that sees the game's data, a
// hidden 1280 x 720 window with its GL device and the shared vertex writer.
#pragma once
#include <SDL2/SDL.h>
#include <string>

struct BenchDevice {
  std::string dir;  // the application folder, without a trailing separator
  SDL_Window* window = nullptr;
};

// Makes a fresh folder under /tmp and points app_path at it.
bool make_bench_app_folder(BenchDevice& dev);
// Makes name in the application folder a link to from (a file or a folder).
bool link_into_bench_app(const BenchDevice& dev, const std::string& from, const char* name);
// Opens the window (the offscreen video driver unless one is chosen), the
// device and common_vb_writer with vb_bytes bytes.
bool open_bench_device(BenchDevice& dev, int vb_bytes = 65536);
// Closes what open_bench_device opened and removes the application folder.
void close_bench_device(BenchDevice& dev);
