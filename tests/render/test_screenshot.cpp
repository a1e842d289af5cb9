// Screenshots: the picture's name (numbered within one second), the opaque
// PNG the frame becomes, and Print Screen's files in the per-user folder.
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <vector>
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
#include "tests/render/gl_fixture.h"

namespace fs = std::filesystem;

static struct tm noon_time() {
  struct tm t = {};
  t.tm_year = 2026 - 1900, t.tm_mon = 11, t.tm_mday = 3, t.tm_hour = 9, t.tm_min = 5, t.tm_sec = 7;
  return t;
}

TEST(Screenshot, NameIsNumberedPastExistingFiles) {
  struct Case {
    bool with_time;
    std::vector<const char*> existing;
    const char* expected;
  };
  const Case cases[] = {
      {true, {}, "shots/shot2026_12_03_09_05_07.png"},
      {true, {"shots/shot2026_12_03_09_05_07.png"}, "shots/shot2026_12_03_09_05_07_2.png"},
      {true, {"shots/shot2026_12_03_09_05_07.png", "shots/shot2026_12_03_09_05_07_2.png"},
       "shots/shot2026_12_03_09_05_07_3.png"},
      // A gap is not filled: only the plain name and following numbers count.
      {true, {"shots/shot2026_12_03_09_05_07_2.png"}, "shots/shot2026_12_03_09_05_07.png"},
      {false, {}, "shots/shot.png"},
      {false, {"shots/shot.png"}, "shots/shot_2.png"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    fs::create_directories(dir.file("shots"));
    for (const char* f : c.existing) write_file(dir.file(f), "x");
    struct tm t = noon_time();
    PathString p = screenshot_path((dir.path + "/").c_str(), c.with_time ? &t : nullptr);
    EXPECT_EQ(std::string(p.c_str()), dir.file(c.expected));
  }
}

// Every pixel comes out opaque whatever alpha the surface held, and the
// channels land in the PNG's red, green, blue order.
TEST(Screenshot, EncodedPixelsAreOpaqueRgb) {
  const uint32_t surface[] = {0x00112233u, 0x80FF0000u, 0xFF00FF00u, 0x12345678u,  // row 0 (+ padding)
                              0x000000FFu, 0x7FFFFFFFu, 0x00000000u, 0xDEADBEEFu};
  DynArray<uint8_t> png;
  ASSERT_TRUE(encode_screenshot_png((const uint8_t*)surface, 3, 2, 16, png));
  int w, h, n;
  uint8_t* rgba = stbi_load_from_memory(png.data(), png.count(), &w, &h, &n, 0);
  ASSERT_NE(rgba, nullptr);
  EXPECT_EQ(w, 3);
  EXPECT_EQ(h, 2);
  EXPECT_EQ(n, 4);
  const int rows[2][3] = {{0, 1, 2}, {4, 5, 6}};
  for (int y = 0; y < 2; y++)
    for (int x = 0; x < 3; x++) {
      uint32_t s = surface[rows[y][x]];
      const uint8_t* p = rgba + (y * 3 + x) * 4;
      EXPECT_EQ(p[0], (s >> 16) & 0xFF) << x << "," << y;
      EXPECT_EQ(p[1], (s >> 8) & 0xFF);
      EXPECT_EQ(p[2], s & 0xFF);
      EXPECT_EQ(p[3], 255);
    }
  stbi_image_free(rgba);
  EXPECT_FALSE(encode_screenshot_png((const uint8_t*)surface, 3, 2, 8, png));  // pitch shorter than a row
}

// Two presses in a row (within one second, or straddling one) keep both
// pictures, each a whole opaque frame of the window's size.
TEST(Screenshot, TwoPicturesInARowKeepBoth) {
  test_window();
  TempDir home;
  const char* old = getenv("XDG_DATA_HOME");
  std::string saved = old ? old : "";
  setenv("XDG_DATA_HOME", home.path.c_str(), 1);
  d3d_frame_callback = [](float) { clear_view(D3dColor(0x00336699)); };  // alpha 0 on screen
  flush_gpu();  // frames are paced on the GPU's progress: a busy machine could skip this one
  ASSERT_TRUE(render_d3d_frame(0.5f));
  present_d3d_frame();
  flush_gpu();
  d3d_frame_callback = nullptr;

  take_screenshot();
  take_screenshot();
  std::vector<fs::path> files;
  for (auto& e : fs::directory_iterator(home.file("Quorvale/shots"))) files.push_back(e.path());
  ASSERT_EQ(files.size(), 2u);
  for (const fs::path& f : files) {
    int w, h, n;
    uint8_t* rgba = stbi_load(f.c_str(), &w, &h, &n, 4);
    ASSERT_NE(rgba, nullptr) << f;
    EXPECT_EQ(w, TEST_WD);
    EXPECT_EQ(h, TEST_HT);
    int opaque_blue = 0;
    for (int i = 0; i < w * h; i++)
      opaque_blue += rgba[i * 4] == 0x33 && rgba[i * 4 + 1] == 0x66 && rgba[i * 4 + 2] == 0x99 && rgba[i * 4 + 3] == 255;
    EXPECT_EQ(opaque_blue, w * h);
    stbi_image_free(rgba);
  }
  if (old)
    setenv("XDG_DATA_HOME", saved.c_str(), 1);
  else
    unsetenv("XDG_DATA_HOME");
}
