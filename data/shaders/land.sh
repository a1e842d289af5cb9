// Land lit and fogged in one pass (low quality).
#define FORWARD 1
#include "shaders/land_common.sh"

#ifdef VSH
void vsh() { land_vertex(); }
#endif

#ifdef PSH
// Depth and stencil decide before shading (the device's alpha test is unused here).
layout(early_fragment_tests) in;
void psh() {
  vec3 n = land_normal();
  vec3 l = ps_c[13].xyz;
  // Without an aperture map the ambient light follows the slope.
  float aper = 0.55 + 0.45 * n.y;
  vec3 c = land_albedo(n) * surface_light(n, l, 1.0, aper);
  ps_out0 = vec4(mix(c, v_fog.rgb, v_fog.a), 1.0);
}
#endif
