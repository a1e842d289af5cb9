// Building tiles on the terrain's house cells (the "Building" kind). The
// mesh is one cell, x and z from 0 to 1, drawn as the tile faces when its
// rotation code is 0: its outside towards -z. Texture coordinate 0 gives
// each vertex's height base: (sx, sz) a point of the cell where the land's
// height is read and k; the base is the cell's lowest corner blended by k
// towards that height (a negative k: by -k towards the highest corner), and
// the vertex's y is added on top.
// The instance: the cell (x, z), the land heights at its corners (x, z),
// (x+1, z), (x, z+1), (x+1, z+1), and a packed value whose lowest byte is
// the rotation code (bit 0 swaps x and z, then bit 1 mirrors x, bit 2 z,
// about the cell's centre; bits 3 to 6 the skirt sides a neighbour covers),
// whose next byte is the tile index and whose third byte darkens the tile
// (a house burning down).
// A skirt's bottom vertex under a top at the far edge's height carries its
// side (1 + side, in the mesh's own frame) in the colour's alpha; where the
// neighbour covers that side the vertex moves up onto the top's edge, and
// the skirt, hidden there, has no area to draw.
// Mirrored tiles keep their normals: no back-face flip. The tiles' faces
// are flat, so the forward pass lights them per vertex (the roof, whose
// normals turn, has its own file that asks for smooth normals).
#define KEEP_NORMAL_SIDE 1
#ifndef SMOOTH_NORMALS
#define LIGHT_PER_VERTEX 1
#endif
#include "shaders/inst_common.sh"

#ifdef VSH
layout(location = 4) in vec4 in_base;
layout(location = 6) in vec4 inst_cell;
layout(location = 7) in vec4 inst_h;
layout(location = 8) in vec4 inst_packed;

vec2 turn(vec2 u, int code) {
  if ((code & 1) != 0) u = u.yx;
  if ((code & 2) != 0) u.x = -u.x;
  if ((code & 4) != 0) u.y = -u.y;
  return u;
}

void inst_vertex(out vec3 p, out vec3 n, out vec4 c) {
  int low_byte = int(inst_packed.b * 255.0 + 0.5);
  int code = low_byte & 7;
  int side = int(in_color.a * 255.0 + 0.5) - 1;
  float shut = side >= 0 && side < 4 && ((low_byte >> (3 + side)) & 1) != 0 ? 1.0 : 0.0;
  vec3 base_at = mix(in_base.xyz, vec3(in_pos.x, 1.0, 1.0), shut);
  float y = in_pos.y * (1.0 - shut);
  vec2 at = turn(in_pos.xz - 0.5, code) + 0.5;
  vec2 s = clamp(turn(base_at.xy - 0.5, code) + 0.5, 0.0, 1.0);
  float land = mix(mix(inst_h.x, inst_h.y, s.x), mix(inst_h.z, inst_h.w, s.x), s.y);
  float lo = min(min(inst_h.x, inst_h.y), min(inst_h.z, inst_h.w));
  float hi = max(max(inst_h.x, inst_h.y), max(inst_h.z, inst_h.w));
  float base = base_at.z < 0.0 ? mix(lo, hi, -base_at.z) : mix(lo, land, base_at.z);
  p = vec3(inst_cell.x + at.x, base + y, inst_cell.y + at.y);
  vec2 nxz = turn(in_normal.xz, code);
  n = vec3(nxz.x, in_normal.y, nxz.y);
  c = vec4(in_color.rgb * (1.0 - 0.8 * inst_packed.r), in_color.a);
}
#endif
