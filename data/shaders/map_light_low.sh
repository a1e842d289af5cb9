// World map light (low quality): the land's normals lit from the upper left
// of the picture, multiplied into the map.
#include "shaders/mappass.sh"
#ifdef PSH
layout(binding = 0) uniform sampler2D norm_tex;
void psh() {
  vec3 n = normalize(texture(norm_tex, v_uv).xyz * 2.0 - 1.0);
  float l = max(dot(n, normalize(vec3(-0.5, 1.0, -0.5))), 0.0);
  ps_out0 = vec4(vec3(0.4 + 0.7 * l), 1.0);
}
#endif
