// Builds the distance-field data of the interface:
//   make_dist_atlas font <TrueType file> <face name> <out folder>
//     ui_font.fnt and ui_font.dds: the glyphs of the font as signed distance
//     fields (stb_truetype), with the kerning pairs of the printable ASCII set.
//     The font must have TrueType (quadratic) outlines: stb_truetype's
//     distance fields do not follow the cubic curves of CFF fonts.
//   make_dist_atlas icons <out folder>
//     ui_icons.txt and ui_icons.dds: every spell, resource and marker emblem,
//     drawn here from simple shapes whose exact distances are computed
// Textures are L8 DDS files; a field value of 128 lies on the edge and the
// value rises by 128 / spread per pixel inwards.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "tools/dds_writer.h"

#define STB_TRUETYPE_IMPLEMENTATION
#include <stb/stb_truetype.h>

static const int FONT_SIZE = 48;  // design size: pixel height of the font's em
static const int FONT_SPREAD = 6;
static const int ICON_SIZE = 64;  // icon design cell (without padding)
static const int ICON_SPREAD = 6;

// Packs rectangles into rows of a texture of fixed width.
struct RowPacker {
  int width, x = 0, y = 0, rowHeight = 0;
  explicit RowPacker(int w) : width(w) {}
  void place(int w, int h, int& ox, int& oy) {
    if (x + w > width) {
      x = 0;
      y += rowHeight + 1;
      rowHeight = 0;
    }
    ox = x;
    oy = y;
    x += w + 1;
    if (h > rowHeight) rowHeight = h;
  }
  int height() const {
    int h = y + rowHeight + 1, p = 1;
    while (p < h) p *= 2;
    return p;
  }
};

static bool write_text(const std::string& path, const std::string& text) {
  std::string tmp = path + ".tmp";
  FILE* f = fopen(tmp.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
  ok = fclose(f) == 0 && ok;
  return ok && rename(tmp.c_str(), path.c_str()) == 0;
}

static bool write_l8(const std::string& path, int w, int h, const std::vector<uint8_t>& pixels) {
  return write_dds_file(path.c_str(), build_dds(DDSW_L8, w, h, 1, pixels));
}

// ---------------------------------------------------------------- font

struct BuiltGlyph {
  int id, w, h, xoff, yoff, x, y;
  float advance;
  unsigned char* sdf;
};

static int build_font(const char* font_file, const char* face, const std::string& out) {
  FILE* f = fopen(font_file, "rb");
  if (!f) {
    fprintf(stderr, "can't open %s\n", font_file);
    return 1;
  }
  std::vector<unsigned char> ttf;
  unsigned char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) ttf.insert(ttf.end(), buf, buf + n);
  fclose(f);
  stbtt_fontinfo info;
  if (ttf.size() < 12 || memcmp(ttf.data(), "OTTO", 4) == 0) {
    fprintf(stderr, "%s: needs a font with TrueType outlines\n", font_file);
    return 1;
  }
  if (!stbtt_InitFont(&info, ttf.data(), stbtt_GetFontOffsetForIndex(ttf.data(), 0))) {
    fprintf(stderr, "%s is not a font stb_truetype reads\n", font_file);
    return 1;
  }
  float scale = stbtt_ScaleForMappingEmToPixels(&info, (float)FONT_SIZE);
  int ascent, descent, gap;
  stbtt_GetFontVMetrics(&info, &ascent, &descent, &gap);
  int lineHeight = (int)lroundf((float)(ascent - descent + gap) * scale);

  std::vector<int> ids;
  for (int c = 32; c < 127; c++) ids.push_back(c);
  for (int c = 160; c < 256; c++)
    if (stbtt_FindGlyphIndex(&info, c)) ids.push_back(c);

  std::vector<BuiltGlyph> glyphs;
  for (int c : ids) {
    BuiltGlyph g = {c, 0, 0, 0, 0, 0, 0, 0, nullptr};
    int adv, lsb;
    stbtt_GetCodepointHMetrics(&info, c, &adv, &lsb);
    g.advance = (float)adv * scale;
    g.sdf = stbtt_GetCodepointSDF(&info, scale, c, FONT_SPREAD, 128, 128.0f / FONT_SPREAD, &g.w, &g.h, &g.xoff,
                                  &g.yoff);
    if (!g.sdf) g.w = g.h = 0;  // blank glyphs (the space) have no picture
    glyphs.push_back(g);
  }
  RowPacker pack(1024);
  for (BuiltGlyph& g : glyphs)
    if (g.w) pack.place(g.w, g.h, g.x, g.y);
  int W = 1024, H = pack.height();
  std::vector<uint8_t> pixels((size_t)W * H, 0);
  for (BuiltGlyph& g : glyphs) {
    for (int y = 0; y < g.h; y++) memcpy(&pixels[(size_t)(g.y + y) * W + g.x], g.sdf + (size_t)y * g.w, (size_t)g.w);
    if (g.sdf) stbtt_FreeSDF(g.sdf, nullptr);
  }

  std::string text;
  char line[256];
  snprintf(line, sizeof line, "info face=\"%s\" size=%d spread=%d\n", face, FONT_SIZE, FONT_SPREAD);
  text += line;
  snprintf(line, sizeof line, "common lineHeight=%d base=0 scaleW=%d scaleH=%d\n", lineHeight, W, H);
  text += line;
  text += "page id=0 file=\"ui_font\"\n";
  snprintf(line, sizeof line, "chars count=%d\n", (int)glyphs.size());
  text += line;
  for (const BuiltGlyph& g : glyphs) {
    // yoffset counts up from the baseline to the picture's top edge.
    snprintf(line, sizeof line, "char id=%d x=%d y=%d width=%d height=%d xoffset=%d yoffset=%d xadvance=%.2f\n", g.id,
             g.x, g.y, g.w, g.h, g.xoff, -g.yoff, g.advance);
    text += line;
  }
  std::string kern;
  int nk = 0;
  for (int a = 32; a < 127; a++)
    for (int b = 32; b < 127; b++) {
      int k = stbtt_GetCodepointKernAdvance(&info, a, b);
      if (!k) continue;
      snprintf(line, sizeof line, "kerning first=%d second=%d amount=%.2f\n", a, b, (float)k * scale);
      kern += line;
      nk++;
    }
  snprintf(line, sizeof line, "kernings count=%d\n", nk);
  text += line;
  text += kern;
  if (!write_l8(out + "/ui_font.dds", W, H, pixels) || !write_text(out + "/ui_font.fnt", text)) {
    fprintf(stderr, "can't write the font files in %s\n", out.c_str());
    return 1;
  }
  printf("ui_font: %d glyphs, %d kerning pairs, %dx%d\n", (int)glyphs.size(), nk, W, H);
  return 0;
}

// ---------------------------------------------------------------- icons
//
// Shapes live in a square from -1 to 1 (y up). Each emblem is a signed
// distance (negative inside) made of circles, capsules, boxes and polygons
// joined by min (union) and max (intersection, cut-out).

struct V2 {
  float x, y;
};
static V2 operator-(V2 a, V2 b) { return {a.x - b.x, a.y - b.y}; }
static float dot(V2 a, V2 b) { return a.x * b.x + a.y * b.y; }
static float len(V2 a) { return sqrtf(dot(a, a)); }

static float circle(V2 p, float cx, float cy, float r) { return len(p - V2{cx, cy}) - r; }
static float ring(V2 p, float cx, float cy, float r, float w) { return fabsf(circle(p, cx, cy, r)) - w; }
static float capsule(V2 p, float ax, float ay, float bx, float by, float r) {
  V2 pa = p - V2{ax, ay}, ba = V2{bx - ax, by - ay};
  float h = dot(pa, ba) / dot(ba, ba);
  h = h < 0 ? 0 : h > 1 ? 1 : h;
  return len(V2{pa.x - ba.x * h, pa.y - ba.y * h}) - r;
}
static float box(V2 p, float x0, float y0, float x1, float y1, float round = 0) {
  float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2, hx = (x1 - x0) / 2 - round, hy = (y1 - y0) / 2 - round;
  float dx = fabsf(p.x - cx) - hx, dy = fabsf(p.y - cy) - hy;
  float ox = dx > 0 ? dx : 0, oy = dy > 0 ? dy : 0;
  float in = dx > dy ? dx : dy;
  return sqrtf(ox * ox + oy * oy) + (in < 0 ? in : 0) - round;
}
// Polygon from n points (x, y pairs), even-odd inside rule.
static float poly(V2 p, std::initializer_list<float> pts) {
  std::vector<V2> v;
  for (auto it = pts.begin(); it != pts.end(); it += 2) v.push_back(V2{it[0], it[1]});
  float d = 1e9f;
  bool inside = false;
  for (size_t i = 0, j = v.size() - 1; i < v.size(); j = i++) {
    V2 e = v[j] - v[i], w = p - v[i];
    float h = dot(w, e) / dot(e, e);
    h = h < 0 ? 0 : h > 1 ? 1 : h;
    float dd = len(V2{w.x - e.x * h, w.y - e.y * h});
    if (dd < d) d = dd;
    if ((v[i].y > p.y) != (v[j].y > p.y) && p.x < (v[j].x - v[i].x) * (p.y - v[i].y) / (v[j].y - v[i].y) + v[i].x)
      inside = !inside;
  }
  return inside ? -d : d;
}
static float U(float a, float b) { return a < b ? a : b; }
static float cut(float a, float b) { return a > -b ? a : -b; }
static float inter(float a, float b) { return a > b ? a : b; }

static float star(V2 p, float cx, float cy, float ro, float ri, int n, float rot) {
  std::vector<float> pts;
  for (int i = 0; i < 2 * n; i++) {
    float a = rot + (float)M_PI * (float)i / (float)n, r = i % 2 ? ri : ro;
    pts.push_back(cx + r * sinf(a));
    pts.push_back(cy + r * cosf(a));
  }
  std::vector<V2> v;
  float d = 1e9f;
  bool inside = false;
  for (size_t i = 0; i < pts.size(); i += 2) v.push_back(V2{pts[i], pts[i + 1]});
  for (size_t i = 0, j = v.size() - 1; i < v.size(); j = i++) {
    V2 e = v[j] - v[i], w = p - v[i];
    float h = dot(w, e) / dot(e, e);
    h = h < 0 ? 0 : h > 1 ? 1 : h;
    float dd = len(V2{w.x - e.x * h, w.y - e.y * h});
    if (dd < d) d = dd;
    if ((v[i].y > p.y) != (v[j].y > p.y) && p.x < (v[j].x - v[i].x) * (p.y - v[i].y) / (v[j].y - v[i].y) + v[i].x)
      inside = !inside;
  }
  return inside ? -d : d;
}

static float flame(V2 p) {
  float outer = poly(p, {0.0f, 0.95f, 0.35f, 0.45f, 0.6f, 0.05f, 0.55f, -0.45f, 0.3f, -0.8f, 0.0f, -0.9f, -0.3f,
                         -0.8f, -0.55f, -0.45f, -0.6f, 0.0f, -0.35f, 0.35f, -0.15f, 0.25f});
  float inner = poly(p, {0.05f, 0.3f, 0.25f, -0.1f, 0.25f, -0.45f, 0.0f, -0.6f, -0.25f, -0.45f, -0.2f, -0.15f});
  return cut(outer, inner);
}
static float drop(V2 p, float cx, float cy, float s) {
  V2 q = {(p.x - cx) / s, (p.y - cy) / s};
  return U(circle(q, 0, -0.3f, 0.55f), poly(q, {0.0f, 0.95f, 0.48f, -0.05f, -0.48f, -0.05f})) * s;
}
static float bolt(V2 p, float s, float dx, float dy) {
  V2 q = {(p.x - dx) / s, (p.y - dy) / s};
  return poly(q, {0.25f, 0.95f, -0.45f, -0.05f, -0.05f, -0.05f, -0.3f, -0.95f, 0.5f, 0.15f, 0.08f, 0.15f}) * s;
}
static float mountain(V2 p) { return poly(p, {-0.95f, -0.7f, -0.2f, 0.6f, 0.1f, 0.15f, 0.35f, 0.45f, 0.95f, -0.7f}); }
static float arrow(V2 p, float dir) {  // pointing up, rotated by dir radians
  float c = cosf(dir), s = sinf(dir);
  V2 q = {c * p.x + s * p.y, -s * p.x + c * p.y};
  return U(poly(q, {0.0f, 0.8f, 0.6f, 0.1f, -0.6f, 0.1f}), box(q, -0.2f, -0.75f, 0.2f, 0.2f));
}

struct IconDef {
  const char* name;
  float (*shape)(V2);
};

static const IconDef icon_defs[] = {
    // spells
    {"fireball", [](V2 p) { return U(flame(p), circle(p, 0.0f, -0.45f, 0.4f)); }},
    {"water_globe", [](V2 p) { return drop(p, 0, 0, 1.0f); }},
    {"fracture", [](V2 p) {
       float ground = box(p, -0.9f, -0.8f, 0.9f, 0.1f, 0.08f);
       float crack = poly(p, {-0.1f, 0.15f, 0.15f, 0.15f, 0.0f, -0.2f, 0.2f, -0.45f, -0.05f, -0.85f, -0.05f, -0.45f,
                              -0.25f, -0.25f});
       return U(cut(ground, crack), poly(p, {-0.6f, 0.25f, -0.3f, 0.8f, 0.0f, 0.25f}));
     }},
    {"meteor", [](V2 p) {
       return U(circle(p, -0.3f, -0.3f, 0.45f),
                U(capsule(p, -0.1f, -0.1f, 0.8f, 0.8f, 0.1f),
                  U(capsule(p, 0.05f, -0.45f, 0.85f, 0.35f, 0.08f), capsule(p, -0.45f, 0.05f, 0.35f, 0.85f, 0.08f))));
     }},
    {"hill", [](V2 p) { return mountain(p); }},
    {"pit", [](V2 p) {
       float bowl = cut(circle(p, 0.0f, 0.35f, 0.95f), circle(p, 0.0f, 0.55f, 0.85f));
       return inter(bowl, box(p, -1.0f, -1.0f, 1.0f, 0.3f));
     }},
    {"volcano", [](V2 p) {
       float cone = cut(poly(p, {-0.95f, -0.8f, -0.25f, 0.2f, 0.25f, 0.2f, 0.95f, -0.8f}),
                        poly(p, {-0.12f, 0.25f, 0.0f, -0.1f, 0.12f, 0.25f}));
       return U(cone, U(circle(p, -0.15f, 0.55f, 0.18f), circle(p, 0.2f, 0.72f, 0.22f)));
     }},
    {"water_source", [](V2 p) { return U(drop(p, -0.25f, -0.15f, 0.75f), arrow(V2{(p.x - 0.6f) * 2.2f, (p.y - 0.35f) * 2.2f}, 0) / 2.2f); }},
    {"water_sink", [](V2 p) {
       return U(drop(p, -0.25f, -0.15f, 0.75f), arrow(V2{(p.x - 0.6f) * 2.2f, (p.y - 0.35f) * 2.2f}, (float)M_PI) / 2.2f);
     }},
    {"lightning_storm", [](V2 p) {
       float cloud = U(U(circle(p, -0.45f, 0.45f, 0.3f), circle(p, 0.05f, 0.6f, 0.38f)),
                       U(circle(p, 0.5f, 0.42f, 0.3f), box(p, -0.75f, 0.15f, 0.8f, 0.5f, 0.15f)));
       return U(cloud, bolt(p, 0.55f, 0.0f, -0.45f));
     }},
    {"healing", [](V2 p) { return U(box(p, -0.25f, -0.85f, 0.25f, 0.85f, 0.1f), box(p, -0.85f, -0.25f, 0.85f, 0.25f, 0.1f)); }},
    {"lightning", [](V2 p) { return bolt(p, 1.0f, 0, 0); }},
    {"castle", [](V2 p) {
       float body = box(p, -0.85f, -0.85f, 0.85f, 0.35f);
       for (int i = 0; i < 4; i++) body = U(body, box(p, -0.85f + 0.5f * (float)i, 0.3f, -0.6f + 0.5f * (float)i, 0.65f));
       return cut(body, U(box(p, -0.22f, -0.86f, 0.22f, -0.25f), circle(p, 0.0f, -0.25f, 0.22f)));
     }},
    {"portal", [](V2 p) {
       V2 q = {p.x / 0.65f, p.y};
       return U(fabsf(len(q) - 0.85f) * 0.65f - 0.12f, circle(p, 0.0f, 0.0f, 0.2f));
     }},
    {"fireball_tower", [](V2 p) {
       float tower = U(box(p, -0.4f, -0.9f, 0.4f, 0.2f), box(p, -0.5f, 0.1f, 0.5f, 0.3f));
       V2 q = {p.x * 2.2f, (p.y - 0.55f) * 2.2f};
       return U(tower, flame(q) / 2.2f);
     }},
    {"possess_mana", [](V2 p) {
       return U(poly(p, {0.0f, 0.9f, 0.45f, 0.15f, 0.0f, -0.9f, -0.45f, 0.15f}), ring(p, 0, 0, 0.8f, 0.07f));
     }},
    // resources
    {"shard", [](V2 p) { return poly(p, {0.0f, 0.95f, 0.45f, 0.35f, 0.25f, -0.9f, -0.25f, -0.9f, -0.45f, 0.35f}); }},
    {"magic_vortex", [](V2 p) {
       float a = atan2f(p.y, p.x), r = len(p);
       float t = (r - 0.12f * a / (float)M_PI) / 0.24f;  // spiral arms every 0.24 in radius
       float arm = (fabsf(t - floorf(t) - 0.5f) - 0.22f) * 0.24f;
       return inter(arm, circle(p, 0, 0, 0.9f));
     }},
    {"firebloom", [](V2 p) {
       float d = circle(p, 0, 0, 0.25f);
       for (int i = 0; i < 6; i++) {
         float a = (float)i * (float)M_PI / 3;
         d = U(d, circle(p, 0.55f * cosf(a), 0.55f * sinf(a), 0.3f));
       }
       return cut(d, circle(p, 0, 0, 0.12f));
     }},
    {"fallen_star", [](V2 p) { return star(p, 0, 0, 0.95f, 0.42f, 5, 0); }},
    {"rare_seed", [](V2 p) {
       V2 q = {p.x / 0.55f, p.y / 0.9f};
       return U((len(q) - 1.0f) * 0.55f, capsule(p, 0.0f, 0.8f, 0.25f, 0.98f, 0.06f));
     }},
    // markers of the screens
    {"check", [](V2 p) { return U(capsule(p, -0.7f, 0.0f, -0.2f, -0.55f, 0.14f), capsule(p, -0.2f, -0.55f, 0.7f, 0.6f, 0.14f)); }},
    {"cross", [](V2 p) { return U(capsule(p, -0.65f, -0.65f, 0.65f, 0.65f, 0.14f), capsule(p, -0.65f, 0.65f, 0.65f, -0.65f, 0.14f)); }},
    {"plus", [](V2 p) { return U(box(p, -0.14f, -0.75f, 0.14f, 0.75f), box(p, -0.75f, -0.14f, 0.75f, 0.14f)); }},
    {"minus", [](V2 p) { return box(p, -0.75f, -0.14f, 0.75f, 0.14f); }},
    {"arrow_up", [](V2 p) { return arrow(p, 0); }},
    {"arrow_right", [](V2 p) { return arrow(p, -(float)M_PI / 2); }},
    {"arrow_down", [](V2 p) { return arrow(p, (float)M_PI); }},
    {"arrow_left", [](V2 p) { return arrow(p, (float)M_PI / 2); }},
    {"dot", [](V2 p) { return circle(p, 0, 0, 0.45f); }},
    {"ring", [](V2 p) { return ring(p, 0, 0, 0.75f, 0.12f); }},
    {"lock", [](V2 p) { return U(box(p, -0.6f, -0.85f, 0.6f, 0.15f, 0.1f), inter(ring(p, 0, 0.2f, 0.4f, 0.1f), box(p, -1, 0.1f, 1, 1))); }},
    {"key", [](V2 p) { return cut(box(p, -0.85f, -0.6f, 0.85f, 0.6f, 0.2f), box(p, -0.65f, -0.4f, 0.65f, 0.4f, 0.1f)); }},
    {"world", [](V2 p) { return U(ring(p, 0, 0, 0.8f, 0.08f), U(inter(circle(p, 0, 0, 0.8f), box(p, -1, -0.05f, 1, 0.05f)), inter(circle(p, 0, 0, 0.8f), ring(V2{p.x / 0.45f, p.y}, 0, 0, 0.8f, 0.08f)))); }},
    {"mana", [](V2 p) { return drop(p, 0, 0, 0.8f); }},
};

static int build_icons(const std::string& out) {
  const int n = (int)(sizeof icon_defs / sizeof icon_defs[0]);
  const int cell = ICON_SIZE + 2 * ICON_SPREAD;
  const int perRow = 8, W = perRow * cell;
  int rows = (n + perRow - 1) / perRow, H = 1;
  while (H < rows * cell) H *= 2;
  std::vector<uint8_t> pixels((size_t)W * H, 0);
  std::string text;
  char line[256];
  snprintf(line, sizeof line, "info file=\"ui_icons\" scaleW=%d scaleH=%d spread=%d\nicons count=%d\n", W, H,
           ICON_SPREAD, n);
  text += line;
  float unitPx = ICON_SIZE / 2.0f;
  for (int i = 0; i < n; i++) {
    int cx = (i % perRow) * cell, cy = (i / perRow) * cell;
    for (int y = 0; y < cell; y++)
      for (int x = 0; x < cell; x++) {
        // Pixel centres, y up in shape space.
        V2 p = {((float)x + 0.5f - cell / 2.0f) / unitPx, (cell / 2.0f - (float)y - 0.5f) / unitPx};
        float d = icon_defs[i].shape(p) * unitPx;  // pixels, negative inside
        float v = 128.0f - d * 128.0f / ICON_SPREAD;
        pixels[(size_t)(cy + y) * W + cx + x] = (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : lroundf(v));
      }
    // The quad covers the padded cell; offsets centre it on the icon's origin.
    snprintf(line, sizeof line, "icon \"%s\" %d %d %d %d %d %d %d %d\n", icon_defs[i].name, ICON_SIZE, ICON_SIZE, cx,
             cy, cell, cell, -cell / 2, cell / 2);
    text += line;
  }
  if (!write_l8(out + "/ui_icons.dds", W, H, pixels) || !write_text(out + "/ui_icons.txt", text)) {
    fprintf(stderr, "can't write the icon files in %s\n", out.c_str());
    return 1;
  }
  printf("ui_icons: %d icons, %dx%d\n", n, W, H);
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 5 && !strcmp(argv[1], "font")) return build_font(argv[2], argv[3], argv[4]);
  if (argc == 3 && !strcmp(argv[1], "icons")) return build_icons(argv[2]);
  fprintf(stderr, "usage: make_dist_atlas font <font file> <face> <out folder> | icons <out folder>\n");
  return 2;
}
