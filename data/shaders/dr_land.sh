// Land into the geometry targets: colour (target 0), normal (1), depth (2).
#include "shaders/land_common.sh"

#ifdef VSH
void vsh() { land_vertex(); }
#endif

#ifdef PSH
// Depth and stencil decide before shading (the device's alpha test is unused here).
layout(early_fragment_tests) in;
layout(location = 1) out vec4 ps_out1;
layout(location = 2) out vec4 ps_out2;
void psh() {
  vec3 n = land_normal();
  ps_out0 = vec4(land_albedo(n), 0.0);
  ps_out1 = vec4(n * 0.5 + 0.5, 0.0);
  ps_out2 = vec4(encode_depth(v_depth / 512.0), 0.0, 1.0);
}
#endif
