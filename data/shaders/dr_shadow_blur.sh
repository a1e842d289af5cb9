// One direction (ps_c[0].xy, a texel) of a small blur of the shadow term.
#include "shaders/fullscreen.sh"
#ifdef PSH
// Stencil decides before shading: the sky's pixels cost nothing here.
layout(early_fragment_tests) in;
layout(binding = 0) uniform sampler2D src;
void psh() {
  vec2 d = ps_c[0].xy;
  vec4 c = texture(src, v_uv) * 0.36;
  c += (texture(src, v_uv + d) + texture(src, v_uv - d)) * 0.22;
  c += (texture(src, v_uv + 2.0 * d) + texture(src, v_uv - 2.0 * d)) * 0.1;
  ps_out0 = c;
}
#endif
