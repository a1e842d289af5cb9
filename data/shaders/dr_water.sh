// Water into the geometry targets (colour, normal, its own depth): what is
// seen through it (the copy of the land's colours on sampler 8, point
// sampled so that the clear value around the drawn land never blends into
// the ground's colours) absorbed with depth, foam carried along the flow,
// and a rippled normal with full specular for the lighting pass.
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
layout(binding = 2) uniform sampler2D colr_tex;
layout(binding = 3) uniform sampler2D detail_tex;
layout(binding = 4) uniform sampler2D foam_tex;
layout(binding = 8) uniform sampler2D below_tex;

float flow_sample(sampler2D t, float scale, int ch) {
  float w = ps_c[12].x;
  float a = texture(t, v_flow.xy * scale)[ch];
  float b = texture(t, v_flow.zw * scale)[ch];
  return mix(a, b, w);
}

void psh() {
  float depth = fluid_depth();
  float turb = v_extra.x / 256.0, flow2 = v_extra.y / 256.0;
  // Ripples: the slope of the detail pattern moving with the flow.
  float e = 0.02;
  float r0 = flow_sample(detail_tex, 0.35, 0);
  float rx = texture(detail_tex, (v_flow.xy + vec2(e * 20.0, 0.0)) * 0.35).r - texture(detail_tex, v_flow.xy * 0.35).r;
  float rz = texture(detail_tex, (v_flow.zw + vec2(0.0, e * 20.0)) * 0.35).r - texture(detail_tex, v_flow.zw * 0.35).r;
  float amp = 0.12 + turb * 0.5;
  vec3 n = normalize(vec3(-rx * amp, 1.0, -rz * amp));
  vec2 suv = v_clip.xy / v_clip.w * ps_c[13].xy + ps_c[13].zw;
  vec4 below = texture(below_tex, suv + n.xz * 0.012 * clamp(depth, 0.0, 1.0));
  // Bent past the land's edge (the clear value: white, no glow) it looks
  // straight down instead.
  if (below.r + below.g + below.b > 2.99 && below.a == 0.0) below = texture(below_tex, suv);
  // Over the edge of the drawn land (the water's surface overhangs the
  // ground's edge at the rim of the disc) the ground under the water is
  // not in the copy: its own colour from the map instead, so that the water
  // keeps its colour up to the rim.
  if (below.r + below.g + below.b > 2.99 && below.a == 0.0)
    below = vec4(texture(colr_tex, v_map_uv).rgb * (0.8 + 0.45 * texture(detail_tex, v_world.xz * 0.31).r), 0.0);
  // Clear in the shallows, deep blue further out.
  vec3 trans = exp(-depth * vec3(0.9, 0.32, 0.2));
  vec3 deep = vec3(0.03, 0.13, 0.24);
  vec3 c = below.rgb * trans + deep * (1.0 - trans);
  float foam_amount = clamp(turb * 1.6 + flow2 * 0.6 + (1.0 - smoothstep(0.0, 0.18, depth)) * 0.7, 0.0, 1.0);
  float foam = smoothstep(0.45, 0.85, flow_sample(foam_tex, 0.11, 0) + r0 * 0.25) * foam_amount;
  c = mix(c, vec3(0.86, 0.9, 0.92), foam);
  ps_out0 = vec4(c, 0.0);
  ps_out1 = vec4(n * 0.5 + 0.5, (1.0 - foam) * smoothstep(0.0, 0.08, depth));
  ps_out2 = vec4(encode_depth(v_depth / 512.0), 0.0, 1.0);
}
#endif
