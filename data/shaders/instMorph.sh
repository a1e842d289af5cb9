// Rigid instanced meshes with two morph targets (the "Morph" kind): the
// mesh's texture coordinates 0 and 1 hold each vertex's offset towards the
// two targets, the instance's morph colour their weights (red: target 0,
// green: target 1; blue and alpha are free for later targets). Then placed
// like the simple kind.
#include "shaders/inst_common.sh"

#ifdef VSH
layout(location = 4) in vec4 in_morph0;
layout(location = 5) in vec4 in_morph1;
layout(location = 6) in vec4 inst_pos;
layout(location = 7) in vec4 inst_ax;
layout(location = 8) in vec4 inst_ay;
layout(location = 9) in vec4 inst_az;
layout(location = 11) in vec4 inst_morph;
layout(location = 14) in vec4 inst_color;

void inst_vertex(out vec3 p, out vec3 n, out vec4 c) {
  vec3 v = in_pos.xyz + inst_morph.r * in_morph0.xyz + inst_morph.g * in_morph1.xyz;
  p = inst_pos.xyz + v.x * inst_ax.xyz + v.y * inst_ay.xyz + v.z * inst_az.xyz;
  vec3 m = in_normal.xyz;
  n = m.x * inst_ax.xyz / max(dot(inst_ax.xyz, inst_ax.xyz), 1e-8) +
      m.y * inst_ay.xyz / max(dot(inst_ay.xyz, inst_ay.xyz), 1e-8) +
      m.z * inst_az.xyz / max(dot(inst_az.xyz, inst_az.xyz), 1e-8);
  c = vec4(in_color.rgb * inst_color.rgb, in_color.a * inst_color.a);
}
#endif
