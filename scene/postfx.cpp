// Scene targets, object shadow maps, temporal antialiasing and the final pass.
#include "scene/postfx.h"
#include <cmath>
#include <cstring>
#include <utility>
#include "base/config.h"
#include "base/log.h"
#include "fx/trailFx.h"
#include "lib/check.h"
#include "objects/gameobj_ops.h"
#include "render/d3d_render.h"
#include "render/d3d_shaders.h"
#include "render/font.h"
#include "render/view.h"
#include "scene/sky.h"

bool use_postfx = true;
bool use_fog = true;
bool use_wireframe = false;
bool use_shadows_taa = true;
float taa_radius = 1.0f;

// The render targets and shaders of both qualities; init_scene_targets and init_post_effects fill
// them, and finish_frame swaps scene_image with fx[FX_B] and with prev_scene_image, so which
// texture each member names changes from frame to frame.
SceneTargets scene_targets = {};
ShadowMaps shadow_maps = {};
Matrix44 cur_glob_tm = Matrix44::identity();
vec4f cur_glob_rk = v_zero();
Matrix44 cur_proj_tm = Matrix44::identity();
float taa_jitter_weight = 0;
vec4f scene_frame_color = v_zero();

// The view-projection and camera position of the last high-quality frame, stored at the end of
// finish_frame; temporal_filter reprojects pixels through them.
static Matrix44 prev_glob_tm = Matrix44::identity();
static vec4f prev_cam_pos = v_zero();
// Kept apart from the sizes so that init_shadow_maps can recompute them after a close.
static int shadow_quality = 1;

// ---------------------------------------------------------------- targets

void init_scene_targets() {
  // Each config read replaces the default above only when the key is present.
  get_config_float("taa_blur", taa_radius);
  get_config_bool("shadow_taa", use_shadows_taa);
  SceneTargets& st = scene_targets;
  st.scene_image = create_screen_render_texture();
  if (!st.scene_image) fatal("can't create scene image texture");
  // Low quality makes only scene_image, with no history, shadows or TAA, and turns the
  // post-effects off, so finish_frame then takes the plain copy path.
  if (gfx_quality == 1) {
    st.scene_tex = create_screen_render_texture();
    if (!st.scene_tex) fatal("can't create scene texture");
    st.prev_scene_image = create_screen_render_texture();
    st.shadow_history = create_screen_render_texture();
    if (!st.prev_scene_image || !st.shadow_history) fatal("can't create scene image texture");
    st.dr_final = create_shader("shaders/dr_final.sh");
    st.dr_calc_light = create_shader("shaders/dr_calc_light.sh");
    st.dr_shadow_blur = create_shader("shaders/dr_shadow_blur.sh");
    st.dr_shadow_map = create_shader("shaders/dr_shadow_map.sh");
    // The atlas does not exist yet, so this only records the quality and sizes; init_shadow_maps
    // makes the textures.
    set_shadow_map_quality(shadow_resolution);
    init_shadow_maps();
  } else {
    use_postfx = false;
  }
}

void close_scene_targets() {
  // Each pointer is set to null after release, so a second close, or a close after a low-quality
  // init, finds nothing left to free.
  close_shadow_maps();
  SceneTargets& st = scene_targets;
  Shader** shs[] = {&st.dr_final, &st.dr_calc_light, &st.dr_shadow_blur, &st.dr_shadow_map};
  for (Shader** s : shs) {
    if (*s) destroy_shader(*s);
    *s = nullptr;
  }
  Texture** texs[] = {&st.scene_image, &st.scene_tex, &st.prev_scene_image, &st.shadow_history};
  for (Texture** t : texs) {
    if (*t) release_texture(*t);
    *t = nullptr;
  }
}

void init_post_effects() {
  show_splash("Creating post-effect textures", -1);
  SceneTargets& st = scene_targets;
  for (int i = 0; i < 4; i++) {
    st.fx[i] = create_screen_render_texture();
    if (!st.fx[i]) fatal("can't create textures for post-effect");
  }
  // fp_fx stays null when the device can't blend that format; the effects then fall back to
  // targets A and B.
  if (check_rt_blending(8)) {
    st.fp_fx = create_render_texture(0, 0, 8);
    if (st.fp_fx) debug("using FP blending for effects!");
  }
  // The effects draw into the FP texture, else into A and B at once, and
  // are blended over whatever texture holds the scene image at the time.
  fx_render_targets = {&st.fp_fx, &st.fx[FX_A], &st.fx[FX_B], &st.scene_image, &cur_glob_tm};
  show_splash("Compiling post-effect shaders", -1);
  st.postfx_main = create_shader("shaders/postfx_main.sh");
  st.postfx_none = create_shader("shaders/postfx_none.sh");
  // The same shader compiled with UNTINTED defined, chosen by finish_frame when the frame colour
  // has no weight.
  st.postfx_none_untinted = create_shader("shaders/postfx_none.sh", "UNTINTED\0 1\0");
  st.postfx_taa = create_shader("shaders/postfx_taa.sh");
}

void close_post_effects() {
  SceneTargets& st = scene_targets;
  Shader** shs[] = {&st.postfx_main, &st.postfx_none, &st.postfx_none_untinted, &st.postfx_taa};
  for (Shader** s : shs) {
    if (*s) destroy_shader(*s);
    *s = nullptr;
  }
  fx_render_targets = {};
  Texture** texs[] = {&st.fx[0], &st.fx[1], &st.fx[2], &st.fx[3], &st.fp_fx};
  for (Texture** t : texs) {
    if (*t) release_texture(*t);
    *t = nullptr;
  }
}

// ---------------------------------------------------------------- shadow maps

ShadowMapSizes shadow_map_sizes(int q) {
  // Negative qualities count as 0, and only the low five bits are kept. For example, q = 1 gives a
  // 2048 atlas, q = 2 and q = 3 both give 4096 (3 would be 8192), and q = 8 or more gives 1024.
  // The top-down map is 256 only at q = 0.
  if (q < 0) q = 0;
  q &= 31;
  int atlas = q < 8 ? 1024 << q : 1024;
  // The atlas never goes past what the device can hold.
  if (atlas > 4096) atlas = 4096;
  return {atlas, q == 0 ? 256 : 512};
}

void set_shadow_map_quality(int q) {
  ShadowMapSizes s = shadow_map_sizes(q);
  bool changed = s.atlas != shadow_maps.atlas_size || s.top != shadow_maps.top_size;
  shadow_quality = q;
  shadow_maps.atlas_size = s.atlas;
  shadow_maps.top_size = s.top;
  // The maps are rebuilt only when they exist and a size really changes; otherwise the new sizes
  // take effect at the next init_shadow_maps.
  if (changed && shadow_maps.atlas) {
    close_shadow_maps();
    init_shadow_maps();
  }
}

void init_shadow_maps() {
  ShadowMapSizes s = shadow_map_sizes(shadow_quality);
  shadow_maps.atlas_size = s.atlas;
  shadow_maps.top_size = s.top;
  shadow_maps.atlas = create_render_texture(s.atlas, s.atlas, 8);
  shadow_maps.top = create_render_texture(s.top, s.top, 8);
  if (!shadow_maps.atlas || !shadow_maps.top) fatal("Can't create shadow map textures");
  shadow_maps.clear = create_shader("shaders/clearShadow.sh");
}

void close_shadow_maps() {
  if (shadow_maps.atlas) release_texture(shadow_maps.atlas);
  if (shadow_maps.top) release_texture(shadow_maps.top);
  if (shadow_maps.clear) destroy_shader(shadow_maps.clear);
  shadow_maps.atlas = shadow_maps.top = nullptr;
  shadow_maps.clear = nullptr;
}

// Looking level (y = 0) the last cascade reaches 128 units; looking straight up or down it reaches
// 192.
float shadow_far_distance(vec4f view_dir) { return (fabsf(v_y(view_dir)) * 0.5f + 1.0f) * 128.0f; }

// r receives {min x, max x, min y, max y} of the eight corners projected onto the axes bx and by.
static void rect_of(const vec4f corners[8], vec4f bx, vec4f by, float r[4]) {
  r[0] = r[2] = 1e30f;
  r[1] = r[3] = -1e30f;
  for (int i = 0; i < 8; i++) {
    float x = v_dot3(corners[i], bx), y = v_dot3(corners[i], by);
    r[0] = fminf(r[0], x), r[1] = fmaxf(r[1], x);
    r[2] = fminf(r[2], y), r[3] = fmaxf(r[3], y);
  }
}

int shadow_cascade_basis(const vec4f corners[8], vec4f L, vec4f& bx, vec4f& by) {
  // Crossing with a reference axis that is nearly parallel to L would give a near-zero vector, so
  // the reference switches to z when L is within about 25 degrees of vertical.
  vec4f ref = fabsf(v_y(L)) >= 0.9f ? v_make(0, 0, 1, 0) : v_make(0, 1, 0, 0);
  vec4f X = v_norm3(v_cross3(L, ref));
  vec4f Y = v_cross3(L, X);
  int best = 0;
  float best_area = 1e38f;
  // It tries 0 to 80 degrees in 10-degree steps around L; a turn of 90 only swaps the rectangle's
  // sides, so these steps cover every size. The first smallest area wins ties, and the result is
  // k, the number of steps.
  for (int k = 0; k < 9; k++) {
    float a = (float)k * 0.17453292f;
    float c = cosf(a), s = sinf(a);
    vec4f rx = v_add(v_mul(X, v_splat(c)), v_mul(Y, v_splat(s)));
    vec4f ry = v_sub(v_mul(Y, v_splat(c)), v_mul(X, v_splat(s)));
    float r[4];
    rect_of(corners, rx, ry, r);
    float area = (r[1] - r[0]) * (r[3] - r[2]);
    if (area < best_area) {
      best_area = area, best = k;
      bx = rx, by = ry;
    }
  }
  return best;
}

static void clear_shadow_target(Texture* tex) {
  set_render_target(tex, 0, false);
  set_stencil_test(0, 0, D3DCMP_ALWAYS);
  set_zenable(false);
  set_zwrite(false);
  set_blend_none();
  // "Nothing here" everywhere: a device clear does what a full-screen pass
  // of clearShadow.sh with -256 would, far cheaper on a large float atlas.
  float c[4] = {-256, -256, -256, -256};
  clear_view_float(c);
}

// An orthographic light camera: rows X, Y, L with origin o; depth z / 512 + 0.5.
static Matrix44 light_view_proj(vec4f X, vec4f Y, vec4f L, vec4f o, float sx, float sy, Matrix44& view) {
  // X, Y and L become the matrix's columns (row vectors times the matrix), and the last row moves
  // o to the origin.
  view = Matrix44::identity();
  alignas(16) float x[4], y[4], z[4];
  _mm_store_ps(x, X), _mm_store_ps(y, Y), _mm_store_ps(z, L);
  for (int i = 0; i < 3; i++) {
    view.m[i][0] = x[i], view.m[i][1] = y[i], view.m[i][2] = z[i], view.m[i][3] = 0;
  }
  view.m[3][0] = -v_dot3(o, X), view.m[3][1] = -v_dot3(o, Y), view.m[3][2] = -v_dot3(o, L);
  view.m[3][3] = 1;
  Matrix44 proj = Matrix44::identity();
  // Light-space depth from -256 to 256 maps to 0 to 1, which is why the cleared value -256 means
  // nothing is there.
  proj.m[0][0] = sx, proj.m[1][1] = sy, proj.m[2][2] = 1.0f / 512.0f, proj.m[3][2] = 0.5f;
  return mat_mul(view, proj);
}

static void upload_light_pass(const Matrix44& vp, const Matrix44& view, vec4f sun, vec4f light) {
  set_vs_consts(0, &vp.m[0][0], 4);
  // The module culls the objects it draws into this map against its sides.
  set_ortho_planes(vp);
  // The view's third column gives each vertex its distance along L from the cascade origin.
  float c9[4] = {view.m[0][2], view.m[1][2], view.m[2][2], view.m[3][2]};
  set_vs_consts(9, c9, 1);
  float c30[4] = {v_x(sun), v_y(sun), v_z(sun), world_sun_size_cos};
  set_vs_consts(30, c30, 1);
  float c43[4] = {v_x(light), v_y(light), v_z(light), 0};
  set_vs_consts(43, c43, 1);
}

// How far (world units) past the pixels a map serves its casters are still
// drawn: the projection's sub-pixel jitter and the stored depth's precision.
constexpr float SHADOW_CULL_MARGIN = 1.0f;

static void render_cascade(float t, vec4f L, float n, float f, int x0, int y0, int w, int h) {
  vec4f right = cur_view_itm.row(0), up = cur_view_itm.row(1), fwd = cur_view_itm.row(2);
  vec4f p = cur_view_itm.row(3);
  // Dividing by the projection's scale makes fwd ± r ± u the corner rays at depth 1, so scaling by
  // d gives the slice corners at that depth. They are ordered near then far, and within each depth
  // bottom then top, left then right.
  vec4f r = v_mul(right, v_splat(1.0f / cur_proj_tm.m[0][0]));
  vec4f u = v_mul(up, v_splat(1.0f / cur_proj_tm.m[1][1]));
  vec4f corners[8];
  int k = 0;
  for (float d : {n, f})
    for (int sy = -1; sy <= 1; sy += 2)
      for (int sx = -1; sx <= 1; sx += 2) {
        vec4f dir = v_add(fwd, v_add(v_mul(r, v_splat((float)sx)), v_mul(u, v_splat((float)sy))));
        corners[k++] = v_add(p, v_mul(dir, v_splat(d)));
      }
  vec4f X, Y;
  shadow_cascade_basis(corners, L, X, Y);
  float rc[4];
  rect_of(corners, X, Y, rc);
  // The rectangle is widened by 1 percent plus one unit so that the slice's edge casters stay
  // inside the tile.
  float wx = (rc[1] - rc[0]) * 1.01f + 1, wy = (rc[3] - rc[2]) * 1.01f + 1;
  // The centre and depth are rounded to whole units, so as the camera moves the light camera moves
  // only in whole-unit steps.
  float mx = roundf((rc[0] + rc[1]) * 0.5f), my = roundf((rc[2] + rc[3]) * 0.5f);
  float mz = roundf(v_dot3(p, L));
  vec4f o = v_add(v_add(v_mul(X, v_splat(mx)), v_mul(Y, v_splat(my))), v_mul(L, v_splat(mz)));
  Matrix44 view;
  Matrix44 vp = light_view_proj(X, Y, L, o, 2.0f / wx, 2.0f / wy, view);
  upload_light_pass(vp, view, sky.sun_dir, L);
  // Only objects whose shadows can fall on pixels this cascade serves.
  set_caster_planes(cur_view_itm, cur_proj_tm, n, f, L, SHADOW_CULL_MARGIN);
  set_viewport(x0, y0, w, h);
  if (render_gameobj_shadow_map) render_gameobj_shadow_map(t);
  // World -> (atlas u, v, light depth).
  float A = (float)shadow_maps.atlas_size;
  Matrix44 tex = Matrix44::identity();
  // Clip x and y from -1 to 1 map onto this tile's pixels in atlas units, with y flipped and a
  // half-texel offset. For example, with A = 4096 and the tile at (2048, 0) of size 2048, clip x =
  // 0 gives u = (2048 + 1024 + 0.5) / 4096.
  tex.m[0][0] = (2.0f / wx) * (w * 0.5f) / A;
  tex.m[1][1] = -(2.0f / wy) * (h * 0.5f) / A;
  tex.m[2][2] = 1;
  tex.m[3][0] = ((float)x0 + w * 0.5f + 0.5f) / A;
  tex.m[3][1] = ((float)y0 + h * 0.5f + 0.5f) / A;
  tex.m[3][3] = 1;
  // This recovers the cascade's number from its quadrant, in the same layout render_shadow_maps
  // uses: x from bit 0, y from bit 1.
  int i = x0 == 0 ? (y0 == 0 ? 0 : 2) : (y0 == 0 ? 1 : 3);
  shadow_maps.cascade_tm[i] = mat_mul(view, tex);
}

static void render_top_down_shadow(float t, float near) {
  vec4f p = cur_view_itm.row(3);
  // The map is centred on the camera's rounded x and z, at height 0, and covers 256 units per side
  // (scale 2/256).
  vec4f c = v_make(roundf(v_x(p)), 0, roundf(v_z(p)), 1);
  vec4f X = v_make(1, 0, 0, 0), Y = v_make(0, 0, 1, 0), L = v_make(0, 1, 0, 0);
  // Looking down: x stays x, and the map's up is +z.
  Matrix44 view;
  Matrix44 vp = light_view_proj(X, v_make(0, 0, -1, 0), L, c, 2.0f / 256.0f, 2.0f / 256.0f, view);
  (void)Y;
  upload_light_pass(vp, view, v_make(0, 1, 0, 0), v_make(0, 1, 0, 0));
  float c30[4] = {0, 1, 0, world_sun_size_cos};
  set_vs_consts(30, c30, 1);
  // The map serves the pixels beyond the last cascade, shadowed from straight above.
  set_caster_planes(cur_view_itm, cur_proj_tm, near, 0, v_make(0, 1, 0, 0), SHADOW_CULL_MARGIN);
  if (render_gameobj_shadow_map) render_gameobj_shadow_map(t);
  float S = (float)shadow_maps.top_size;
  Matrix44 m = Matrix44::identity();
  // World x maps to u and world z maps to v, both as (value - centre) / 256 + 0.5 plus half a
  // texel; world y becomes the third output. For example, x = centre + 64 gives u = 0.75 + 0.5 /
  // S.
  m.m[0][0] = 1.0f / 256.0f, m.m[2][0] = 0;
  m.m[0][1] = 0, m.m[2][1] = 1.0f / 256.0f;
  m.m[1][1] = 0;
  m.m[1][2] = 1, m.m[2][2] = 0;
  m.m[3][0] = -v_x(c) / 256.0f + 0.5f / S + 0.5f;
  m.m[3][1] = -v_z(c) / 256.0f + 0.5f / S + 0.5f;
  m.m[3][2] = 0;
  shadow_maps.top_tm = m;
}

void render_shadow_maps(float t, float s) {
  // The atlas exists only at high quality, so a low-quality frame draws no shadow maps.
  if (!shadow_maps.atlas) return;
  vec4f L = sky.light_dir;
  clear_shadow_target(shadow_maps.atlas);
  // With max blending, overlapping casters keep the largest value written to each texel.
  set_blend_max();
  set_texture(4, sky_noise_tex);
  set_texture_filter(4, false);
  set_texture_address(4, 0);
  float f = shadow_far_distance(cur_view_itm.row(2));
  const float fars[4] = {16, 32, 64, f};
  // The stored far distances are divided by s; the cascades themselves are drawn at the undivided
  // distances.
  for (int i = 0; i < 4; i++) shadow_maps.cascade_far[i] = fars[i] / s;
  int half = shadow_maps.atlas_size / 2;
  float nears[4] = {0, 16, 32, 64};
  for (int i = 0; i < 4; i++)
    render_cascade(t, L, nears[i], fars[i], (i & 1) * half, (i >> 1) * half, half, half);
  clear_shadow_target(shadow_maps.top);
  set_blend_max();
  // The top-down map starts where the last cascade ends, at distance f.
  render_top_down_shadow(t, f);
  set_texture_address(0, 0);
  set_texture_filter(4, true);
  set_blend_none();
}

// ---------------------------------------------------------------- TAA and the final pass

float wrap_world_delta(float v) {
  // The result lies in (-128, 128], the shortest way around the 256-unit world. For example, 250
  // gives -6, -200 gives 56, and 128 stays 128.
  float w = v - 256.0f * truncf(v / 256.0f);
  if (w > 128.0f) w -= 256.0f;
  if (w <= -128.0f) w += 256.0f;
  return w;
}

float taa_blend_factor(float m, float jitter_weight) {
  // At rest with no jitter weight the factor is 0.1, and it rises with the camera's movement m.
  // With jitter weight 0: m = 0.1 gives 0.1 + 0.2 * 0.9 = 0.28, and m of about 0.23 or more hits
  // the 0.5 cap.
  float b = (1.0f - jitter_weight) * 0.1f;
  return fminf(0.5f, b + 2.0f * m * (1.0f - b));
}

void set_screen_mapping_vs16() {
  // Maps clip coordinates to texture coordinates, with y flipped and half a pixel added.
  float c16[4] = {0.5f, -0.5f, 0.5f / (float)d3d_wd + 0.5f, 0.5f / (float)d3d_ht + 0.5f};
  set_vs_consts(16, c16, 1);
}

void temporal_filter(Texture* current, Texture* aux, Texture* history, float f) {
  set_shader(scene_targets.postfx_taa);
  set_texture(0, current);
  set_texture(1, aux);
  set_texture(2, history);
  for (int s = 0; s < 3; s++) set_texture_address(s, 1);
  set_texture_filter(0, false);
  set_texture_filter(1, false);
  set_texture_filter(2, true);
  set_screen_mapping_vs16();
  const float d = 512.0f;
  vec4f R = cur_view_itm.row(0), U = cur_view_itm.row(1), F = cur_view_itm.row(2);
  // c17 to c19 build each vertex's view ray, scaled by 512, from the camera's right, up and
  // forward axes divided by the projection's scales.
  float c17[4] = {v_x(R) * d / cur_proj_tm.m[0][0], v_y(R) * d / cur_proj_tm.m[0][0], v_z(R) * d / cur_proj_tm.m[0][0], 0};
  float c18[4] = {v_x(U) * d / cur_proj_tm.m[1][1], v_y(U) * d / cur_proj_tm.m[1][1], v_z(U) * d / cur_proj_tm.m[1][1], 0};
  float c19[4] = {v_x(F) * d, v_y(F) * d, v_z(F) * d, v_w(F) * d};
  set_vs_consts(17, c17, 1);
  set_vs_consts(18, c18, 1);
  set_vs_consts(19, c19, 1);
  vec4f cam = cur_view_itm.row(3);
  float p17[4] = {0.5f / (float)d3d_wd, 0.5f / (float)d3d_ht, 0, f};
  set_ps_consts(17, p17, 1);
  float mx = v_x(cam) - v_x(prev_cam_pos), mz = v_z(cam) - v_z(prev_cam_pos);
  Matrix44 shift = Matrix44::identity();
  // When the camera has crossed the world's wrap, the previous matrix is shifted by the difference
  // between the wrapped and the raw move. For example, a raw mx of 250 wraps to -6, giving a shift
  // of -256, so the history is reprojected as if the camera had moved the short way.
  shift.m[3][0] = wrap_world_delta(mx) - mx;
  shift.m[3][2] = wrap_world_delta(mz) - mz;
  Matrix44 prev = mat_mul(shift, prev_glob_tm);
  // A pixel's point through the previous view-projection: the camera's place
  // there (once per frame) plus its view ray through the matrix's first
  // three rows (per vertex) times the depth.
  set_vs_consts(20, &prev.m[0][0], 3);
  float p18[4];
  for (int c = 0; c < 4; c++)
    p18[c] = v_x(cam) * prev.m[0][c] + v_y(cam) * prev.m[1][c] + v_z(cam) * prev.m[2][c] + prev.m[3][c];
  set_ps_consts(18, p18, 1);
  draw_postfx();
  for (int s = 0; s < 3; s++) {
    set_texture_address(s, 0);
    set_texture_filter(s, true);
  }
}

void finish_frame() {
  SceneTargets& st = scene_targets;
  set_wireframe(false);
  set_zenable(false);
  set_zwrite(false);
  set_stencil_test(0, 0, D3DCMP_ALWAYS);
  set_blend_none();
  vec4f cam = cur_view_itm.row(3);
  // Low quality has no history texture, so it skips both the filter and the history bookkeeping.
  bool high = gfx_quality == 1 && st.prev_scene_image;
  if (high && use_ppaa) {
    float mx = wrap_world_delta(v_x(cam) - v_x(prev_cam_pos)), mz = wrap_world_delta(v_z(cam) - v_z(prev_cam_pos));
    float my = v_y(cam) - v_y(prev_cam_pos);
    // Movement is measured the short way around the wrapping world in x and z, so crossing the
    // seam does not count as a jump.
    float m = sqrtf(mx * mx + my * my + mz * mz);
    float f = taa_blend_factor(m, taa_jitter_weight);
    set_render_target(st.fx[FX_B], 0, false);
    // The filter places each pixel in the world by the scene's depth, which
    // target A still holds (the effects draw into their own texture).
    set_texture(10, st.fx[FX_A]);
    set_texture_address(10, 1);
    set_texture_filter(10, false);
    temporal_filter(st.scene_image, st.fx[FX_D], st.prev_scene_image, f);
    set_texture(10, nullptr);
    set_texture_filter(10, true);
    // The filtered image becomes scene_image, and the old scene image becomes target B.
    std::swap(st.fx[FX_B], st.scene_image);
  }
  set_back_buffer_target();
  set_screen_mapping_vs16();
  set_texture(0, st.scene_image);
  set_texture_address(0, 1);
  set_texture_filter(0, false);
  if (!use_postfx || use_wireframe) {
    // A tint of no weight leaves every pixel as it is (mix by 0).
    set_shader(v_w(scene_frame_color) > 0.0f ? st.postfx_none : st.postfx_none_untinted);
  } else {
    set_shader(st.postfx_main);
    float p0[4] = {1.0f / (float)d3d_wd, 1.0f / (float)d3d_ht, (float)d3d_wd, (float)d3d_ht};
    // postfx_main receives the pixel size and the screen size.
    set_ps_consts(0, p0, 1);
  }
  float p1[4] = {v_x(scene_frame_color), v_y(scene_frame_color), v_z(scene_frame_color), v_w(scene_frame_color)};
  set_ps_consts(1, p1, 1);
  draw_postfx();
  set_texture_address(0, 0);
  set_texture_filter(0, true);
  if (high) {
    // Even when use_ppaa is off, a high-quality frame stores its matrix, its camera and its image,
    // so the next filter reprojects from this frame. After the swap, the older texture becomes the
    // next frame's scene image.
    prev_glob_tm = cur_glob_tm;
    prev_cam_pos = cam;
    std::swap(st.scene_image, st.prev_scene_image);
  }
}
