// Drawing helpers of the interface.
#include "render/uiDraw.h"
#include <cmath>
#include "render/d3d_render.h"
#include "render/d3d_shaders.h"
#include "render/renderBatch.h"

static StdRenderBatchState rounded_box_state;
static StdRenderBatchState world_icon_state;
StdRenderBatchState std_ui_image_state;
static Shader* ui_image_shader = nullptr;
static VertexDecl* ui_image_vdecl = nullptr;

struct RoundedBoxVertex {
  float x, y;
  float cx, cy;
  float w, h;
  uint32_t radii;  // bytes read as (x, y, z, w) = top-left, top-right, bottom-right, bottom-left
  uint32_t fill;
  uint32_t shadow;
  uint32_t params;  // (x, y, z, w) = dx + 128, dy + 128, blur + 128, softness
  float shadowSize;
};
static_assert(sizeof(RoundedBoxVertex) == ROUNDED_BOX_VERTEX_SIZE, "rounded-box vertices are 44 bytes");

static uint32_t byte_of(float v) {
  long b = lrintf(v);
  return (uint32_t)(b < 0 ? 0 : b > 255 ? 255 : b);
}
// Four values as the bytes of a colour word that the shader reads as (x, y, z, w).
static uint32_t pack_xyzw(float x, float y, float z, float w) {
  return byte_of(w) << 24 | byte_of(x) << 16 | byte_of(y) << 8 | byte_of(z);
}

void init_rounded_box_render() {
  static const vsd desc[] = {VSD_ELEM(0, 0, VSDT_FLOAT2, VSDU_POSITION, 0),
                             VSD_ELEM(8, 0, VSDT_FLOAT2, VSDU_TEXCOORD, 0),
                             VSD_ELEM(16, 0, VSDT_FLOAT2, VSDU_TEXCOORD, 1),
                             VSD_ELEM(24, 0, VSDT_D3DCOLOR, VSDU_TEXCOORD, 2),
                             VSD_ELEM(28, 0, VSDT_D3DCOLOR, VSDU_COLOR, 0),
                             VSD_ELEM(32, 0, VSDT_D3DCOLOR, VSDU_COLOR, 1),
                             VSD_ELEM(36, 0, VSDT_D3DCOLOR, VSDU_TEXCOORD, 3),
                             VSD_ELEM(40, 0, VSDT_FLOAT1, VSDU_TEXCOORD, 4), VSD_END};
  rounded_box_state.vdecl = get_vdecl(desc);
  if (!rounded_box_state.shader) rounded_box_state.shader = create_shader("shaders/roundedBox.sh");
  rounded_box_state.stride = ROUNDED_BOX_VERTEX_SIZE;
}

// Writes one quad of six vertices with the corners p (tl, tr, br, bl order).
static void put_box_quad(RoundedBoxVertex* out, const float px[4], const float py[4], const RoundedBoxVertex& base) {
  static const int order[6] = {0, 1, 2, 0, 2, 3};
  for (int i = 0; i < 6; i++) {
    out[i] = base;
    out[i].x = px[order[i]];
    out[i].y = py[order[i]];
  }
}

void render_rounded_box(RenderBatch& batch, float x0, float y0, float x1, float y1, const float radii[4],
                        D3dColor fill, float softness, float shadow_dx, float shadow_dy, float shadow_blur,
                        D3dColor shadow_color, float shadow_size) {
  if (!rounded_box_state.shader) return;
  float soft = softness < 0.5f ? 0.5f : softness;
  float qx0 = x0 - soft, qy0 = y0 - soft, qx1 = x1 + soft, qy1 = y1 + soft;
  if (shadow_size >= 0) {
    float g = shadow_blur + shadow_size;
    qx0 = fminf(qx0, x0 + shadow_dx - g), qy0 = fminf(qy0, y0 + shadow_dy - g);
    qx1 = fmaxf(qx1, x1 + shadow_dx + g), qy1 = fmaxf(qy1, y1 + shadow_dy + g);
  }
  RoundedBoxVertex base = {0, 0, (x0 + x1) * 0.5f, (y0 + y1) * 0.5f, x1 - x0, y1 - y0,
                           pack_xyzw(radii[0], radii[1], radii[2], radii[3]), fill.u, shadow_color.u,
                           pack_xyzw(shadow_dx + 128, shadow_dy + 128, shadow_blur + 128, softness), shadow_size};
  auto* out = (RoundedBoxVertex*)batch.add(&rounded_box_state, qx0, qy0, qx1, qy1, 6 * ROUNDED_BOX_VERTEX_SIZE, 2);
  const float px[4] = {qx0, qx1, qx1, qx0}, py[4] = {qy0, qy0, qy1, qy1};
  put_box_quad(out, px, py, base);
}

void render_ui_line(RenderBatch& batch, float x0, float y0, float x1, float y1, float thickness, D3dColor color) {
  if (!rounded_box_state.shader) return;
  float dx = x1 - x0, dy = y1 - y0, l = sqrtf(dx * dx + dy * dy);
  if (l <= 0) return;
  // A box of the line's length and thickness laid along it. The shader
  // measures p - centre; giving each corner its own "centre" (its position
  // less its coordinates in the line's frame) makes that difference the
  // pixel's coordinates in the line's frame, so no rotation is needed.
  float ux = dx / l, uy = dy / l, h = thickness * 0.5f + 0.5f, e = l * 0.5f + 0.5f;
  float mx = (x0 + x1) * 0.5f, my = (y0 + y1) * 0.5f;
  const float lu[4] = {-e, e, e, -e}, lv[4] = {-h, -h, h, h};
  float px[4], py[4];
  for (int i = 0; i < 4; i++) {
    px[i] = mx + ux * lu[i] - uy * lv[i];
    py[i] = my + uy * lu[i] + ux * lv[i];
  }
  float bx0 = fminf(fminf(px[0], px[1]), fminf(px[2], px[3])), bx1 = fmaxf(fmaxf(px[0], px[1]), fmaxf(px[2], px[3]));
  float by0 = fminf(fminf(py[0], py[1]), fminf(py[2], py[3])), by1 = fmaxf(fmaxf(py[0], py[1]), fmaxf(py[2], py[3]));
  RoundedBoxVertex base = {0, 0, 0, 0, l, thickness, 0, color.u, 0, pack_xyzw(128, 128, 128, 0), -1.0f};
  auto* out = (RoundedBoxVertex*)batch.add(&rounded_box_state, bx0, by0, bx1, by1, 6 * ROUNDED_BOX_VERTEX_SIZE, 2);
  put_box_quad(out, px, py, base);
  static const int order[6] = {0, 1, 2, 0, 2, 3};
  for (int i = 0; i < 6; i++) {
    int c = order[i];
    out[i].cx = px[c] - lu[c];
    out[i].cy = py[c] - lv[c];
  }
}

void init_ui_image_render() {
  static const vsd desc[] = {VSD_ELEM(0, 0, VSDT_FLOAT2, VSDU_POSITION, 0),
                             VSD_ELEM(8, 0, VSDT_D3DCOLOR, VSDU_COLOR, 0),
                             VSD_ELEM(12, 0, VSDT_FLOAT2, VSDU_TEXCOORD, 0), VSD_END};
  ui_image_vdecl = get_vdecl(desc);
  if (!ui_image_shader) ui_image_shader = create_shader("shaders/uiImage.sh");
  init_ui_image_state(std_ui_image_state, nullptr, nullptr);
}

void init_ui_image_state(StdRenderBatchState& state, Texture* texture, Shader* shader) {
  state.shader = shader ? shader : ui_image_shader;
  state.vdecl = ui_image_vdecl;
  state.stride = UI_IMAGE_VERTEX_SIZE;
  state.texture = texture;
}

struct UiImageVertex {
  float x, y;
  uint32_t color;
  float u, v;
};
static_assert(sizeof(UiImageVertex) == UI_IMAGE_VERTEX_SIZE, "image vertices are 20 bytes");

void render_ui_image(RenderBatch& batch, StdRenderBatchState* state, float x0, float y0, float x1, float y1,
                     D3dColor color, float u0, float v0, float u1, float v1) {
  auto* out = (UiImageVertex*)batch.add(state, fminf(x0, x1), fminf(y0, y1), fmaxf(x0, x1), fmaxf(y0, y1),
                                        6 * UI_IMAGE_VERTEX_SIZE, 2);
  UiImageVertex a = {x0, y0, color.u, u0, v0}, b = {x1, y0, color.u, u1, v0};
  UiImageVertex c = {x1, y1, color.u, u1, v1}, d = {x0, y1, color.u, u0, v1};
  out[0] = a, out[1] = b, out[2] = c, out[3] = a, out[4] = c, out[5] = d;
}

struct WorldIconVertex {
  float x, y;
  float lx, ly;  // the corner's local coordinate, +-e/r
  uint32_t color2;
  uint32_t color;  // alpha: round(765 / r), the edge width for the shader
  uint32_t ring;
};
static_assert(sizeof(WorldIconVertex) == WORLD_ICON_VERTEX_SIZE, "world icon vertices are 28 bytes");

void init_world_icon_render() {
  static const vsd desc[] = {VSD_ELEM(0, 0, VSDT_FLOAT2, VSDU_POSITION, 0),
                             VSD_ELEM(8, 0, VSDT_FLOAT2, VSDU_TEXCOORD, 0),
                             VSD_ELEM(16, 0, VSDT_D3DCOLOR, VSDU_COLOR, 1),
                             VSD_ELEM(20, 0, VSDT_D3DCOLOR, VSDU_COLOR, 0),
                             VSD_ELEM(24, 0, VSDT_D3DCOLOR, VSDU_TEXCOORD, 1), VSD_END};
  world_icon_state.vdecl = get_vdecl(desc);
  if (!world_icon_state.shader) world_icon_state.shader = create_shader("shaders/worldIcon.sh");
  world_icon_state.stride = WORLD_ICON_VERTEX_SIZE;
}

void render_world_icon(RenderBatch& batch, float x, float y, float r, D3dColor color, D3dColor color2,
                       D3dColor ring_color) {
  if (!world_icon_state.shader || !(r > 0)) return;
  float e = r + 1 + (ring_color.u ? r * 0.5f : 0.0f);
  uint32_t edge = byte_of(765.0f / r);
  uint32_t c = (color.u & 0xFFFFFFu) | edge << 24;
  auto* out = (WorldIconVertex*)batch.add(&world_icon_state, x - e, y - e, x + e, y + e, 6 * WORLD_ICON_VERTEX_SIZE, 2);
  float l = e / r;
  WorldIconVertex a = {x - e, y - e, -l, -l, color2.u, c, ring_color.u};
  WorldIconVertex b = {x + e, y - e, l, -l, color2.u, c, ring_color.u};
  WorldIconVertex cc = {x + e, y + e, l, l, color2.u, c, ring_color.u};
  WorldIconVertex d = {x - e, y + e, -l, l, color2.u, c, ring_color.u};
  out[0] = a, out[1] = b, out[2] = cc, out[3] = a, out[4] = cc, out[5] = d;
}

void close_ui_draw() {
  destroy_shader(rounded_box_state.shader);
  destroy_shader(world_icon_state.shader);
  destroy_shader(ui_image_shader);
  rounded_box_state.reset();
  world_icon_state.reset();
  std_ui_image_state.reset();
  ui_image_shader = nullptr;
}
