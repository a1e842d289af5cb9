// Distance-field text and icons: description readers, layout and quads.
#include "render/distFont.h"
#include <cmath>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include "lib/check.h"
#include "platform/paths.h"
#include "render/d3d_render.h"
#include "render/d3d_shaders.h"
#include "render/file_data.h"
#include "render/renderBatch.h"
#include "render/textures.h"

DistFont default_font;
DistIcons ui_icons;
TempString<512> dist_load_error;

static Shader* font_shader = nullptr;
static Shader* icon_shader = nullptr;
static VertexDecl* font_vdecl = nullptr;
static VertexDecl* icon_vdecl = nullptr;

// Limits that keep a bad description from asking for absurd memory or sizes.
constexpr int MAX_DIST_LINE = 255;
constexpr int MAX_DIST_TEXTURE_SIZE = 16384;
constexpr int MAX_DIST_COUNT = 65536;
constexpr int MAX_CHAR_ID = 65535;

// ---------------------------------------------------------------- line matching

// One matched value of a line pattern.
struct PatternValue {
  int i;
  float f;
  char s[256];
};

// Matches one line against a pattern of formatted input: %d an integer, %f a
// finite float, %s a non-empty run of characters other than a double quote
// (at most 255), a blank any run of white space (also none), any other
// character itself. Only white space may follow the pattern's end.
static bool match_line(const char* line, const char* pattern, PatternValue* out, int max_out) {
  const char* s = line;
  int n = 0;
  for (const char* p = pattern; *p; p++) {
    if (*p == ' ') {
      while (*s == ' ' || *s == '\t') s++;
      continue;
    }
    if (*p != '%') {
      if (*s != *p) return false;
      s++;
      continue;
    }
    p++;
    if (n >= max_out) return false;
    PatternValue& v = out[n++];
    if (*p == 's') {
      int len = 0;
      while (s[len] && s[len] != '"') len++;
      if (len == 0 || len > 255) return false;
      memcpy(v.s, s, (size_t)len);
      v.s[len] = 0;
      s += len;
      continue;
    }
    while (*s == ' ' || *s == '\t') s++;
    char* end = nullptr;
    if (*p == 'd') {
      if (!(*s == '-' || *s == '+' || (*s >= '0' && *s <= '9'))) return false;
      errno = 0;
      long x = strtol(s, &end, 10);
      if (end == s || errno || x < -2147483647L || x > 2147483647L) return false;
      v.i = (int)x;
    } else {
      // Plain decimal numbers only: no hexadecimal floats, infinities or NaNs.
      const char* q = s;
      if (*q == '-' || *q == '+') q++;
      if (!((*q >= '0' && *q <= '9') || *q == '.')) return false;
      v.f = strtof(s, &end);
      if (end == s || !std::isfinite(v.f)) return false;
    }
    s = end;
  }
  while (*s == ' ' || *s == '\t' || *s == '\r') s++;
  return *s == 0;
}

// Splits a text held in memory into lines, refusing a line that is too long.
struct LineReader {
  const char* text;
  int len;
  int pos = 0;
  int lineNo = 0;
  const char* source;
  char line[MAX_DIST_LINE + 2];

  // The next line into `line`; false at the end or on a line that is too long
  // (dist_load_error says which).
  bool next() {
    if (pos >= len) {
      dist_load_error.printf("%s(%d): the file ends too early", source, lineNo + 1);
      return false;
    }
    lineNo++;
    int start = pos;
    while (pos < len && text[pos] != '\n') pos++;
    int n = pos - start;
    if (pos < len) pos++;
    if (n > MAX_DIST_LINE) {
      dist_load_error.printf("%s(%d): line longer than %d characters", source, lineNo, MAX_DIST_LINE);
      return false;
    }
    memcpy(line, text + start, (size_t)n);
    line[n] = 0;
    if (memchr(line, 0, (size_t)n)) {
      dist_load_error.printf("%s(%d): zero byte in the line", source, lineNo);
      return false;
    }
    return true;
  }
  bool expect(const char* pattern, const char* shown, PatternValue* out, int max_out) {
    if (!next()) return false;
    if (match_line(line, pattern, out, max_out)) return true;
    dist_load_error.printf("%s(%d): expected \"%s\"", source, lineNo, shown);
    return false;
  }
  bool fail(const char* fmt, ...) QV_PRINTF(2, 3) {
    va_list a;
    va_start(a, fmt);
    TempString<256> why;
    why.vprintf(fmt, a);
    va_end(a);
    dist_load_error.printf("%s(%d): %s", source, lineNo, why.c_str());
    return false;
  }
};

static bool read_description(const char* name, DynArray<uint8_t>& data, PathString& path) {
  path = make_full_path(name);
  if (!read_whole_file(path, data, 16 << 20)) {
    dist_load_error.printf("%s: can't read the file", path.c_str());
    return false;
  }
  return true;
}

static PathString texture_path(const char* file) {
  PathString p = make_full_path(file);
  p += ".dds";
  return p;
}

// ---------------------------------------------------------------- shape parameters

static uint8_t unit_byte(float v) {
  v = v < 0 ? 0 : v > 1 ? 1 : v;
  return (uint8_t)lrintf(v * 255.0f);
}

uint32_t pack_dist_params(float k, float p1, float o2, float o3, float p4) {
  if (!(k > 0)) k = 1;
  uint32_t b3 = unit_byte((1 - (p1 + 1) * 0.5f / k) * 0.5f);
  uint32_t b2 = unit_byte((1 - 64 * o2) * 0.5f);
  uint32_t b1 = unit_byte((1 - 64 * o3) * 0.5f);
  uint32_t b0 = unit_byte((1 - (p4 + 1) * 0.5f / k) * 0.5f);
  return b3 << 24 | b2 << 16 | b1 << 8 | b0;
}

// ---------------------------------------------------------------- batch states

// The distance-field states: the standard GUI state with the font's or
// atlas's shader, declaration and texture.
class DistFontBatchState : public StdRenderBatchState {
 public:
  using StdRenderBatchState::StdRenderBatchState;
};

void init_dist_fonts() {
  static const vsd desc[] = {VSD_ELEM(0, 0, VSDT_FLOAT2, VSDU_POSITION, 0),
                             VSD_ELEM(8, 0, VSDT_D3DCOLOR, VSDU_COLOR, 0),
                             VSD_ELEM(12, 0, VSDT_D3DCOLOR, VSDU_COLOR, 1),
                             VSD_ELEM(16, 0, VSDT_FLOAT2, VSDU_TEXCOORD, 0),
                             VSD_ELEM(24, 0, VSDT_D3DCOLOR, VSDU_TEXCOORD, 1), VSD_END};
  font_vdecl = get_vdecl(desc);
  if (!font_shader) font_shader = create_shader("shaders/distfont.sh");
}

void init_dist_icons() {
  static const vsd desc[] = {VSD_ELEM(0, 0, VSDT_FLOAT2, VSDU_POSITION, 0),
                             VSD_ELEM(8, 0, VSDT_D3DCOLOR, VSDU_COLOR, 0),
                             VSD_ELEM(12, 0, VSDT_D3DCOLOR, VSDU_COLOR, 1),
                             VSD_ELEM(16, 0, VSDT_FLOAT2, VSDU_TEXCOORD, 0),
                             VSD_ELEM(24, 0, VSDT_D3DCOLOR, VSDU_TEXCOORD, 1),
                             VSD_ELEM(28, 0, VSDT_D3DCOLOR, VSDU_TEXCOORD, 2),
                             VSD_ELEM(32, 0, VSDT_D3DCOLOR, VSDU_TEXCOORD, 3),
                             VSD_ELEM(36, 0, VSDT_D3DCOLOR, VSDU_TEXCOORD, 4), VSD_END};
  icon_vdecl = get_vdecl(desc);
  if (!icon_shader) icon_shader = create_shader("shaders/disticon.sh");
}

void close_dist_fonts() {
  default_font.clear();
  ui_icons.clear();
  destroy_shader(font_shader);
  destroy_shader(icon_shader);
  font_shader = icon_shader = nullptr;
  font_vdecl = icon_vdecl = nullptr;
}

void start_dist_font_render() {
  float c[4] = {2.0f / d3d_wd, -2.0f / d3d_ht, -1.0f - 0.5f / d3d_wd, 1.0f + 0.5f / d3d_ht};
  set_vs_consts(16, c, 1);
  set_cull_mode(0);
  set_zenable(false);
  set_zwrite(false);
  set_blend_prealpha();
  set_atest(0);
  set_texture_address(0, 0);
  set_texture_filter(0, true);
}

void end_dist_font_render() {
  set_cull_mode(1);
  set_zenable(true);
  set_zwrite(true);
  set_blend_none();
}

// ---------------------------------------------------------------- DistFont

DistFont::~DistFont() { clear(); }

void DistFont::clear() {
  delete state;
  state = nullptr;
  if (texture) free_texture(texture);
  texture = nullptr;
  size = spread = lineHeight = 0;
  invWidth = invHeight = 0;
  glyphs.clear();
  idRanges.clear();
  kernings.clear();
  kerningRanges.clear();
}

bool DistFont::parse(const char* text, int len, const char* source, TempString<260>* texture_name) {
  LineReader r{text, len};
  r.source = source;
  PatternValue v[8];
  if (!r.expect("info face=\"%s\" size=%d spread=%d", "info face=\"...\" size=%d spread=%d", v, 3)) return false;
  if (v[1].i <= 0 || v[1].i > MAX_DIST_TEXTURE_SIZE || v[2].i < 0 || v[2].i > MAX_DIST_TEXTURE_SIZE)
    return r.fail("size %d or spread %d out of range", v[1].i, v[2].i);
  int fsize = v[1].i, fspread = v[2].i;
  if (!r.expect("common lineHeight=%d base=0 scaleW=%d scaleH=%d",
                "common lineHeight=%d base=0 scaleW=%d scaleH=%d", v, 3))
    return false;
  if (v[0].i < 0 || v[0].i > MAX_DIST_TEXTURE_SIZE || v[1].i <= 0 || v[1].i > MAX_DIST_TEXTURE_SIZE || v[2].i <= 0 ||
      v[2].i > MAX_DIST_TEXTURE_SIZE)
    return r.fail("line height or texture size out of range");
  int lh = v[0].i, sw = v[1].i, shh = v[2].i;
  if (!r.expect("page id=0 file=\"%s\"", "page id=0 file=\"...\"", v, 1)) return false;
  TempString<260> page(v[0].s);
  if (!r.expect("chars count=%d", "chars count=%d", v, 1)) return false;
  if (v[0].i < 0 || v[0].i > MAX_DIST_COUNT) return r.fail("glyph count %d out of range", v[0].i);
  int nchars = v[0].i;
  // Nothing of the font changes until the whole file has been read.
  DynArray<DistGlyph> g;
  DynArray<DistIdRange> ranges;
  g.reserve(nchars);
  float iw = 1.0f / (float)sw, ih = 1.0f / (float)shh;
  for (int i = 0; i < nchars; i++) {
    if (!r.expect("char id=%d x=%f y=%f width=%f height=%f xoffset=%f yoffset=%f xadvance=%f",
                  "char id=%d x=%f y=%f width=%f height=%f xoffset=%f yoffset=%f xadvance=%f", v, 8))
      return false;
    int id = v[0].i;
    if (id < 0 || id > MAX_CHAR_ID) return r.fail("character id %d outside 0-65535", id);
    if (v[3].f < 0 || v[4].f < 0) return r.fail("negative glyph size");
    for (const DistIdRange& q : ranges)
      if (id >= q.first && id < q.end) return r.fail("character id %d given twice", id);
    DistGlyph gl = {v[1].f * iw, v[2].f * ih, v[3].f, v[4].f, v[5].f, v[6].f, v[7].f};
    if (!ranges.empty() && ranges.back().end == id)
      ranges.back().end++;
    else
      ranges.push_back(DistIdRange{id, id + 1, g.count()});
    g.push_back(gl);
  }
  auto has_glyph = [&](int c) {
    for (const DistIdRange& q : ranges)
      if (c >= q.first && c < q.end) return true;
    return false;
  };
  if (!r.expect("kernings count=%d", "kernings count=%d", v, 1)) return false;
  if (v[0].i < 0 || v[0].i > MAX_DIST_COUNT) return r.fail("kerning count %d out of range", v[0].i);
  int nkern = v[0].i;
  DynArray<DistKerning> k;
  DynArray<DistKerningRange> kr;
  k.reserve(nkern);
  for (int i = 0; i < nkern; i++) {
    if (!r.expect("kerning first=%d second=%d amount=%f", "kerning first=%d second=%d amount=%f", v, 3))
      return false;
    if (!has_glyph(v[0].i) || !has_glyph(v[1].i))
      return r.fail("kerning for a character without a glyph (%d, %d)", v[0].i, v[1].i);
    if (!kr.empty() && kr.back().first == v[0].i)
      kr.back().count++;
    else
      kr.push_back(DistKerningRange{v[0].i, k.count(), 1});
    k.push_back(DistKerning{v[1].i, v[2].f});
  }
  size = fsize;
  spread = fspread;
  lineHeight = lh;
  invWidth = iw;
  invHeight = ih;
  glyphs = std::move(g);
  idRanges = std::move(ranges);
  kernings = std::move(k);
  kerningRanges = std::move(kr);
  if (texture_name) *texture_name = page;
  return true;
}

// The atlas texture a description file names; null, with the reason in
// dist_load_error, when it cannot be loaded.
static Texture* load_atlas_texture(const char* description, const char* page) {
  Texture* t = get_texture(texture_path(page), false);
  if (!t) {
    dist_load_error.printf("%s: can't load the texture %s.dds", description, page);
    debug("%s", dist_load_error.c_str());
  }
  return t;
}

bool DistFont::load(const char* name) {
  BaseRenderBatchState* keep = state;
  state = nullptr;  // clear() must not delete the state: it is kept across loads
  clear();
  state = keep;
  DynArray<uint8_t> data;
  PathString path;
  TempString<260> page;
  if (!read_description(name, data, path) || !parse((const char*)data.data(), data.count(), path, &page)) {
    debug("can't load font %s", dist_load_error.c_str());
    glyphs.clear(), idRanges.clear(), kernings.clear(), kerningRanges.clear();
    return false;
  }
  texture = load_atlas_texture(path, page);
  if (!texture) return false;
  if (!state && font_shader) state = new DistFontBatchState(font_shader, font_vdecl, DIST_TEXT_VERTEX_SIZE, nullptr);
  if (state) state->texture = texture;
  return true;
}

const DistGlyph* DistFont::getGlyph(int c) const {
  for (const DistIdRange& r : idRanges)
    if (c >= r.first && c < r.end) return &glyphs[r.index + c - r.first];
  return nullptr;
}

float DistFont::getKerning(int first, int second) const {
  if (first < 0) return 0;
  for (const DistKerningRange& r : kerningRanges) {
    if (r.first != first) continue;
    for (int i = r.index; i < r.index + r.count; i++)
      if (kernings[i].second == second) return kernings[i].amount;
    return 0;
  }
  return 0;
}

static int text_length(const char* text, int len) { return !text ? 0 : len < 0 ? (int)strlen(text) : len; }

DistTextBox DistFont::calcTextBox(const char* text, int len, int* glyph_count) const {
  len = text_length(text, len);
  float penX = 0, penY = 0;
  int prev = -1, n = 0;
  DistTextBox b = {1e30f, 1e30f, -1e30f, -1e30f};
  for (int i = 0; i < len; i++) {
    int c = (uint8_t)text[i];
    if (c == '\n') {
      penX = 0;
      prev = -1;
      penY += (float)lineHeight;
      continue;
    }
    const DistGlyph* g = getGlyph(c);
    if (g) {
      float k = getKerning(prev, c);
      if (g->width != 0) {
        float x0 = penX + k + g->xoffset, y0 = penY - g->yoffset;
        b.x0 = fminf(b.x0, x0);
        b.x1 = fmaxf(b.x1, x0 + g->width);
        b.y0 = fminf(b.y0, y0);
        b.y1 = fmaxf(b.y1, y0 + g->height);
        n++;
      }
      penX += k + g->xadvance;
    }
    prev = c;
  }
  if (glyph_count) *glyph_count = n;
  if (n == 0) return DistTextBox{0, 0, 0, 0};
  float s = (float)spread;
  return DistTextBox{b.x0 + s, b.y0 + s, b.x1 - s, b.y1 - s};
}

struct DistTextVertex {
  float x, y;
  uint32_t c0, c1;
  float u, v;
  uint32_t params;
};
static_assert(sizeof(DistTextVertex) == DIST_TEXT_VERTEX_SIZE, "text vertices are 28 bytes");

void DistFont::renderText(RenderBatch& batch, float rx0, float ry0, float rx1, float ry1, int flags, D3dColor color,
                          float px_size, const char* text, int len, float p1, float p2, float p3, float p4,
                          D3dColor color2, BaseRenderBatchState* use_state) const {
  len = text_length(text, len);
  if (!use_state) use_state = state;
  if (!use_state || size <= 0 || len == 0) return;
  float s = px_size / (float)size;
  uint32_t params = pack_dist_params(s * (float)spread, p1, p2 * (float)size * invWidth * 0.01f,
                                     p3 * (float)size * invHeight * 0.01f, p4);
  int n = 0;
  DistTextBox B = calcTextBox(text, len, &n);
  if (n == 0) return;
  B = DistTextBox{B.x0 * s, B.y0 * s, B.x1 * s, B.y1 * s};
  int h = flags & 3, v = (flags >> 2) & 3;
  float ox = h == 1 ? rx0 - B.x0 : h == 2 ? rx1 - B.x1 : ((rx0 - B.x0) + (rx1 - B.x1)) * 0.5f;
  float oy = v == 1 ? ry0 - B.y0 : v == 2 ? ry1 - B.y1 : ((ry0 - B.y0) + (ry1 - B.y1)) * 0.5f;
  float pad = (float)spread * s;
  DistTextVertex* out = (DistTextVertex*)batch.add(use_state, ox + B.x0 - pad, oy + B.y0 - pad, ox + B.x1 + pad,
                                                   oy + B.y1 + pad, n * DIST_GLYPH_BYTES, 2 * n);
  bool centre_lines = h == 0 || h == 3;
  auto line_start = [&](int from) {
    if (!centre_lines) return ox;
    int end = from;
    while (end < len && text[end] != '\n') end++;
    int ln = 0;
    DistTextBox L = calcTextBox(text + from, end - from, &ln);
    return ox + ((B.x1 - B.x0) - (L.x1 - L.x0) * s) * 0.5f + (ln ? B.x0 - L.x0 * s : 0.0f);
  };
  // The centring offset above places the line's own box; the pen starts
  // left of it by the line's box minimum, hence the B.x0 - L.x0 term.
  float penX = line_start(0), penY = oy;
  int prev = -1;
  for (int i = 0; i < len; i++) {
    int c = (uint8_t)text[i];
    if (c == '\n') {
      penX = line_start(i + 1);
      penY += (float)lineHeight * s;
      prev = -1;
      continue;
    }
    const DistGlyph* g = getGlyph(c);
    if (g) {
      float k = getKerning(prev, c);
      if (g->width != 0) {
        float l = penX + (k + g->xoffset) * s, t = penY - g->yoffset * s;
        float r = l + g->width * s, b = t + g->height * s;
        float u0 = g->x, v0 = g->y, u1 = g->x + g->width * invWidth, v1 = g->y + g->height * invHeight;
        DistTextVertex tl = {l, t, color.u, color2.u, u0, v0, params};
        DistTextVertex tr = {r, t, color.u, color2.u, u1, v0, params};
        DistTextVertex br = {r, b, color.u, color2.u, u1, v1, params};
        DistTextVertex bl = {l, b, color.u, color2.u, u0, v1, params};
        out[0] = tl, out[1] = tr, out[2] = br, out[3] = tl, out[4] = br, out[5] = bl;
        out += 6;
      }
      penX += (k + g->xadvance) * s;
    }
    prev = c;
  }
}

// ---------------------------------------------------------------- DistIcons

DistIcons::~DistIcons() { clear(); }

void DistIcons::clear() {
  delete state;
  state = nullptr;
  if (texture) free_texture(texture);
  texture = nullptr;
  spread = 0;
  invWidth = invHeight = 0;
  icons.clear();
}

bool DistIcons::parse(const char* text, int len, const char* source, TempString<260>* texture_name) {
  LineReader r{text, len};
  r.source = source;
  PatternValue v[9];
  if (!r.expect("info file=\"%s\" scaleW=%d scaleH=%d spread=%d", "info file=\"...\" scaleW=%d scaleH=%d spread=%d",
                v, 4))
    return false;
  if (v[1].i <= 0 || v[1].i > MAX_DIST_TEXTURE_SIZE || v[2].i <= 0 || v[2].i > MAX_DIST_TEXTURE_SIZE || v[3].i < 0 ||
      v[3].i > MAX_DIST_TEXTURE_SIZE)
    return r.fail("texture size or spread out of range");
  TempString<260> page(v[0].s);
  int sw = v[1].i, shh = v[2].i, sp = v[3].i;
  if (!r.expect("icons count=%d", "icons count=%d", v, 1)) return false;
  if (v[0].i < 0 || v[0].i > MAX_DIST_COUNT) return r.fail("icon count %d out of range", v[0].i);
  int n = v[0].i;
  float iw = 1.0f / (float)sw, ih = 1.0f / (float)shh;
  DynArray<DistIcon> list;
  list.reserve(n);
  for (int i = 0; i < n; i++) {
    if (!r.expect("icon \"%s\" %f %f %f %f %f %f %f %f", "icon \"name\" orgW orgH x y width height xoffset yoffset", v,
                  9))
      return false;
    if (v[5].f < 0 || v[6].f < 0) return r.fail("negative icon size");
    DistIcon ic;
    ic.name = String(v[0].s);
    ic.orgW = v[1].f;
    ic.orgH = v[2].f;
    ic.u = v[3].f * iw;
    ic.v = v[4].f * ih;
    ic.width = v[5].f;
    ic.height = v[6].f;
    ic.xoffset = v[7].f;
    ic.yoffset = v[8].f;
    list.push_back(std::move(ic));
  }
  spread = sp;
  invWidth = iw;
  invHeight = ih;
  icons = std::move(list);
  if (texture_name) *texture_name = page;
  return true;
}

bool DistIcons::load(const char* name) {
  BaseRenderBatchState* keep = state;
  state = nullptr;
  clear();
  state = keep;
  DynArray<uint8_t> data;
  PathString path;
  TempString<260> page;
  if (!read_description(name, data, path) || !parse((const char*)data.data(), data.count(), path, &page)) {
    debug("can't load icons %s", dist_load_error.c_str());
    icons.clear();
    return false;
  }
  texture = load_atlas_texture(path, page);
  if (!texture) return false;
  if (!state && icon_shader) state = new DistFontBatchState(icon_shader, icon_vdecl, DIST_ICON_VERTEX_SIZE, nullptr);
  if (state) state->texture = texture;
  return true;
}

int DistIcons::getIconId(const char* name) const {
  if (!name) return -1;
  for (int i = 0; i < icons.count(); i++)
    if (icons[i].name == name) return i;
  return -1;
}

float DistIcons::getOrgW(int id) const { return id >= 0 && id < icons.count() ? icons[id].orgW : 0.0f; }
float DistIcons::getOrgH(int id) const { return id >= 0 && id < icons.count() ? icons[id].orgH : 0.0f; }

struct DistIconVertex {
  float x, y;
  uint32_t c1, params;
  float u, v;
  uint32_t c2, c3, c4, c5;
};
static_assert(sizeof(DistIconVertex) == DIST_ICON_VERTEX_SIZE, "icon vertices are 40 bytes");

void DistIcons::renderIcon(RenderBatch& batch, float x, float y, float a, float b, float scale, int id, float p1,
                           float p2, float p3, float p4, D3dColor c1, D3dColor c2, D3dColor c3, D3dColor c4,
                           D3dColor c5, BaseRenderBatchState* use_state) const {
  if (id < 0 || id >= icons.count()) return;
  if (!use_state) use_state = state;
  if (!use_state) return;
  const DistIcon& ic = icons[id];
  float k = scale * (float)spread * sqrtf(a * a + b * b);
  uint32_t params = pack_dist_params(k, p1, p2 * invWidth, p3 * invHeight, p4);
  float lx0 = scale * ic.xoffset, lx1 = scale * (ic.xoffset + ic.width);
  float ly0 = -scale * ic.yoffset, ly1 = ly0 + scale * ic.height;
  float px[4], py[4];
  const float lxs[4] = {lx0, lx1, lx1, lx0}, lys[4] = {ly0, ly0, ly1, ly1};
  for (int i = 0; i < 4; i++) {
    px[i] = x + a * lxs[i] - b * lys[i];
    py[i] = y + b * lxs[i] + a * lys[i];
  }
  float bx0 = fminf(fminf(px[0], px[1]), fminf(px[2], px[3])), bx1 = fmaxf(fmaxf(px[0], px[1]), fmaxf(px[2], px[3]));
  float by0 = fminf(fminf(py[0], py[1]), fminf(py[2], py[3])), by1 = fmaxf(fmaxf(py[0], py[1]), fmaxf(py[2], py[3]));
  float sp = (float)spread;
  DistIconVertex* out =
      (DistIconVertex*)batch.add(use_state, bx0 - sp, by0 - sp, bx1 + sp, by1 + sp, DIST_ICON_BYTES, 2);
  float u0 = ic.u, v0 = ic.v, u1 = ic.u + ic.width * invWidth, v1 = ic.v + ic.height * invHeight;
  const float us[4] = {u0, u1, u1, u0}, vs[4] = {v0, v0, v1, v1};
  DistIconVertex q[4];
  for (int i = 0; i < 4; i++) q[i] = DistIconVertex{px[i], py[i], c1.u, params, us[i], vs[i], c2.u, c3.u, c4.u, c5.u};
  out[0] = q[0], out[1] = q[1], out[2] = q[2], out[3] = q[0], out[4] = q[2], out[5] = q[3];
}
