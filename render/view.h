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

// The planes of a perspective camera: camera is its matrix (rows right, up,
// forward, position), proj its projection. Each plane runs through the camera
// position and two far corners of the view at depth 128. Once per frame.
void set_frustum_planes(const Matrix44& camera, const Matrix44& proj);
// The planes of an orthographic camera from its view-projection matrix: the
// inverse's first two rows are the volume's half extents X and Y, its fourth
// row the centre O; the planes face along +X, -X, +Y, -Y through O +- X, O +- Y.
// A singular matrix leaves the planes unchanged.
void set_ortho_planes(const Matrix44& view_proj);
