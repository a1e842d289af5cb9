// The final pass: a touch of sharpening against the temporal blend's
// softness, a gentle filmic curve, a light vignette and the frame's tint
// (ps_c[1]). ps_c[0] = (1/width, 1/height, width, height).
// The scene image has the screen's size, so each pixel reads its own texel
// and its four neighbours exactly (clamped at the screen's edges): unfiltered
// reads cost the software rasteriser far less than filtered ones.
#include "shaders/fullscreen.sh"
#ifdef PSH
layout(binding = 0) uniform sampler2D scene;
void psh() {
  ivec2 p = ivec2(gl_FragCoord.xy);
  ivec2 last = ivec2(ps_c[0].zw) - 1;
  vec3 c = texelFetch(scene, p, 0).rgb;
  vec3 blur = (texelFetch(scene, ivec2(min(p.x + 1, last.x), p.y), 0).rgb +
               texelFetch(scene, ivec2(max(p.x - 1, 0), p.y), 0).rgb +
               texelFetch(scene, ivec2(p.x, min(p.y + 1, last.y)), 0).rgb +
               texelFetch(scene, ivec2(p.x, max(p.y - 1, 0)), 0).rgb) * 0.25;
  c = max(c + (c - blur) * 0.35, 0.0);
  c = c * (1.0 + c * 0.08) / (1.0 + c * 0.18) * 1.06;
  float vig = 1.0 - 0.18 * dot(v_ndc, v_ndc) * 0.5;
  c *= vig;
  ps_out0 = vec4(mix(c, ps_c[1].rgb, clamp(ps_c[1].a, 0.0, 1.0)), 1.0);
}
#endif
