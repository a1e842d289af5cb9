// Body segments bent along a curve (the "Spline" kind). The mesh runs along
// z from 0 to 1 with its cross-section in x and y, in units of the radius.
// The instance gives the curve as a cubic Hermite segment: end points p0
// and p1, the tangents at them (xyz of c0 and c1) and the radius at each end
// (w of c0 and c1); the up direction at each end (normals packed 0..1) and
// the colours of both ends, blended along the segment.
#include "shaders/inst_common.sh"

#ifdef VSH
layout(location = 6) in vec4 inst_p0;
layout(location = 7) in vec4 inst_p1;
layout(location = 8) in vec4 inst_c0;
layout(location = 9) in vec4 inst_c1;
layout(location = 12) in vec4 inst_up0;
layout(location = 13) in vec4 inst_up1;
layout(location = 14) in vec4 inst_color0;
layout(location = 15) in vec4 inst_color1;

void inst_vertex(out vec3 p, out vec3 n, out vec4 c) {
  float s = clamp(in_pos.z, 0.0, 1.0);
  float s2 = s * s, s3 = s2 * s;
  vec3 centre = (2.0 * s3 - 3.0 * s2 + 1.0) * inst_p0.xyz + (s3 - 2.0 * s2 + s) * inst_c0.xyz +
                (-2.0 * s3 + 3.0 * s2) * inst_p1.xyz + (s3 - s2) * inst_c1.xyz;
  vec3 d = (6.0 * s2 - 6.0 * s) * inst_p0.xyz + (3.0 * s2 - 4.0 * s + 1.0) * inst_c0.xyz +
           (-6.0 * s2 + 6.0 * s) * inst_p1.xyz + (3.0 * s2 - 2.0 * s) * inst_c1.xyz;
  vec3 t = normalize(d + vec3(0.0, 0.0, 1e-6));
  vec3 up = mix(inst_up0.xyz, inst_up1.xyz, s) * 2.0 - 1.0;
  up = up - t * dot(up, t);
  up = dot(up, up) > 1e-6 ? normalize(up) : normalize(cross(t, vec3(1.0, 0.0, 0.0)));
  vec3 side = cross(up, t);
  float r = mix(inst_c0.w, inst_c1.w, s);
  p = centre + side * (in_pos.x * r) + up * (in_pos.y * r);
  n = side * in_normal.x + up * in_normal.y + t * in_normal.z;
  vec4 tint = mix(inst_color0, inst_color1, s);
  c = vec4(in_color.rgb * tint.rgb, in_color.a * tint.a);
}
#endif
