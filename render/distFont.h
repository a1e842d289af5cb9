// Distance-field text and icons: one texture of glyph (or icon) distance
// fields serves every size; the pixel shaders turn the field into sharp
// edges with an optional soft edge, outline and shadow.
//
// Font description file (text, one record a line, every line matched against
// a fixed pattern; the first line that does not match refuses the file):
//   info face="<name>" size=<int> spread=<int>
//   common lineHeight=<int> base=0 scaleW=<int> scaleH=<int>
//   page id=0 file="<texture name without .dds>"
//   chars count=<n>
//   char id=<int> x= y= width= height= xoffset= yoffset= xadvance=   (n lines)
//   kernings count=<m>
//   kerning first=<int> second=<int> amount=<float>                 (m lines)
// Icon description file:
//   info file="<texture name>" scaleW=<int> scaleH=<int> spread=<int>
//   icons count=<n>
//   icon "<name>" orgW orgH x y width height xoffset yoffset          (n lines)
#pragma once
#include <cstdint>
#include "lib/color.h"
#include "lib/dynArray.h"
#include "lib/strings.h"

class RenderBatch;
class BaseRenderBatchState;
struct Texture;

struct DistGlyph {
  float x, y;           // top-left corner in texture coordinates
  float width, height;  // texture pixels
  float xoffset, yoffset, xadvance;
};
// Character codes first .. end - 1 map to glyphs[index + code - first].
struct DistIdRange {
  int first, end, index;
};
struct DistKerning {
  int second;
  float amount;
};
// Kerning pairs of one first character: kernings[index .. index + count - 1].
struct DistKerningRange {
  int first, index, count;
};
struct DistTextBox {
  float x0, y0, x1, y1;
};

// Bytes of one glyph quad and one icon quad in a batch payload.
constexpr int DIST_TEXT_VERTEX_SIZE = 28;
constexpr int DIST_ICON_VERTEX_SIZE = 40;
constexpr int DIST_GLYPH_BYTES = 6 * DIST_TEXT_VERTEX_SIZE;
constexpr int DIST_ICON_BYTES = 6 * DIST_ICON_VERTEX_SIZE;

// Alignment flags of renderText: bits 0-1 horizontal, bits 2-3 vertical.
enum {
  DIST_ALIGN_HCENTER = 0,
  DIST_ALIGN_LEFT = 1,
  DIST_ALIGN_RIGHT = 2,
  DIST_ALIGN_VCENTER = 0,
  DIST_ALIGN_TOP = 1 << 2,
  DIST_ALIGN_BOTTOM = 2 << 2,
};

class DistFont {
 public:
  int size = 0;
  int spread = 0;
  int lineHeight = 0;
  float invWidth = 0, invHeight = 0;
  Texture* texture = nullptr;
  BaseRenderBatchState* state = nullptr;  // owned, created on the first load
  DynArray<DistGlyph> glyphs;
  DynArray<DistIdRange> idRanges;
  DynArray<DistKerning> kernings;
  DynArray<DistKerningRange> kerningRanges;

  DistFont() = default;
  ~DistFont();
  DistFont(const DistFont&) = delete;
  DistFont& operator=(const DistFont&) = delete;

  // Reads the description file (make_full_path of name) and its texture;
  // false on a missing file, a line that breaks its pattern or a missing
  // texture (the reason goes to the log and to dist_load_error).
  bool load(const char* name);
  // Parses a description held in memory (no texture is loaded); on success
  // texture_name holds the page file name. `source` names the file in messages.
  bool parse(const char* text, int len, const char* source, TempString<260>* texture_name);
  void clear();

  // The glyph of a character code, null when no range holds it.
  const DistGlyph* getGlyph(int c) const;
  float getKerning(int first, int second) const;
  // Box of the visible glyphs in design pixels, origin at the first line's
  // pen; (0, 0, 0, 0) and count 0 when nothing is visible.
  DistTextBox calcTextBox(const char* text, int len, int* glyph_count) const;
  void renderText(RenderBatch& batch, float x0, float y0, float x1, float y1, int flags, D3dColor color,
                  float px_size, const char* text, int len, float p1, float p2, float p3, float p4,
                  D3dColor color2, BaseRenderBatchState* use_state = nullptr) const;
};

struct DistIcon {
  String name;
  float u, v;           // top-left corner in texture coordinates
  float width, height;  // texture pixels
  float xoffset, yoffset;
  float orgW, orgH;
};

class DistIcons {
 public:
  int spread = 0;
  float invWidth = 0, invHeight = 0;
  Texture* texture = nullptr;
  BaseRenderBatchState* state = nullptr;  // owned
  DynArray<DistIcon> icons;

  DistIcons() = default;
  ~DistIcons();
  DistIcons(const DistIcons&) = delete;
  DistIcons& operator=(const DistIcons&) = delete;

  bool load(const char* name);
  bool parse(const char* text, int len, const char* source, TempString<260>* texture_name);
  void clear();
  // Index of the first icon of exactly this name (case-sensitive), -1 if none.
  int getIconId(const char* name) const;
  float getOrgW(int id) const;
  float getOrgH(int id) const;
  // One quad: local point (lx, ly) goes to (x + a lx - b ly, y + b lx + a ly).
  // An id out of range adds nothing.
  void renderIcon(RenderBatch& batch, float x, float y, float a, float b, float scale, int id, float p1,
                  float p2, float p3, float p4, D3dColor c1, D3dColor c2, D3dColor c3, D3dColor c4,
                  D3dColor c5, BaseRenderBatchState* use_state = nullptr) const;
};

extern DistFont default_font;
extern DistIcons ui_icons;
// Why the last failed load or parse failed ("file(line): reason").
extern TempString<512> dist_load_error;

// Vertex declarations and the shaders "distfont.sh" and "disticon.sh".
void init_dist_fonts();
void init_dist_icons();
void close_dist_fonts();
// Render states around distance-field drawing: pixel-to-clip constants,
// no culling or depth, pre-multiplied alpha, wrapping sampler 0.
void start_dist_font_render();
void end_dist_font_render();

// The four shape-parameter bytes (as a little-endian word: byte 0 lowest)
// for a draw scale k = scale x spread and the extra offsets o2, o3 already
// in texture units.
uint32_t pack_dist_params(float k, float p1, float o2, float o3, float p4);
