// Distance-field text and icons: the description readers and their refusals,
// character ranges, kerning, text boxes and layout, icon quads, and the real
// generated font and icons drawn through the device.
#include <gtest/gtest.h>
#include <cmath>
#include <cstdlib>
#include <sys/stat.h>
#include <string>
#include "platform/paths.h"
#include "render/distFont.h"
#include "render/font.h"
#include "render/renderBatch.h"
#include "render/textures.h"
#include "render/uiDraw.h"
#include "tests/render/gl_fixture.h"

namespace {

// A font of size 10, spread 2, line height 12: every glyph 32-126 is 6 x 8
// pixels, its top 8 above the baseline, advancing 5; the space has no picture.
std::string font_text(const std::string& extra_chars = "", int extra_count = 0,
                      const std::string& kernings = "kernings count=1\nkerning first=65 second=86 amount=-1\n") {
  std::string s =
      "info face=\"Test\" size=10 spread=2\n"
      "common lineHeight=12 base=0 scaleW=100 scaleH=100\n"
      "page id=0 file=\"test_font\"\n";
  s += "chars count=" + std::to_string(95 + extra_count) + "\n";
  for (int c = 32; c < 127; c++)
    s += "char id=" + std::to_string(c) + " x=" + std::to_string(c % 10 * 10) + " y=" + std::to_string(c / 10 * 9) +
         (c == 32 ? " width=0 height=0" : " width=6 height=8") + " xoffset=0 yoffset=8 xadvance=5\n";
  s += extra_chars;
  s += kernings;
  return s;
}

bool parse_font(DistFont& f, const std::string& text) {
  return f.parse(text.data(), (int)text.size(), "test.fnt", nullptr);
}

TEST(DistFontReader, RefusesBadDescriptionsNamingTheLine) {
  const std::string good = font_text();
  auto replace_line = [&](int n, const std::string& line) {
    std::string s = good;
    size_t at = 0;
    for (int i = 1; i < n; i++) at = s.find('\n', at) + 1;
    s.replace(at, s.find('\n', at) - at, line);
    return s;
  };
  struct Case {
    std::string text;
    const char* where;
  } cases[] = {
      {replace_line(2, "common lineHeight=12 base=1 scaleW=100 scaleH=100"), "test.fnt(2)"},
      {good.substr(0, good.find("kernings")), "test.fnt(100)"},  // ends before the kerning count
      {replace_line(4, "chars count=96"), "test.fnt(100)"},       // more glyphs announced than there are
      {replace_line(5, "char id=70000 x=0 y=0 width=1 height=1 xoffset=0 yoffset=0 xadvance=1"), "test.fnt(5)"},
      {replace_line(5, "char id=-1 x=0 y=0 width=1 height=1 xoffset=0 yoffset=0 xadvance=1"), "test.fnt(5)"},
      {replace_line(5, "char id=32 x=0 y=0 width=1 height=1 xoffset=0 yoffset=0"), "test.fnt(5)"},
      {replace_line(5, "char id=32 x=nan y=0 width=1 height=1 xoffset=0 yoffset=0 xadvance=1"), "test.fnt(5)"},
      {replace_line(3, "page id=0 file=\"" + std::string(300, 'a') + "\""), "test.fnt(3)"},
      {replace_line(3, "page id=0 file=\"" + std::string(240, 'a') + "\" and more"), "test.fnt(3)"},
      {replace_line(1, "info face=\"Test\" size=0 spread=2"), "test.fnt(1)"},
      {replace_line(2, "common lineHeight=12 base=0 scaleW=100 scaleH=99999999999"), "test.fnt(2)"},
      {font_text("", 0, "kernings count=1\nkerning first=65 second=200 amount=1\n"), "test.fnt(101)"},
      {font_text("", 0, "kernings count=2\nkerning first=65 second=66 amount=1\n"), "test.fnt(102)"},
      {replace_line(6, "char id=32 x=0 y=0 width=1 height=1 xoffset=0 yoffset=0 xadvance=1"), "test.fnt(6)"},
      {replace_line(1, "info face=\"" + std::string(300, 'x') + "\" size=10 spread=2"), "test.fnt(1)"},
      {std::string(""), "test.fnt(1)"},
  };
  for (const Case& c : cases) {
    DistFont f;
    EXPECT_FALSE(parse_font(f, c.text)) << c.where;
    EXPECT_NE(std::string(dist_load_error.c_str()).find(c.where), std::string::npos)
        << dist_load_error.c_str() << " should name " << c.where;
    EXPECT_TRUE(f.glyphs.empty());
  }
  DistFont f;
  ASSERT_TRUE(parse_font(f, good)) << dist_load_error.c_str();
  // Windows line ends and trailing blanks are accepted.
  std::string crlf;
  for (char ch : good) crlf += ch == '\n' ? std::string(" \r\n") : std::string(1, ch);
  EXPECT_TRUE(parse_font(f, crlf)) << dist_load_error.c_str();
}

TEST(DistFontReader, IdRangesAndKerningRanges) {
  DistFont f;
  ASSERT_TRUE(parse_font(f, font_text("char id=169 x=0 y=0 width=6 height=8 xoffset=0 yoffset=8 xadvance=7\n", 1,
                                      "kernings count=3\nkerning first=65 second=86 amount=-1\n"
                                      "kerning first=65 second=66 amount=0.5\nkerning first=86 second=65 amount=-2\n")));
  ASSERT_EQ(f.idRanges.count(), 2);
  EXPECT_EQ(f.idRanges[0].first, 32);
  EXPECT_EQ(f.idRanges[0].end, 127);
  EXPECT_EQ(f.idRanges[1].first, 169);
  EXPECT_EQ(f.idRanges[1].index, 95);
  EXPECT_EQ(f.getGlyph(169)->xadvance, 7);
  EXPECT_EQ(f.getGlyph(128), nullptr);
  ASSERT_EQ(f.kerningRanges.count(), 2);
  EXPECT_EQ(f.kerningRanges[0].count, 2);
  EXPECT_FLOAT_EQ(f.getKerning('A', 'B'), 0.5f);
  EXPECT_FLOAT_EQ(f.getKerning('V', 'A'), -2);
  EXPECT_FLOAT_EQ(f.getKerning('B', 'A'), 0);
  EXPECT_FLOAT_EQ(f.getKerning(-1, 'A'), 0);
  EXPECT_NEAR(f.glyphs[1].x, 0.3f, 1e-6f);  // '!' at x = 30 of a 100-wide texture
}

TEST(DistFontLayout, TextBoxes) {
  DistFont f;
  ASSERT_TRUE(parse_font(f, font_text()));
  struct Case {
    const char* text;
    int len;
    DistTextBox box;
    int count;
  } cases[] = {
      {"", -1, {0, 0, 0, 0}, 0},
      {"\n", -1, {0, 0, 0, 0}, 0},
      {"   ", -1, {0, 0, 0, 0}, 0},  // only glyphs of width 0
      {nullptr, -1, {0, 0, 0, 0}, 0},
      {"AB", -1, {2, -6, 9, -2}, 2},  // 0..11 x -8..0, less the spread
      {"A\x80" "B", -1, {2, -6, 9, -2}, 2},  // 128 has no glyph: nothing drawn, no advance
      {"AV", -1, {2, -6, 8, -2}, 2},  // kerning -1
      {"AB\nA", -1, {2, -6, 9, 10}, 3},
      {"ABC", 2, {2, -6, 9, -2}, 2},
  };
  for (const Case& c : cases) {
    int n = -1;
    DistTextBox b = f.calcTextBox(c.text, c.len, &n);
    EXPECT_EQ(n, c.count) << (c.text ? c.text : "(null)");
    EXPECT_FLOAT_EQ(b.x0, c.box.x0) << c.text;
    EXPECT_FLOAT_EQ(b.y0, c.box.y0) << c.text;
    EXPECT_FLOAT_EQ(b.x1, c.box.x1) << c.text;
    EXPECT_FLOAT_EQ(b.y1, c.box.y1) << c.text;
  }
}

struct TextVertex {
  float x, y;
  uint32_t c0, c1;
  float u, v;
  uint32_t params;
};

// The glyph quads of the batch's only entry, as boxes (x0, y0, x1, y1).
std::vector<DistTextBox> glyph_boxes(RenderBatch& batch, int* entries = nullptr) {
  std::vector<DistTextBox> out;
  int n = 0;
  for (RenderBatch::Group& g : batch.groups)
    for (RenderBatch::Entry* e = g.first; e; e = e->next) {
      n++;
      EXPECT_EQ(e->size % DIST_GLYPH_BYTES, 0);
      EXPECT_EQ(e->prims, 2 * e->size / DIST_GLYPH_BYTES);
      auto* v = (TextVertex*)e->payload();
      for (int q = 0; q < e->size / DIST_GLYPH_BYTES; q++, v += 6) out.push_back({v[0].x, v[0].y, v[2].x, v[2].y});
    }
  if (entries) *entries = n;
  return out;
}

TEST(DistFontLayout, AlignmentFlagsPlaceTheVisibleBox) {
  DistFont f;
  ASSERT_TRUE(parse_font(f, font_text()));
  BaseRenderBatchState state;
  struct Case {
    int flags;
    float left, top, right, bottom;  // expected visible box; NAN where not fixed by the flags
  } cases[] = {
      {1 | (2 << 2), 100, NAN, NAN, 150},
      {2 | (1 << 2), NAN, 50, 300, NAN},
      {0, 193, 96, 207, 104},  // centred both ways: a 14 x 8 box in the middle of 200 x 100
      {3 | (3 << 2), 193, 96, 207, 104},
  };
  for (const Case& c : cases) {
    RenderBatch batch;
    f.renderText(batch, 100, 50, 300, 150, c.flags, D3dColor(0xFFFFFFFF), 20, "AB", -1, 0, 0, 0, 0, D3dColor(0),
                 &state);
    int entries = 0;
    auto q = glyph_boxes(batch, &entries);
    ASSERT_EQ(entries, 1);
    ASSERT_EQ(q.size(), 2u);
    float pad = 2 * 2;  // spread x draw scale
    float l = q[0].x0 + pad, t = q[0].y0 + pad, r = q[1].x1 - pad, b = q[1].y1 - pad;
    if (!std::isnan(c.left)) {
      EXPECT_FLOAT_EQ(l, c.left) << c.flags;
    }
    if (!std::isnan(c.top)) {
      EXPECT_FLOAT_EQ(t, c.top) << c.flags;
    }
    if (!std::isnan(c.right)) {
      EXPECT_FLOAT_EQ(r, c.right) << c.flags;
    }
    if (!std::isnan(c.bottom)) {
      EXPECT_FLOAT_EQ(b, c.bottom) << c.flags;
    }
    EXPECT_FLOAT_EQ(q[0].x1 - q[0].x0, 12);  // 6 texture pixels at scale 2
  }
}

TEST(DistFontLayout, EachLineOfCentredTextIsCentredOnItsOwn) {
  DistFont f;
  ASSERT_TRUE(parse_font(f, font_text()));
  BaseRenderBatchState state;
  RenderBatch batch;
  f.renderText(batch, 0, 0, 200, 100, 0, D3dColor(0xFFFFFFFF), 10, "ABCD\nA\nAB", -1, 0, 0, 0, 0, D3dColor(0),
               &state);
  auto q = glyph_boxes(batch);
  ASSERT_EQ(q.size(), 7u);
  auto centre = [&](int from, int to) { return (q[from].x0 + q[to].x1) * 0.5f; };
  EXPECT_FLOAT_EQ(centre(0, 3), 100);
  EXPECT_FLOAT_EQ(centre(4, 4), 100);
  EXPECT_FLOAT_EQ(centre(5, 6), 100);
  EXPECT_FLOAT_EQ(q[4].y0 - q[0].y0, 12);  // one line height at scale 1
  // Left-aligned lines all start at the same pen.
  RenderBatch left;
  f.renderText(left, 0, 0, 200, 100, 1, D3dColor(0xFFFFFFFF), 10, "ABCD\nA", -1, 0, 0, 0, 0, D3dColor(0), &state);
  auto ql = glyph_boxes(left);
  EXPECT_FLOAT_EQ(ql[4].x0, ql[0].x0);
  // Nothing visible: no entry at all.
  RenderBatch none;
  f.renderText(none, 0, 0, 200, 100, 0, D3dColor(0xFFFFFFFF), 10, " \n ", -1, 0, 0, 0, 0, D3dColor(0), &state);
  EXPECT_TRUE(none.groups.empty());
}

TEST(DistFontLayout, ShapeParameterBytes) {
  struct Case {
    float k, p1, o2, o3, p4;
    uint32_t bytes;
  } cases[] = {
      {10, 0, 0, 0, 0, 0x79808079},                     // 0.475 x 255 -> 121; 0.5 x 255 -> 128
      {10, 0, 1 / 128.0f, -1 / 128.0f, 4, 0x7940BF60},  // 0.25 -> 64, 0.75 -> 191, 0.375 -> 96
      {1, 100, 1, -1, 100, 0x0000FF00},                 // every byte clamped
  };
  for (const Case& c : cases) {
    uint32_t got = pack_dist_params(c.k, c.p1, c.o2, c.o3, c.p4);
    EXPECT_EQ(got, c.bytes) << std::hex << got;
  }
}

std::string icon_text() {
  return "info file=\"test_icons\" scaleW=64 scaleH=32 spread=3\n"
         "icons count=3\n"
         "icon \"star\" 20 10 32 0 16 16 -8 8\n"
         "icon \"Star\" 1 1 0 0 1 1 0 0\n"
         "icon \"star\" 5 5 0 0 1 1 0 0\n";
}

TEST(DistIconsReader, LookupAndRefusals) {
  DistIcons icons;
  std::string t = icon_text();
  ASSERT_TRUE(icons.parse(t.data(), (int)t.size(), "icons.txt", nullptr)) << dist_load_error.c_str();
  EXPECT_EQ(icons.getIconId("star"), 0);  // the first of two
  EXPECT_EQ(icons.getIconId("Star"), 1);
  EXPECT_EQ(icons.getIconId("STAR"), -1);
  EXPECT_EQ(icons.getIconId(nullptr), -1);
  EXPECT_FLOAT_EQ(icons.getOrgW(0), 20);
  EXPECT_FLOAT_EQ(icons.getOrgH(0), 10);
  EXPECT_FLOAT_EQ(icons.getOrgW(3), 0);
  EXPECT_FLOAT_EQ(icons.getOrgH(-1), 0);
  EXPECT_FLOAT_EQ(icons.icons[0].u, 0.5f);

  struct Case {
    std::string text;
    const char* where;
  } cases[] = {
      {"info file=\"x\" scaleW=64 scaleH=32\n", "icons.txt(1)"},
      {"info file=\"x\" scaleW=64 scaleH=32 spread=3\nicons count=2\nicon \"a\" 1 1 0 0 1 1 0 0\n", "icons.txt(4)"},
      {"info file=\"x\" scaleW=64 scaleH=32 spread=3\nicons count=1\nicon \"a\" 1 1 0 0 1 1 0\n", "icons.txt(3)"},
      {"info file=\"x\" scaleW=64 scaleH=32 spread=3\nicons count=1\nicon \"\" 1 1 0 0 1 1 0 0\n", "icons.txt(3)"},
      {"info file=\"x\" scaleW=0 scaleH=32 spread=3\nicons count=0\n", "icons.txt(1)"},
      {"info file=\"x\" scaleW=64 scaleH=32 spread=3\nicons count=-1\n", "icons.txt(2)"},
  };
  for (const Case& c : cases) {
    DistIcons bad;
    EXPECT_FALSE(bad.parse(c.text.data(), (int)c.text.size(), "icons.txt", nullptr)) << c.where;
    EXPECT_NE(std::string(dist_load_error.c_str()).find(c.where), std::string::npos) << dist_load_error.c_str();
  }
}

TEST(DistIconsLayout, RotatedQuadAndOutOfRangeIds) {
  DistIcons icons;
  std::string t = icon_text();
  ASSERT_TRUE(icons.parse(t.data(), (int)t.size(), "icons.txt", nullptr));
  BaseRenderBatchState state;
  RenderBatch batch;
  icons.renderIcon(batch, 100, 50, 1, 0, 5, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, &state);
  icons.renderIcon(batch, 100, 50, 1, 0, 5, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, &state);
  EXPECT_TRUE(batch.groups.empty());
  // Quarter turn (a, b) = (0, 1): local (lx, ly) goes to (x - ly, y + lx).
  icons.renderIcon(batch, 100, 50, 0, 1, 2, 0, 0, 0, 0, 0, D3dColor(0xFF112233), 0, 0, 0, 0, &state);
  ASSERT_EQ(batch.groups.count(), 1);
  RenderBatch::Entry* e = batch.groups[0].first;
  EXPECT_EQ(e->size, DIST_ICON_BYTES);
  EXPECT_EQ(e->prims, 2);
  const float* v = (const float*)e->payload();
  const int stride = DIST_ICON_VERTEX_SIZE / 4;
  // Corner 0 is local (2 x -8, -2 x 8) = (-16, -16) -> (116, 34); corner 2 (16, 16) -> (84, 66).
  EXPECT_FLOAT_EQ(v[0], 116);
  EXPECT_FLOAT_EQ(v[1], 34);
  EXPECT_FLOAT_EQ(v[2 * stride], 84);
  EXPECT_FLOAT_EQ(v[2 * stride + 1], 66);
  EXPECT_FLOAT_EQ(v[4], 0.5f);                      // u of the top-left corner
  EXPECT_FLOAT_EQ(v[2 * stride + 4], 0.75f);        // u + 16 / 64
  EXPECT_FLOAT_EQ(v[2 * stride + 5], 0.5f);         // v + 16 / 32
  EXPECT_FLOAT_EQ(e->rect.x0, 84 - 3);              // grown by the spread, unscaled
  EXPECT_FLOAT_EQ(e->rect.y1, 66 + 3);
}

// ---------------------------------------------------------------- through the device

std::string env_or(const char* name, const char* fallback) {
  const char* v = getenv(name);
  return v && *v ? v : fallback;
}

void copy_to_app(const std::string& from, const std::string& name) {
  std::string data;
  ASSERT_TRUE(read_file(from, data)) << from;
  write_app_file(name, data);
}

class DistFontDevice : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string src = env_or("QV_SOURCE_DIR", "."), game = env_or("QV_GAME_DIR", "game");
    mkdir((test_app_dir().path + "/shaders").c_str(), 0755);
    for (const char* s : {"distfont.sh", "disticon.sh", "roundedBox.sh"})
      copy_to_app(src + "/data/shaders/" + s, std::string("shaders/") + s);
    for (const char* f : {"ui_font.fnt", "ui_font.dds", "ui_icons.txt", "ui_icons.dds"}) copy_to_app(game + "/" + f, f);
    init_dist_fonts();
    init_dist_icons();
    init_rounded_box_render();
  }
  static void TearDownTestSuite() {
    close_dist_fonts();
    close_ui_draw();
  }
  // Draws the batch on black; brightness gives the green channel (0-255) of
  // pixel x, y of the target (row 0 at the top).
  void draw(RenderBatch& batch) {
    set_back_buffer_target();
    clear_view(D3dColor(0xFF000000));
    start_dist_font_render();
    batch.render();
    end_dist_font_render();
  }
  int brightness(int x, int y) { return (int)(target_pixel(x, y) >> 8 & 255); }
};

TEST_F(DistFontDevice, GeneratedFontAndIconsLoadAndDrawSharpShapes) {
  ASSERT_TRUE(default_font.load("ui_font.fnt")) << dist_load_error.c_str();
  ASSERT_TRUE(ui_icons.load("ui_icons.txt")) << dist_load_error.c_str();
  ASSERT_NE(default_font.texture, nullptr);
  ASSERT_NE(default_font.state, nullptr);
  EXPECT_EQ(default_font.state->texture, default_font.texture);
  EXPECT_GE(default_font.idRanges.count(), 1);
  EXPECT_EQ(default_font.idRanges[0].first, 32);
  EXPECT_GE(default_font.idRanges[0].end, 127);
  // Every spell and resource emblem is there.
  for (const char* name : {"fireball", "water_globe", "fracture", "meteor", "hill", "pit", "volcano", "water_source",
                           "water_sink", "lightning_storm", "healing", "lightning", "castle", "portal",
                           "fireball_tower", "possess_mana", "shard", "magic_vortex", "firebloom", "fallen_star",
                           "rare_seed"})
    EXPECT_GE(ui_icons.getIconId(name), 0) << name;

  // A large white "l": lit in the middle of its stem, dark beside it, and the
  // edge goes from dark to lit within a few pixels.
  RenderBatch batch;
  default_font.renderText(batch, 0, 0, TEST_WD, TEST_HT, 0, D3dColor(0xFFFFFFFF), 100, "l", -1, 0, 0, 0, 0,
                          D3dColor(0));
  draw(batch);
  int cx = TEST_WD / 2, cy = TEST_HT / 2;
  EXPECT_GT(brightness(cx, cy), 240);
  EXPECT_LT(brightness(cx + 30, cy), 10);
  int x = cx;
  while (x < TEST_WD - 1 && brightness(x, cy) > 240) x++;
  int ramp = 0;
  while (x < TEST_WD - 1 && brightness(x, cy) > 10) x++, ramp++;
  EXPECT_LE(ramp, 3) << "edge ramp in pixels";

  // An icon: the "dot" marker fills its centre and stays clear of its corners.
  RenderBatch icons;
  int dot = ui_icons.getIconId("dot");
  ui_icons.renderIcon(icons, cx, cy, 1, 0, 1, dot, 0, 0, 0, 0, D3dColor(0xFFFFFFFF), D3dColor(0xFFFFFFFF), 0, 0,
                      D3dColor(0xFFFFFFFF));
  draw(icons);
  EXPECT_GT(brightness(cx, cy), 240);
  EXPECT_LT(brightness(cx + 25, cy + 25), 10);
  default_font.clear();
  ui_icons.clear();
}

TEST_F(DistFontDevice, MissingTextureOrFileFailsAndKeepsTheStateForTheNextLoad) {
  std::string text = font_text();
  write_app_file("no_texture.fnt", text);
  DistFont f;
  EXPECT_FALSE(f.load("no_texture.fnt"));
  EXPECT_NE(std::string(dist_load_error.c_str()).find("test_font.dds"), std::string::npos) << dist_load_error.c_str();
  EXPECT_EQ(f.texture, nullptr);
  EXPECT_FALSE(f.load("no_such_file.fnt"));
  EXPECT_TRUE(f.glyphs.empty());
  ASSERT_TRUE(f.load("ui_font.fnt"));
  BaseRenderBatchState* st = f.state;
  ASSERT_TRUE(f.load("ui_font.fnt"));  // a second load keeps the state and updates its texture
  EXPECT_EQ(f.state, st);
  EXPECT_EQ(st->texture, f.texture);
}

TEST_F(DistFontDevice, RoundedBoxCornersShadowAndLines) {
  RenderBatch batch;
  float radii[4] = {20, 20, 0, 0};  // rounded top corners, square bottom ones
  render_rounded_box(batch, 20, 20, 100, 80, radii, D3dColor(0xFFFFFFFF), 0, 10, 10, 1, D3dColor(0xFFFF0000), 0);
  render_ui_line(batch, 110, 10, 150, 50, 4, D3dColor(0xFFFFFFFF));
  draw(batch);
  auto px = [&](int x, int y) { return target_pixel(x, y) & 0xFFFFFFu; };
  EXPECT_EQ(px(60, 50), 0xFFFFFFu);   // inside
  EXPECT_EQ(px(22, 22), 0x000000u);   // cut off by the top-left radius
  EXPECT_EQ(px(22, 78), 0xFFFFFFu);   // the square bottom-left corner
  EXPECT_EQ(px(60, 21), 0xFFFFFFu);   // just inside the top edge
  EXPECT_EQ(px(105, 85), 0xFF0000u);  // the shadow, moved by (10, 10)
  EXPECT_EQ(px(12, 50), 0x000000u);   // nothing left of the box
  EXPECT_EQ(px(130, 30), 0xFFFFFFu);  // on the diagonal line
  EXPECT_EQ(px(140, 20), 0x000000u);  // beside it
}

TEST_F(DistFontDevice, SplashUsesTheDistanceFieldFontOnceLoaded) {
  ASSERT_TRUE(default_font.load("ui_font.fnt"));
  show_splash("Loading", 0.5f);
  int w, h, pitch;
  auto* p = (uint32_t*)grab_front_buffer(w, h, pitch);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[0] & 0xFFFFFFu, 0x001133u);  // the distance-field splash's background
  // Lit text pixels between 0.9 of the height and the bar, and the bar's
  // fill (0xCCCCCC) over the left half of its quarter-screen width.
  int text = 0, bar = 0, barTop = (int)roundf(0.9f * h + 1.5f * roundf(0.03f * h));
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      uint32_t c = p[y * (pitch / 4) + x] & 0xFFFFFFu;
      if (y < barTop && (c >> 8 & 255) > 0x60) text++;
      if (y >= barTop && c == 0xCCCCCCu) {
        bar++;
        EXPECT_LT(x, w / 2) << "fill beyond half the bar";
      }
    }
  release_front_buffer();
  EXPECT_GT(text, 3);
  EXPECT_GT(bar, 0);
  default_font.clear();
}

}  // namespace
