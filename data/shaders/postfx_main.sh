// The final pass: a touch of sharpening against the temporal blend's
// softness, a gentle filmic curve, a light vignette and the frame's tint
// (ps_c[1]). ps_c[0] = (1/width, 1/height, width, height).
// The scene image has the screen's size and is point sampled with clamped
// addressing: each pixel reads its own texel and its four neighbours
// exactly (the edges repeat at the screen's borders). Point sampling costs
// the software rasteriser less than filtering, or than texelFetch, which
// checks its bounds.
#include "shaders/fullscreen.sh"
#ifdef PSH
layout(binding = 0) uniform sampler2D scene;
void psh() {
  vec2 texel = ps_c[0].xy;
  vec3 c = texture(scene, v_uv).rgb;
  vec3 blur = (texture(scene, v_uv + vec2(texel.x, 0.0)).rgb + texture(scene, v_uv - vec2(texel.x, 0.0)).rgb +
               texture(scene, v_uv + vec2(0.0, texel.y)).rgb + texture(scene, v_uv - vec2(0.0, texel.y)).rgb) *
              0.25;
  c = max(c + (c - blur) * 0.35, 0.0);
  c = c * (1.0 + c * 0.08) / (1.0 + c * 0.18) * 1.06;
  float vig = 1.0 - 0.18 * dot(v_ndc, v_ndc) * 0.5;
  c *= vig;
  ps_out0 = vec4(mix(c, ps_c[1].rgb, clamp(ps_c[1].a, 0.0, 1.0)), 1.0);
}
#endif
