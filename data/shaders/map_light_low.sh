// World map light (low quality): the land's normals lit from the upper left
// of the picture, multiplied into the map.
#include "shaders/mappass.sh"
#ifdef PSH
layout(binding = 0) uniform sampler2D norm_tex;
// Red: land plus fluid depth, green: land.
layout(binding = 1) uniform sampler2D hmap_tex;
// Fluid surfaces are flat: the relief of the ground under them fades out
// with depth, so deep water is not shaded like land.
float under_fluid() {
  vec2 h = texture(hmap_tex, v_uv).rg;
  return clamp((h.r - h.g) * 0.5, 0.0, 1.0);
}
void psh() {
  vec3 n = normalize(texture(norm_tex, v_uv).xyz * 2.0 - 1.0);
  float l = max(dot(n, normalize(vec3(-0.5, 1.0, -0.5))), 0.0);
  ps_out0 = vec4(vec3(mix(0.4 + 0.7 * l, 1.0, under_fluid())), 1.0);
}
#endif
