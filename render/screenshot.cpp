// Saving the presented frame as a PNG: Print Screen's numbered pictures in
// the per-user "shots" folder, and the automation's -shot file.
#include <sys/stat.h>
#include <cstring>
#include <ctime>
#include "base/log.h"
#include "lib/check.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "render/d3d_render.h"
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

static void append_bytes(void* context, void* data, int size) {
  ((DynArray<uint8_t>*)context)->append((const uint8_t*)data, size);
}

bool encode_screenshot_png(const uint8_t* bgra, int width, int height, int pitch, DynArray<uint8_t>& png) {
  png.clear();
  if (!bgra || width < 1 || height < 1 || pitch < width * 4) return false;
  // The grabbed surface's alpha is whatever the frame left there; a picture
  // must be opaque, so every pixel's alpha becomes 255.
  DynArray<uint8_t> rgba;
  rgba.resize(width * height * 4);
  for (int y = 0; y < height; y++) {
    const uint8_t* s = bgra + (size_t)y * pitch;
    uint8_t* d = rgba.data() + (size_t)y * width * 4;
    for (int x = 0; x < width; x++, s += 4, d += 4) d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = 255;
  }
  return stbi_write_png_to_func(append_bytes, &png, width, height, 4, rgba.data(), width * 4) != 0;
}

// Grabs the front buffer, encodes and writes it; the grab is released
// whatever happens. grabbed tells whether there was a frame at all.
static bool save_front_buffer(const char* path, bool& grabbed) {
  int w = 0, h = 0, pitch = 0;
  const uint8_t* bgra = (const uint8_t*)grab_front_buffer(w, h, pitch);
  grabbed = bgra != nullptr;
  if (!grabbed) return false;
  DynArray<uint8_t> png;
  bool ok = encode_screenshot_png(bgra, w, h, pitch, png);
  release_front_buffer();
  return ok && write_file_replacing(path, png.data(), (size_t)png.count());
}

bool save_screenshot_png(const char* path) {
  bool grabbed;
  if (!save_front_buffer(path, grabbed)) {
    if (!grabbed)
      debug("can't save screenshot '%s': no frame to grab", path);
    else
      debug("failed to save screenshot to '%s'", path);
    return false;
  }
  debug("saved screenshot '%s'", path);
  return true;
}

static bool file_exists(const char* path) {
  struct stat st;
  return stat(path, &st) == 0;
}

PathString screenshot_path(const char* folder, const struct tm* local) {
  TempString<64> stem("shots/shot");
  if (local)
    stem.printf("shots/shot%4u_%02u_%02u_%02u_%02u_%02u", (unsigned)(local->tm_year + 1900),
                (unsigned)(local->tm_mon + 1), (unsigned)local->tm_mday, (unsigned)local->tm_hour,
                (unsigned)local->tm_min, (unsigned)local->tm_sec);
  PathString path;
  path.printf("%s%s.png", folder, stem.c_str());
  // Pictures taken within one second share the stem; a number keeps each
  // one instead of overwriting the player's earlier picture.
  for (int n = 2; file_exists(path.c_str()); n++) {
    if (n > 9999) return PathString();
    path.printf("%s%s_%d.png", folder, stem.c_str(), n);
  }
  return path;
}

void take_screenshot() {
  // The shown frame was not kept: keep the next one and save that.
  if (!front_buffer_readable()) {
    take_screenshot_after_present();
    return;
  }
  int64_t start = get_ref_time();
  debug("screenshot...");
  int w = 0, h = 0, pitch = 0;
  const uint8_t* bgra = (const uint8_t*)grab_front_buffer(w, h, pitch);
  if (!bgra) return;  // no frame to save: silently, like a key press that did nothing
  time_t now = time(nullptr);
  struct tm local_buf;
  struct tm* local = localtime_r(&now, &local_buf);
  make_folders(get_appdata_folder_path("shots").c_str());
  PathString path = screenshot_path(get_appdata_folder_path("").c_str(), local);
  DynArray<uint8_t> png;
  bool ok = path.length() > 0 && encode_screenshot_png(bgra, w, h, pitch, png) &&
            write_file_replacing(path.c_str(), png.data(), (size_t)png.count());
  release_front_buffer();
  if (ok)
    debug("screenshot captured to '%s' in %d ms", path.c_str(), get_time_msec(get_ref_time() - start));
  else
    debug("failed to save screenshot to '%s'", path.c_str());
}
