// Water lit, fogged and blended over the land in one pass (low quality):
// see-through in the shallows, deep blue further out.
#include "shaders/fluid_common.sh"

#ifdef VSH
void vsh() { fluid_vertex(); }
#endif

#ifdef PSH
// Depth and stencil decide before shading (the device's alpha test is unused here).
layout(early_fragment_tests) in;
layout(binding = 4) uniform sampler2D detail_tex;
void psh() {
  float depth = fluid_depth();
  float turb = v_extra.x;
  float rip = texture(detail_tex, v_world.xz * 0.2).r - 0.5;
  vec3 n = normalize(vec3(rip * 0.15, 1.0, -rip * 0.1));
  vec3 l = ps_c[13].xyz;
  float d = length(v_view);
  vec3 v = v_view / max(d, 1e-4);
  vec3 deep = vec3(0.03, 0.14, 0.26);
  vec3 c = deep * surface_light(n, l, 1.0, 1.0);
  vec3 r = reflect(v, n);
  // Powers by multiplication: the software rasteriser's pow is a logarithm
  // and an exponential, many times the work of these few products.
  float k = 1.0 - max(-dot(v, n), 0.0), k2 = k * k;
  float fres = 0.04 + 0.96 * (k2 * k2 * k);
  c = mix(c, sky_color(r), fres * 0.6);
  float s = max(dot(r, l), 0.0), s2 = s * s, s4 = s2 * s2, s8 = s4 * s4, s16 = s8 * s8, s32 = s16 * s16;
  c += SKY_ROW(0).rgb * (s32 * s32 * s32 * s16 * s8) * 0.8;  // s^120
  c = mix(c, vec3(0.85, 0.9, 0.92), clamp(turb * 1.5, 0.0, 0.7));
  float alpha = clamp(1.0 - exp(-depth * 1.4), 0.2, 0.95);
  alpha = max(alpha, fres * 0.8);
  ps_out0 = vec4(mix(c, v_fog.rgb, v_fog.a), alpha);
}
#endif
