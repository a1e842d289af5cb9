// World map light (high quality): the land's ambient aperture, multiplied
// into the map; kept above a floor so valleys stay readable.
#include "shaders/mappass.sh"
#ifdef PSH
layout(binding = 0) uniform sampler2D aper_tex;
// Red: land plus fluid depth, green: land.
layout(binding = 1) uniform sampler2D hmap_tex;
// Fluid surfaces are flat: the relief of the ground under them fades out
// with depth, so deep water is not shaded like land.
float under_fluid() {
  vec2 h = texture(hmap_tex, v_uv).rg;
  return clamp((h.r - h.g) * 0.5, 0.0, 1.0);
}
void psh() {
  float ap = texture(aper_tex, v_uv).r;
  ps_out0 = vec4(vec3(mix(0.35 + 0.85 * ap, 1.0, under_fluid())), 1.0);
}
#endif
