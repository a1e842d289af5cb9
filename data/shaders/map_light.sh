// World map light (high quality): the land's ambient aperture, multiplied
// into the map; kept above a floor so valleys stay readable.
#include "shaders/mappass.sh"
#ifdef PSH
layout(binding = 0) uniform sampler2D aper_tex;
void psh() {
  float ap = texture(aper_tex, v_uv).r;
  ps_out0 = vec4(vec3(0.35 + 0.85 * ap), 1.0);
}
#endif
