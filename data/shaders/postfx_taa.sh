// Temporal filtering: the current image (0) blended with the history (1 is
// the auxiliary input, 2 the history) reprojected through the previous
// frame's view-projection (ps_c[18..21], already corrected for the world's
// wrap) from each pixel's world position (depth on sampler 10). The
// history is clamped to the current pixel's neighbourhood so that moving
// things leave no ghosts. ps_c[17].w is the weight of the current image.
#include "shaders/fullscreen.sh"
#ifdef PSH
// Stencil decides before shading: the sky's pixels cost nothing here.
layout(early_fragment_tests) in;
layout(binding = 0) uniform sampler2D cur_tex;
layout(binding = 2) uniform sampler2D hist_tex;
layout(binding = 10) uniform sampler2D depth_tex;
float decode(vec2 e) { return e.x + e.y / 255.0; }
void psh() {
  vec4 c = texture(cur_tex, v_uv);
  vec2 px = ps_c[17].xy * 2.0;
  vec4 lo = c, hi = c;
  for (int i = 0; i < 4; i++) {
    vec2 o = vec2(i == 0 ? px.x : i == 1 ? -px.x : 0.0, i == 2 ? px.y : i == 3 ? -px.y : 0.0);
    vec4 s = texture(cur_tex, v_uv + o);
    lo = min(lo, s);
    hi = max(hi, s);
  }
  float depth = decode(texture(depth_tex, v_uv).rg);
  vec3 pos = ps_c[16].xyz + v_ray * depth;
  vec4 clip = pos.x * ps_c[18] + pos.y * ps_c[19] + pos.z * ps_c[20] + ps_c[21];
  vec2 uv = clip.xy / max(clip.w, 1e-4) * vec2(0.5, -0.5) + 0.5 + ps_c[17].xy;
  float f = ps_c[17].w;
  if (clip.w <= 0.0 || any(lessThan(uv, vec2(0.0))) || any(greaterThan(uv, vec2(1.0)))) f = 1.0;
  vec4 h = clamp(texture(hist_tex, uv), lo, hi);
  ps_out0 = mix(h, c, f);
}
#endif
