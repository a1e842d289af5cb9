#include "render/view.h"

Matrix44 cur_view_itm = Matrix44::identity();
Matrix44 cur_view_tm = Matrix44::identity();
alignas(16) float cur_clip_planes[4][4];

// The plane with unit normal n through the point p.
static void set_clip_plane(int i, vec4f n, vec4f p) {
  _mm_store_ps(cur_clip_planes[i], n);
  cur_clip_planes[i][3] = -v_dot3(n, p);
}

bool inside_clip_planes(vec4f p) {
  for (int i = 0; i < 4; i++)
    if (clip_plane_distance(cur_clip_planes[i], p) > 0) return false;
  return true;
}

alignas(16) float cur_caster_planes[MAX_CASTER_PLANES][4];
int cur_caster_plane_count = 0;

bool sphere_in_view(vec4f center, float radius) {
  for (int i = 0; i < 4; i++)
    if (clip_plane_distance(cur_clip_planes[i], center) > radius) return false;
  for (int i = 0; i < cur_caster_plane_count; i++)
    if (clip_plane_distance(cur_caster_planes[i], center) > radius) return false;
  return true;
}

// The four side planes' outward normals of a perspective camera (left,
// right, bottom, top), all through the camera position.
static void side_normals(const Matrix44& camera, const Matrix44& proj, vec4f n[4]) {
  vec4f right = v_mul(camera.row(0), v_splat(1.0f / proj.m[0][0]));
  vec4f up = v_mul(camera.row(1), v_splat(1.0f / proj.m[1][1]));
  vec4f forward = camera.row(2);
  vec4f bottom_left = v_sub(v_sub(forward, right), up);
  vec4f top_left = v_add(v_sub(forward, right), up);
  vec4f top_right = v_add(v_add(forward, right), up);
  vec4f bottom_right = v_sub(v_add(forward, right), up);
  // Each cross product's order makes its normal point out of the volume.
  n[0] = v_norm3(v_cross3(bottom_left, top_left));
  n[1] = v_norm3(v_cross3(top_right, bottom_right));
  n[2] = v_norm3(v_cross3(bottom_right, bottom_left));
  n[3] = v_norm3(v_cross3(top_left, top_right));
}

void set_caster_planes(const Matrix44& camera, const Matrix44& proj, float near, float far, vec4f light_dir,
                       float margin) {
  vec4f pos = v_make(camera.m[3][0], camera.m[3][1], camera.m[3][2], 0.0f);
  vec4f forward = v_norm3(camera.row(2));
  vec4f n[4];
  side_normals(camera, proj, n);
  cur_caster_plane_count = 0;
  // A point's shadow runs from it along -light_dir: across a plane whose
  // outward normal has n . light_dir > 0 it can come back inside, so only
  // the planes with n . light_dir <= 0 cull.
  auto add = [&](vec4f normal, float d) {
    if (v_dot3(normal, light_dir) > 0 || cur_caster_plane_count >= MAX_CASTER_PLANES) return;
    float* out = cur_caster_planes[cur_caster_plane_count++];
    _mm_store_ps(out, normal);
    out[3] = d;
  };
  for (int i = 0; i < 4; i++) add(n[i], -v_dot3(n[i], pos) - margin);
  // Depth along the view: near side (outward -forward), far side (outward forward).
  vec4f back = v_sub(v_zero(), forward);
  add(back, v_dot3(forward, pos) + near - margin);
  if (far > 0) add(forward, -v_dot3(forward, pos) - far - margin);
}

void set_frustum_planes(const Matrix44& camera, const Matrix44& proj) {
  cur_caster_plane_count = 0;
  vec4f right = v_mul(camera.row(0), v_splat(1.0f / proj.m[0][0]));
  vec4f up = v_mul(camera.row(1), v_splat(1.0f / proj.m[1][1]));
  vec4f forward = camera.row(2);
  vec4f pos = v_make(camera.m[3][0], camera.m[3][1], camera.m[3][2], 0.0f);
  // Directions from the camera to the four far corners at depth 128.
  vec4f far = v_splat(128.0f);
  vec4f bottom_left = v_mul(far, v_sub(v_sub(forward, right), up));
  vec4f top_left = v_mul(far, v_add(v_sub(forward, right), up));
  vec4f top_right = v_mul(far, v_add(v_add(forward, right), up));
  vec4f bottom_right = v_mul(far, v_sub(v_add(forward, right), up));
  // Each cross product's order makes its normal point out of the volume.
  set_clip_plane(0, v_norm3(v_cross3(bottom_left, top_left)), pos);
  set_clip_plane(1, v_norm3(v_cross3(top_right, bottom_right)), pos);
  set_clip_plane(2, v_norm3(v_cross3(bottom_right, bottom_left)), pos);
  set_clip_plane(3, v_norm3(v_cross3(top_left, top_right)), pos);
}

void set_ortho_planes(const Matrix44& view_proj) {
  cur_caster_plane_count = 0;
  Matrix44 inv;
  if (!mat_inverse(view_proj, inv)) return;
  vec4f w0 = v_make(1, 1, 1, 0);
  vec4f x = v_mul(inv.row(0), w0), y = v_mul(inv.row(1), w0), o = v_mul(inv.row(3), w0);
  vec4f nx = v_norm3(x), ny = v_norm3(y);
  vec4f neg = v_splat(-1.0f);
  set_clip_plane(0, nx, v_add(o, x));
  set_clip_plane(1, v_mul(nx, neg), v_sub(o, x));
  set_clip_plane(2, ny, v_add(o, y));
  set_clip_plane(3, v_mul(ny, neg), v_sub(o, y));
}
