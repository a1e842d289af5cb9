#include "game/frame_sequence.h"
#include <cmath>
#include <cstdio>
#include <utility>
#include "base/config.h"
#include "base/log.h"
#include "fx/trailFx.h"
#include "game/camera.h"
#include "game/game_mode.h"
#include "input/input.h"
#include "platform/window.h"
#include "objects/gameobj_ops.h"
#include "render/d3d_render.h"
#include "render/debug_vis.h"
#include "render/font.h"
#include "render/view.h"
#include "render/timing_overlay.h"
#include "scene/hmRender.h"
#include "scene/postfx.h"
#include "scene/sky.h"
#include "world/heightmap.h"

int taa_frame_counter = 0;
uint64_t render_rnd_seed = 0x2545F4914F6CDD1Dull;
FramePassLog frame_pass_log = {};
void (*frame_stage_hook)(const char* stage) = nullptr;

static void stage_done(const char* name) {
  if (frame_stage_hook) frame_stage_hook(name);
}

uint32_t render_rnd_step() {
  render_rnd_seed = render_rnd_seed * 6364136223846793005ull + 1442695040888963407ull;
  return (uint32_t)(render_rnd_seed >> 32);
}

static float radical_inverse(int i, int base) {
  float f = 1, r = 0;
  while (i > 0) {
    f /= (float)base;
    r += f * (float)(i % base);
    i /= base;
  }
  return r;
}

Point2 halton_point(int index) {
  int i = (index & 63) + 1;
  return Point2(radical_inverse(i, 2), radical_inverse(i, 3));
}

static void note_target(const void* tex) {
  if (frame_pass_log.count < 32) frame_pass_log.targets[frame_pass_log.count++] = tex;
}

static void target(Texture* tex, int index, bool depth) {
  set_render_target(tex, index, depth);
  if (index == 0) note_target(tex);
}

void draw_frame(float t) {
  frame_pass_log.count = 0;
  if (cur_game_mode) cur_game_mode->render(t);
  set_back_buffer_target();
  if (cur_game_mode) cur_game_mode->renderUi(t);
  start_draw_text();
  draw_error_message();
  draw_visual_log();
  if (show_fps) {
    int h = font_cell_ht * (text_style.scale > 0 ? text_style.scale : 1);
    vec4f p = cur_view_itm.row(3);
    char buf[96];
    int n = snprintf(buf, sizeof(buf), "(%+07.2f %+07.2f %+07.2f)", v_x(p), v_y(p), v_z(p));
    int y = d3d_ht * 945 / 1000 - h;
    draw_text(buf, n, h, y, -1, -1, 0xFFFFFFFF);
    int minutes = world_time / 1200, seconds = world_time / 20 - minutes * 60;
    n = snprintf(buf, sizeof(buf), "%3d:%02d", minutes, seconds);
    draw_text(buf, n, h, y - h * 3 / 2, -1, -1, 0xFFFFFFFF);
  }
  // The developer steers the sun with the right button: its elevation.
  if (cur_game_mode == dev_mode && isAppActive && isMouseOver() && getKeyState(VK_RBUTTON)) {
    float y = fmaxf(-1.0f, fminf(1.0f, v_y(sky.sun_dir)));
    char buf[16];
    int n = snprintf(buf, sizeof(buf), "%3d", (int)(asinf(y) * 57.29578f));
    draw_text(buf, n, 0, d3d_ht, -1, 1, 0xFFFFFFFF);
  }
  end_draw_text();
  if (show_fps) draw_timing_overlay();
}

// Sun and sky constants for vertex shaders: 30 sun, 31-42 sky, 43 light.
static void sky_vs_consts() {
  float c30[4] = {v_x(sky.sun_dir), v_y(sky.sun_dir), v_z(sky.sun_dir), world_sun_size_cos};
  set_vs_consts(30, c30, 1);
  set_vs_consts(31, &sky.consts[0][0], SKY_CONST_ROWS);
  float c43[4] = {v_x(sky.light_dir), v_y(sky.light_dir), v_z(sky.light_dir), 0};
  set_vs_consts(43, c43, 1);
}

static void fog_vs_const() {
  float c8[4] = {use_fog ? 1.0f : 0.0f, 0, 0, 0};
  set_vs_consts(8, c8, 1);
}

// View rays of the deferred passes: a pixel's world position is the camera
// plus (x_ndc * 17 + y_ndc * 18 + 19) * stored depth.
static void view_ray_consts() {
  const float d = 512.0f;
  vec4f R = cur_view_itm.row(0), U = cur_view_itm.row(1), F = cur_view_itm.row(2);
  float sx = d / cur_proj_tm.m[0][0], sy = d / cur_proj_tm.m[1][1];
  float c17[4] = {v_x(R) * sx, v_y(R) * sx, v_z(R) * sx, 0};
  float c18[4] = {v_x(U) * sy, v_y(U) * sy, v_z(U) * sy, 0};
  float c19[4] = {v_x(F) * d, v_y(F) * d, v_z(F) * d, 0};
  set_vs_consts(17, c17, 1);
  set_vs_consts(18, c18, 1);
  set_vs_consts(19, c19, 1);
  vec4f cam = cur_view_itm.row(3);
  float p16[4] = {v_x(cam), v_y(cam), v_z(cam), 1};
  set_ps_consts(16, p16, 1);
}

// Over the finished scene, with depth and the wireframe setting: the
// module's debug drawing (developer views of its objects), then the effects.
static void draw_over_scene(float t) {
  set_stencil_test(0, 0, D3DCMP_ALWAYS);
  set_zenable(true);
  set_zwrite(true);
  set_wireframe(use_wireframe);
  start_draw_debug_vis();
  if (render_debug_vis_gameobj) render_debug_vis_gameobj(t);
  end_draw_debug_vis();
  render_common_fx(t, t * 20.0f);
  set_wireframe(false);
}

static void deferred_path(float t, Point2 halton_now) {
  SceneTargets& st = scene_targets;
  Texture* A = st.fx[FX_A];
  Texture* B = st.fx[FX_B];
  Texture* C = st.fx[FX_C];
  Texture* D = st.fx[FX_D];
  sky_vs_consts();
  // 2. Geometry targets.
  target(D, 0, true);
  set_zenable(true);
  set_zwrite(true);
  set_wireframe(use_wireframe);
  clear_view(0x00FFFFFF);
  set_render_target(B, 1, false);
  set_render_target(A, 2, false);
  set_stencil_test(0xFF, 1, D3DCMP_ALWAYS);
  set_stencil_replace_bits(0xFF);
  // 3. Land, objects, lava. The land, the largest pass, is drawn while
  // the rest are recorded.
  render_land();
  submit_gpu_work();
  stage_done("land");
  if (render_gameobj) render_gameobj(t);
  render_lava();
  stage_done("objects and lava");
  // 4. Water over a copy of the land's colours. The water also writes its
  // own depth (target 2): where its edge overhangs the land's (at the edge
  // of the drawn window, seen from above) no land lies behind it, and the
  // passes that place a pixel by its depth would find none.
  copy_texture(D, C);
  set_texture(8, C);
  set_texture_address(8, 1);
  // Point sampled: the clear value beyond the drawn land must not blend
  // into the ground's colours that the water shows (bright seams at the
  // rim of the land disc).
  set_texture_filter(8, false);
  render_water();
  set_render_target(nullptr, 2, false);
  set_render_target(nullptr, 1, false);
  stage_done("water");
  // 5. Full-screen passes from here, only where something was drawn.
  set_texture(10, A);
  set_texture_address(10, 1);
  set_texture_filter(10, false);
  set_wireframe(false);
  set_stencil_replace_bits(0);
  set_zenable(false);
  set_zwrite(false);
  set_stencil_test(0xFF, 0, D3DCMP_NOTEQUAL);
  // 6. The sun's shadow term.
  target(st.scene_tex, 0, true);
  float ox, oy;
  if (use_ppaa || use_shadows_taa) {
    float r1 = (float)((double)render_rnd_step() / 4294967296.0);
    float r2 = (float)((double)render_rnd_step() / 4294967296.0);
    ox = r2, oy = r1;
  } else {
    ox = halton_now.x, oy = halton_now.y;
  }
  float c15[4] = {ox, oy, 0, 0};
  set_vs_consts(15, c15, 1);
  set_screen_mapping_vs16();
  view_ray_consts();
  set_texture(12, HeightmapRenderer::sunMap);
  set_texture_address(12, 0);
  set_texture(13, shadow_maps.atlas);
  set_texture(14, shadow_maps.top);
  set_texture_address(13, 1);
  set_texture_address(14, 1);
  set_ps_consts(20, &shadow_maps.cascade_tm[0].m[0][0], 16);
  set_ps_consts(36, &shadow_maps.top_tm.m[0][0], 4);
  set_ps_consts(40, shadow_maps.cascade_far, 1);
  set_texture(4, sky_noise_tex);
  set_shader(st.dr_shadow_map);
  draw_postfx();
  stage_done("shadow term");
  // 7. Temporal filtering of the shadow term.
  if (use_shadows_taa) {
    target(st.scene_image, 0, true);
    set_stencil_test(0xFF, 0, D3DCMP_NOTEQUAL);
    temporal_filter(st.scene_tex, C, st.shadow_history, 0.1f);
    std::swap(st.scene_tex, st.scene_image);
    stage_done("shadow filter");
  }
  // 8. Blur.
  if (blur_shadows) {
    target(C, 0, true);
    set_shader(st.dr_shadow_blur);
    set_texture(0, st.scene_tex);
    set_texture_address(0, 1);
    float p0[4] = {1.0f / (float)d3d_wd, 0, 0, 0};
    set_ps_consts(0, p0, 1);
    set_screen_mapping_vs16();
    draw_postfx();
    target(st.scene_tex, 0, true);
    set_texture(0, C);
    float p1[4] = {0, 1.0f / (float)d3d_ht, 0, 0};
    set_ps_consts(0, p1, 1);
    draw_postfx();
    set_texture_address(0, 0);
  }
  // 9. Lighting into C.
  target(C, 0, true);
  set_texture(0, HeightmapRenderer::aperTex);
  set_texture(1, HeightmapRenderer::hmapTex);
  set_texture_address(0, 0);
  set_texture_address(1, 0);
  set_texture(8, D);
  set_texture(9, B);
  set_texture(11, st.scene_tex);
  for (int s : {8, 9, 11}) {
    set_texture_address(s, 1);
    set_texture_filter(s, false);
  }
  float p0[4] = {v_x(sky.sun_dir), v_y(sky.sun_dir), v_z(sky.sun_dir), world_sun_size_cos};
  set_ps_consts(0, p0, 1);
  set_ps_consts(1, &sky.consts[0][0], SKY_CONST_ROWS);
  float p13[4] = {v_x(sky.light_dir), v_y(sky.light_dir), v_z(sky.light_dir), 0};
  set_ps_consts(13, p13, 1);
  set_screen_mapping_vs16();
  view_ray_consts();
  set_shader(st.dr_calc_light);
  draw_postfx();
  stage_done("lighting");
  // 10. The scene image: horizon ring, then the sky where nothing was drawn.
  target(st.scene_image, 0, true);
  if (use_wireframe) {
    clear_view_color(0xB4B4B4B4);
    set_wireframe(true);
  }
  set_zenable(true);
  set_stencil_test(0xFF, 2, D3DCMP_ALWAYS);
  set_stencil_replace_bits(2);
  render_horizon();
  set_wireframe(false);
  set_zenable(false);
  set_stencil_replace_bits(0);
  if (!use_wireframe) {
    set_stencil_test(0xFF, 0, D3DCMP_EQUAL);
    render_sky();
  }
  stage_done("horizon and sky");
  // 11. Composition with fog where land, objects or fluids are.
  set_texture(0, HeightmapRenderer::aperTex);
  set_texture(1, sky_noise_tex);
  set_texture_filter(1, false);  // the dither's noise, read texel by texel
  set_texture(11, C);
  set_texture_address(11, 1);
  set_texture_filter(11, false);
  float fog[4] = {use_fog ? 1.0f : 0.0f, 0, 0, 0};
  set_ps_consts(0, p0, 1);
  set_ps_consts(1, &sky.consts[0][0], SKY_CONST_ROWS);
  view_ray_consts();
  set_ps_consts(17, fog, 1);
  set_screen_mapping_vs16();
  set_stencil_test(1, 1, D3DCMP_EQUAL);
  set_shader(st.dr_final);
  draw_postfx();
  stage_done("composition");
  set_texture_filter(1, true);
  fog_vs_const();
  for (int s : {8, 9, 10, 11}) {
    set_texture(s, nullptr);
    set_texture_filter(s, true);
  }
  // 12. Debug drawing and effects over the finished scene.
  draw_over_scene(t);
  // 13. The filtered term is the next frame's history.
  if (use_shadows_taa) std::swap(st.scene_tex, st.shadow_history);
}

static void forward_path(float t) {
  SceneTargets& st = scene_targets;
  fog_vs_const();
  sky_vs_consts();
  target(st.scene_image, 0, true);
  set_zenable(true);
  set_zwrite(true);
  if (use_wireframe) {
    clear_view(0xB4B4B4B4);
    set_wireframe(true);
  } else {
    clear_view_z();
  }
  set_stencil_test(0xFF, 1, D3DCMP_ALWAYS);
  set_stencil_replace_bits(0xFF);
  render_land();
  submit_gpu_work();  // drawn while the rest is recorded
  stage_done("land");
  if (render_gameobj) render_gameobj(t);
  render_lava();
  render_water();
  stage_done("objects and fluids");
  set_stencil_test(0, 0, D3DCMP_ALWAYS);
  set_wireframe(false);
  set_zenable(false);
  set_zwrite(false);
  set_stencil_replace_bits(0);
  if (!use_wireframe) {
    set_stencil_test(0xFF, 0, D3DCMP_EQUAL);
    render_sky();
  }
  stage_done("sky");
  draw_over_scene(t);
}

static Matrix44 perspective(const CameraProjection& p) {
  float ys = 1.0f / tanf(p.fov * 0.5f), xs = ys / p.aspect;
  Matrix44 m;
  memset(&m, 0, sizeof(m));
  m.m[0][0] = xs;
  m.m[1][1] = ys;
  m.m[2][2] = p.zfar / (p.zfar - p.znear);
  m.m[2][3] = 1.0f;
  m.m[3][2] = -p.znear * p.zfar / (p.zfar - p.znear);
  return m;
}

void render_scene(float t) {
  if (!scene_targets.scene_image) return;
  bool high = gfx_quality == 1 && scene_targets.scene_tex;
  // 1. Camera.
  cur_view_itm = camera_matrix(t);
  cur_view_tm = mat_inverse_rigid(cur_view_itm);
  // 2. The listener at the camera, the music chain, the 3-D sound: the
  // modes' scene drawing has placed them (game_mode.cpp).
  // 3. Projection, sky, frame colour, the unjittered view-projection.
  cur_proj_tm = perspective(camera_projection(t));
  float u = t * 20.0f;
  u = u < 0 ? 0 : u > 1 ? 1 : u;
  update_sky(u);
  scene_frame_color = v_add(prev_frame_color, v_mul(v_sub(cur_frame_color, prev_frame_color), v_splat(t * 20.0f)));
  cur_glob_tm = mat_mul(cur_view_tm, cur_proj_tm);
  vec4f rk = v_zero();
  for (int i = 0; i < 3; i++) {
    vec4f r = cur_glob_tm.row(i);
    rk = v_add(rk, v_max(r, v_sub(v_zero(), r)));
  }
  cur_glob_rk = rk;
  // 4. Jitter.
  Matrix44 proj = cur_proj_tm;
  Point2 halton_now = halton_point(taa_frame_counter);
  taa_jitter_weight = 0;
  if (high && use_ppaa) {
    Point2 p = halton_now;
    float jx = (2 * p.x - 1) * taa_radius, jy = (2 * p.y - 1) * taa_radius;
    taa_frame_counter = (taa_frame_counter + 1) & 63;
    float r2 = taa_radius * taa_radius;
    taa_jitter_weight = r2 > 0 ? expf(-5.1525f * (jx * jx + jy * jy) / r2) : 1.0f;
    proj.m[2][0] += jx / (float)d3d_wd;
    proj.m[2][1] += jy / (float)d3d_ht;
    halton_now = halton_point(taa_frame_counter);
  }
  // 5. Object shadow maps.
  if (high) {
    render_shadow_maps(t, 512.0f);
    note_target(shadow_maps.atlas);
    stage_done("object shadow maps");
  }
  // 6. The side planes the module culls its objects against. The terrain's frame.
  set_frustum_planes(cur_view_itm, cur_proj_tm);
  stage_done("frame setup");
  prepare_hm_render(t);
  stage_done("terrain preparation");
  // 7. Transforms.
  Matrix44 vp = mat_mul(cur_view_tm, proj);
  set_vs_consts(0, &vp.m[0][0], 4);
  set_vs_consts(4, &cur_view_itm.m[0][0], 4);
  set_cull_mode(0);
  // 8.
  if (high)
    deferred_path(t, halton_now);
  else
    forward_path(t);
  set_cull_mode(1);
}
