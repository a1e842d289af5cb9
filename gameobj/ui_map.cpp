// The world map behind the map button (Tab) in play, and the small map in a
// corner of the developer mode. Both show the terrain renderer's map
// texture, which the host redraws after every step that changed the world,
// centred on the player (the world wraps, so every point is at most half a
// world away), with the castle and the player's heading marked on it.
#include <cmath>
#include "game/camera.h"
#include "ui_hud.h"
#include "ui_hud_common.h"
#include "module.h"
#include "objects/castle.h"
#include "objects/object_lists.h"
#include "render/d3d_render.h"
#include "render/distFont.h"
#include "render/renderBatch.h"
#include "render/uiDraw.h"
#include "render/view.h"
#include "scene/hmRender.h"

namespace gameobj {

namespace {

StdRenderBatchState map_state;
bool map_state_ready = false;
// (x: marker size factor, y: marker opacity); set_world_icon_params changes them.
float icon_scale = 1, icon_alpha = 1;

// Where world position (x, z) lies on a map of half-size `half` pixels
// centred at (mx, my) and on the world point (cx, cz).
void map_point(float x, float z, float cx, float cz, float mx, float my, float half, float& sx, float& sy) {
  float dx = x - cx, dz = z - cz;
  dx -= 256 * floorf(dx / 256 + 0.5f);
  dz -= 256 * floorf(dz / 256 + 0.5f);
  sx = mx + dx / 128 * half;
  sy = my + dz / 128 * half;
}

// The map as a square of half-size `half` around (mx, my).
void draw_map(RenderBatch& b, float mx, float my, float half, float alpha, bool labels) {
  if (!HeightmapRenderer::mapTex) return;
  if (!map_state_ready) {
    init_ui_image_state(map_state, HeightmapRenderer::mapTex, nullptr);
    map_state_ready = true;
  }
  map_state.texture = HeightmapRenderer::mapTex;
  float s = d3d_ht * 0.001f;
  float cx = 128, cz = 128;
  if (local_player) cx = v_x(local_player->getPos()), cz = v_z(local_player->getPos());
  hud_panel(b, mx - half - 10 * s, my - half - 10 * s, mx + half + 10 * s, my + half + 10 * s, 16 * s,
           D3dColor(0xF0182034), D3dColor(0xFF6A5530), alpha);
  // The texture wraps: the square around the player reads past its edges.
  float u0 = cx / 256 - 0.5f, v0 = cz / 256 - 0.5f;
  render_ui_image(b, &map_state, mx - half, my - half, mx + half, my + half, ui_fade(D3dColor(0xFFFFFFFF), alpha), u0, v0,
                  u0 + 1, v0 + 1);
  float mark = 14 * s * icon_scale;
  float ma = alpha * icon_alpha;
  for (CastleObject* c : CastleObject_list) {
    float sx, sy;
    map_point(v_x(c->pos), v_z(c->pos), cx, cz, mx, my, half, sx, sy);
    hud_icon(b, ui_icons.getIconId("castle"), sx, sy, 2.2f * mark, D3dColor(0xFFFFF0C0), D3dColor(0xFFB07020), ma);
  }
  if (local_player) {
    // The heading: the camera's forward axis flattened onto the map.
    vec4f f = cur_view_itm.row(2);
    float fx = v_x(f), fz = v_z(f), l = sqrtf(fx * fx + fz * fz);
    if (l > 1e-4f) fx /= l, fz /= l;
    else fx = 0, fz = 1;
    // An arrow turned to the heading: the icon points up (local -y), so
    // local up goes to (fx, fz) with a = -fz, b = fx.
    int arrow = ui_icons.getIconId("arrow_up");
    float org = ui_icons.getOrgH(arrow), k = org > 0 ? 2.6f * mark / org : 0;
    render_world_icon(b, mx, my, mark * 1.1f, ui_fade(D3dColor(0x00FFFFFF), ma), ui_fade(D3dColor(0x60000000), ma), D3dColor(0));
    ui_icons.renderIcon(b, mx, my, -fz, fx, k, arrow, 0, 1, 1, 2, ui_fade(D3dColor(0xFFFFE7A0), ma), ui_fade(D3dColor(0xFFE0A030), ma),
                        ui_fade(D3dColor(0xFF2A1400), ma), ui_fade(D3dColor(0x90000000), ma), ui_fade(D3dColor(0xFFFFFFFF), ma));
  }
  if (labels)
    hud_text(b, mx - half, my + half + 16 * s, mx + half, my + half + 60 * s, DIST_ALIGN_HCENTER,
            D3dColor(0xFFF2E6C8), 30 * s, "Map", alpha);
}

}  // namespace

void init_map_ui() { map_state_ready = false; }

void set_world_icon_params(vec4f params) {
  icon_scale = v_x(params) > 0 ? v_x(params) : 1;
  icon_alpha = v_y(params) > 0 ? fminf(v_y(params), 1) : 1;
}

void render_world_map(float t) {
  RenderBatch& b = gui_batch;
  float s = d3d_ht * 0.001f;
  // As large as the window allows, leaving room for the title under it.
  float half = fminf((float)d3d_ht * 0.40f, (float)d3d_wd * 0.45f);
  float veil[4] = {0, 0, 0, 0};
  render_rounded_box(b, 0, 0, (float)d3d_wd, (float)d3d_ht, veil, D3dColor(0x80050810), 0.5f, 0, 0, 0, D3dColor(0), -1);
  draw_map(b, (float)d3d_wd * 0.5f, (float)d3d_ht * 0.5f - 20 * s, half, 1, true);
  hud_flush(b);
}

void render_dev_world_map(float t) {
  RenderBatch& b = gui_batch;
  float s = d3d_ht * 0.001f, half = 130 * s;
  draw_map(b, (float)d3d_wd - half - 30 * s, half + 30 * s, half, 0.9f, false);
  hud_flush(b);
  if (button_state(B_map)) render_world_map(t);
}

}  // namespace gameobj
