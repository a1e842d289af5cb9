// The summed effects over the scene image, with premultiplied-alpha
// blending (source + destination x (1 - source alpha)). Stage 0 holds the
// sum; without SINGLE_RT it is an 8-bit target and stage 1 holds the sum
// over 8, read where the first is full.
#include "shaders/fullscreen.sh"
#ifdef PSH
layout(binding = 0) uniform sampler2D fx_sum;
#ifndef SINGLE_RT
layout(binding = 1) uniform sampler2D fx_sum_over8;
#endif

// Light past 0.8 rolls off towards 1 instead of clipping, so a heap of
// sparks turns white smoothly.
vec3 shoulder(vec3 x) {
  vec3 over = max(x - 0.8, 0.0);
  return min(x, 0.8) + 0.2 * (1.0 - exp(-over / 0.2));
}

void psh() {
  vec4 c = texture(fx_sum, v_uv);
#ifndef SINGLE_RT
  vec4 big = texture(fx_sum_over8, v_uv) * 8.0;
  c = mix(c, max(c, big), step(254.0 / 255.0, c));
#endif
  // Where blended particles pile up past full cover, their colours are
  // summed many times over: divided by the summed cover they give the
  // cover-weighted mean colour of the pile, as dense smoke looks, instead
  // of white. Light inside the pile is dimmed the same way.
  c = max(c, 0.0);
  vec3 rgb = c.rgb / max(c.a, 1.0);
  ps_out0 = vec4(shoulder(rgb), min(c.a, 1.0));
}
#endif
