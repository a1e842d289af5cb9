// The scene image copied to the back buffer with the frame's tint (ps_c[1]).
// Both have the screen's size: each pixel reads its own texel, point
// sampled (which costs the software rasteriser less than texelFetch).
// The UNTINTED variant is the copy alone, for frames whose tint has no
// weight: the same pixels, and the software rasteriser runs a copy of
// texels with an opaque alpha far faster than the mix.
#include "shaders/fullscreen.sh"
#ifdef PSH
layout(binding = 0) uniform sampler2D scene;
void psh() {
  vec3 c = texture(scene, v_uv).rgb;
#ifdef UNTINTED
  ps_out0 = vec4(c, 1.0);
#else
  ps_out0 = vec4(mix(c, ps_c[1].rgb, clamp(ps_c[1].a, 0.0, 1.0)), 1.0);
#endif
}
#endif
