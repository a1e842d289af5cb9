// Debug visualisation: coloured lines, triangles and simple shapes in world
// space for developer views (the scene passes open a span and the
// game-object module draws into it). Vertices stream through
// common_vb_writer, one primitive kind at a time: a line after triangles (or
// the reverse) draws what was written and restarts the writer for the new kind.
#pragma once
#include "lib/color.h"
#include "lib/vecmath.h"

// The debug vertex: world position and colour (16 bytes).
struct DebugVisVertex {
  float x, y, z;
  uint32_t color;
};

// Start-up and shutdown: the vertex declaration and "shaders/debug_vis.sh".
void init_debug_vis();
void close_debug_vis();

// Binds declaration and shader (vs_c[0..3]: the view-projection rows the
// scene passes set), turns culling off and starts the writer for triangles.
void start_draw_debug_vis();
// Draws what is left and culls counter-clockwise faces again.
void end_draw_debug_vis();

// Valid only between start_draw_debug_vis and end_draw_debug_vis.
void draw_debug_vis_tri(vec4f a, vec4f b, vec4f c, D3dColor ca, D3dColor cb, D3dColor cc);
void draw_debug_vis_line(vec4f a, vec4f b, D3dColor ca, D3dColor cb);
// The box spanned by the corners' component-wise minimum and maximum, grown
// by margin on every side: 12 triangles.
void draw_debug_vis_solid_box(vec4f corner0, vec4f corner1, D3dColor color, float margin);
void draw_debug_vis_cube(vec4f centre, float half_size, D3dColor color);
// The 12 edges of the box spanned by the corners.
void draw_debug_vis_wire_box(vec4f corner0, vec4f corner1, D3dColor color);
// Three lines through p, from p - size to p + size along x, y and z.
void draw_debug_vis_cross_point(vec4f p, float size, D3dColor color);
// A wire sphere of m segments (at least 2): rings of latitude with lines
// along each ring and towards the next ring, closed by the two poles.
void draw_debug_vis_sphere(vec4f centre, float radius, D3dColor color, int segments);
// The same around local_sphere's centre (x, y, z) moved by tm as a point,
// its radius (w) scaled by the length of tm's first row.
void draw_debug_vis_sphere(const Matrix44& tm, vec4f local_sphere, D3dColor color, int segments);

// The writer's draw callback (draw_list unless a test counts the draws).
extern void (*debug_vis_draw_func)(int count, unsigned prim_type);
