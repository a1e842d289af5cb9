// Drawing helpers of the interface: rounded boxes with soft edges and
// shadows, lines, images and world icons, each added to a RenderBatch as
// quads in screen pixels (y down). Draw between start_dist_font_render and
// end_dist_font_render (render/distFont.h), which set the pixel-to-clip
// constants and pre-multiplied blending every shader here expects.
#pragma once
#include "lib/color.h"

class RenderBatch;
class StdRenderBatchState;
struct Shader;
struct Texture;

constexpr int ROUNDED_BOX_VERTEX_SIZE = 44;
constexpr int UI_IMAGE_VERTEX_SIZE = 20;
constexpr int WORLD_ICON_VERTEX_SIZE = 28;

// "roundedBox.sh" and the rounded-box vertex declaration.
void init_rounded_box_render();
// radii: top-left, top-right, bottom-right, bottom-left, in pixels. A shadow
// is drawn when shadow_size >= 0: the box moved by (dx, dy), grown by
// shadow_size and blurred over shadow_blur pixels.
void render_rounded_box(RenderBatch& batch, float x0, float y0, float x1, float y1, const float radii[4],
                        D3dColor fill, float softness, float shadow_dx, float shadow_dy, float shadow_blur,
                        D3dColor shadow_color, float shadow_size);
// A straight line of the given thickness, as a rounded-box quad without radii or shadow.
void render_ui_line(RenderBatch& batch, float x0, float y0, float x1, float y1, float thickness, D3dColor color);

// "uiImage.sh" and the image vertex declaration.
void init_ui_image_render();
// A standard state for images: the shader (null: "uiImage.sh"), the image
// declaration, vertex size 20, the texture.
void init_ui_image_state(StdRenderBatchState& state, Texture* texture, Shader* shader);
void render_ui_image(RenderBatch& batch, StdRenderBatchState* state, float x0, float y0, float x1, float y1,
                     D3dColor color, float u0, float v0, float u1, float v1);
// The state init_ui_image_state made without texture or shader at start-up.
extern StdRenderBatchState std_ui_image_state;

// "worldIcon.sh" and its vertex declaration (vertex size 28).
void init_world_icon_render();
// A round world marker of radius r around (x, y); a non-zero ring colour adds a ring.
void render_world_icon(RenderBatch& batch, float x, float y, float r, D3dColor color, D3dColor color2,
                       D3dColor ring_color);

void close_ui_draw();
