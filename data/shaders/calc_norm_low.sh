// Land normals from the height texture by central differences (low quality).
#include "shaders/mappass.sh"
#ifdef PSH
layout(binding = 0) uniform sampler2D hmap;
void psh() {
  vec2 t = ps_c[0].xy;
  float dx = texture(hmap, v_uv + vec2(t.x, 0.0)).g - texture(hmap, v_uv - vec2(t.x, 0.0)).g;
  float dz = texture(hmap, v_uv + vec2(0.0, t.y)).g - texture(hmap, v_uv - vec2(0.0, t.y)).g;
  ps_out0 = vec4(normalize(vec3(-dx, 2.0, -dz)) * 0.5 + 0.5, 1.0);
}
#endif
