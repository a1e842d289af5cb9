// The generated effect textures load through the game's texture reader and
// hold their pictures where the particle and trail drawing looks for them.
#include <gtest/gtest.h>
#include <string>
#include "render/textures.h"
#include "tests/render/gl_fixture.h"

static int alpha(uint32_t argb) { return (int)(argb >> 24); }
static int red(uint32_t argb) { return (int)((argb >> 16) & 255); }

TEST(FxTextures, AtlasesLoadWithTheirPicturesInPlace) {
  test_window();
  struct {
    const char* name;
    int wd, ht;
    int bright_x, bright_y;  // the centre of a picture
    int dark_x, dark_y;      // a corner between pictures
  } cases[] = {
      {"glowfx.dds", 512, 256, 32, 96, 1, 65},     // trail head flare
      {"blendfx.dds", 512, 256, 32, 32, 1, 1},     // first smoke puff
      {"lightning.dds", 256, 64, 100, 32, 100, 0}, // core and edge of the bolt
  };
  for (auto& c : cases) {
    std::string path = std::string(QV_GAME_DIR) + "/" + c.name;
    Texture* tex = get_texture(path.c_str(), false);
    ASSERT_NE(tex, nullptr) << c.name;
    EXPECT_EQ(tex->width, c.wd) << c.name;
    EXPECT_EQ(tex->height, c.ht) << c.name;
    uint32_t bright = texture_pixel(tex, c.bright_x, c.bright_y), dark = texture_pixel(tex, c.dark_x, c.dark_y);
    EXPECT_GT(alpha(bright), 150) << c.name;
    EXPECT_LT(alpha(dark), 40) << c.name;
    EXPECT_GT(red(bright), 100) << c.name;
    free_texture(tex);
  }
}
