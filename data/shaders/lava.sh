// Lava in one pass (low quality): crust and glow from the detail pattern.
#include "shaders/fluid_common.sh"

#ifdef VSH
void vsh() { fluid_vertex(); }
#endif

#ifdef PSH
// Depth and stencil decide before shading (the device's alpha test is unused here).
layout(early_fragment_tests) in;
layout(binding = 4) uniform sampler2D detail_tex;
void psh() {
  float depth = v_extra.x;
  float t = texture(detail_tex, v_world.xz * 0.12).r;
  float heat = clamp(t + smoothstep(0.1, 1.5, depth) * 0.3 - 0.2, 0.0, 1.0);
  float crack = smoothstep(0.4, 0.7, heat);
  vec3 l = ps_c[13].xyz;
  vec3 crust = vec3(0.07, 0.05, 0.045) * surface_light(vec3(0.0, 1.0, 0.0), l, 1.0, 1.0);
  vec3 c = mix(crust, vec3(1.0, 0.4, 0.06) * 1.6, crack);
  ps_out0 = vec4(mix(c, v_fog.rgb, v_fog.a * (1.0 - crack * 0.5)), 1.0);
}
#endif
