// The current view: where the camera is and where it looks. The game's camera
// writes it every step and frame; the renderer draws from it and the world
// places its sounds around it.
#pragma once
#include "lib/vecmath.h"

extern Matrix44 cur_view_itm;  // the camera matrix (rows right, up, forward, position)
extern Matrix44 cur_view_tm;   // its inverse, the view matrix

// The four side planes of the current view, for culling before queueing:
// (a, b, c, d) with (a, b, c) a unit normal pointing out of the visible
// volume and d = -(normal . a point of the plane). A point p is inside when
// normal . p + d <= 0 for all four (on a plane counts as inside). Order:
// left, right, bottom, top; for an orthographic view +x, -x, +y, -y sides.
// There is no near or far plane.
alignas(16) extern float cur_clip_planes[4][4];

// Signed distance of p from plane (positive outside).
inline float clip_plane_distance(const float plane[4], vec4f p) {
  return v_dot3(_mm_load_ps(plane), p) + plane[3];
}
// Whether p lies inside (or on) all four current planes.
bool inside_clip_planes(vec4f p);

// Further planes of the same form for a shadow pass: the part of the scene
// whose shadows the pass's map serves, reduced to the planes that an object
// outside cannot cast a shadow across (those facing away from the light).
// set_frustum_planes and set_ortho_planes clear them.
constexpr int MAX_CASTER_PLANES = 6;
alignas(16) extern float cur_caster_planes[MAX_CASTER_PLANES][4];
extern int cur_caster_plane_count;

// Whether a sphere reaches inside the four current planes and the caster
// planes: what a drawing pass culls its objects by.
bool sphere_in_view(vec4f center, float radius);

// Caster planes of a shadow map serving the pixels of the perspective camera
// (matrix camera, projection proj) whose view depth lies in [near, far]
// (far <= 0: no far limit), for light arriving along -light_dir (light_dir
// points towards the light). Every plane is moved out by margin, for the
// sub-pixel jitter of the projection and the stored depth's precision.
void set_caster_planes(const Matrix44& camera, const Matrix44& proj, float near, float far, vec4f light_dir,
                       float margin);

// The planes of a perspective camera: camera is its matrix (rows right, up,
// forward, position), proj its projection. Each plane runs through the camera
// position and two far corners of the view at depth 128. Once per frame.
void set_frustum_planes(const Matrix44& camera, const Matrix44& proj);
// The planes of an orthographic camera from its view-projection matrix: the
// inverse's first two rows are the volume's half extents X and Y, its fourth
// row the centre O; the planes face along +X, -X, +Y, -Y through O +- X, O +- Y.
// A singular matrix leaves the planes unchanged.
void set_ortho_planes(const Matrix44& view_proj);
