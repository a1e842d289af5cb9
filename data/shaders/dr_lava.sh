// Lava into the geometry targets: a dark crust broken by glowing cracks
// that move with the flow; the glow is the emissive share in target 0's
// alpha for the lighting pass.
#define HIGH 1
#include "shaders/fluid_common.sh"

#ifdef VSH
void vsh() { fluid_vertex(); }
#endif

#ifdef PSH
// Depth and stencil decide before shading (the device's alpha test is unused here).
layout(early_fragment_tests) in;
layout(location = 1) out vec4 ps_out1;
layout(location = 2) out vec4 ps_out2;
layout(binding = 3) uniform sampler2D detail_tex;
layout(binding = 4) uniform sampler2D lava_tex;
void psh() {
  float w = ps_c[12].x;
  vec4 a = texture(lava_tex, v_flow.xy * 0.09);
  vec4 b = texture(lava_tex, v_flow.zw * 0.09);
  vec4 t = mix(a, b, w);
  float depth = v_extra.x / 1024.0, flow2 = v_extra.y / 256.0;
  float heat = clamp(t.r + flow2 * 2.0 + smoothstep(0.2, 2.0, depth) * 0.25 - 0.25, 0.0, 1.0);
  float crack = smoothstep(0.35, 0.75, heat);
  vec3 crust = vec3(0.07, 0.05, 0.045) * (0.7 + 0.6 * texture(detail_tex, v_world.xz * 0.3).r);
  vec3 hot = mix(vec3(0.85, 0.18, 0.02), vec3(1.0, 0.75, 0.25), t.g * crack);
  float bump = (t.b - 0.5) * 0.6;
  vec3 n = normalize(vec3(bump, 1.0, -bump));
  ps_out0 = vec4(mix(crust, hot, crack), crack);
  ps_out1 = vec4(n * 0.5 + 0.5, 0.15 * (1.0 - crack));
  ps_out2 = vec4(encode_depth(v_depth / 512.0), 0.0, 1.0);
}
#endif
