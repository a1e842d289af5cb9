// World map surface: ground colour with the cover colour over it, and a
// little of the detail texture's grain so flat ground does not look painted.
#include "shaders/mappass.sh"
#ifdef PSH
layout(binding = 0) uniform sampler2D colr_tex;
layout(binding = 1) uniform sampler2D topc_tex;
layout(binding = 2) uniform sampler2D detail_tex;
void psh() {
  vec3 ground = texture(colr_tex, v_uv).rgb;
  vec4 cover = texture(topc_tex, v_uv);
  float grain = texture(detail_tex, v_uv * 64.0).r;
  vec3 c = mix(ground, cover.rgb, cover.a) * (0.9 + 0.2 * grain);
  ps_out0 = vec4(c, 1.0);
}
#endif
