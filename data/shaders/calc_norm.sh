// Land normals from the height texture (green: land height), four times the
// map's resolution: central differences over the bilinear height.
#include "shaders/mappass.sh"
#ifdef PSH
layout(binding = 0) uniform sampler2D hmap;
float h(vec2 uv) { return texture(hmap, uv).g; }
void psh() {
  vec2 t = ps_c[0].xy;
  float hl = h(v_uv - vec2(t.x, 0.0)), hr = h(v_uv + vec2(t.x, 0.0));
  float hd = h(v_uv - vec2(0.0, t.y)), hu = h(v_uv + vec2(0.0, t.y));
  // The diagonals soften the grid's creases.
  float a = h(v_uv + t), b = h(v_uv - t), c = h(v_uv + vec2(t.x, -t.y)), d = h(v_uv + vec2(-t.x, t.y));
  float dx = (hr - hl) * 0.5 + ((a - d) + (c - b)) * 0.25;
  float dz = (hu - hd) * 0.5 + ((a - c) + (d - b)) * 0.25;
  vec3 n = normalize(vec3(-dx, 2.0, -dz));
  ps_out0 = vec4(n * 0.5 + 0.5, 1.0);
}
#endif
