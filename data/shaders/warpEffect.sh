// The warp between worlds: the last image swirls and brightens towards the
// centre as the effect time (ps_c[1].y) runs; each frame warps the last.
#include "shaders/fullscreen.sh"
#ifdef PSH
layout(binding = 0) uniform sampler2D scene;
void psh() {
  float dt = ps_c[1].x, time = ps_c[1].y;
  vec2 p = v_uv - 0.5;
  float r = length(p);
  float a = dt * 3.0 * (1.0 - smoothstep(0.0, 0.7, r));
  vec2 q = mat2(cos(a), -sin(a), sin(a), cos(a)) * p * (1.0 - dt * 0.6);
  vec3 c = texture(scene, q + 0.5).rgb;
  c = mix(c, vec3(1.0, 0.95, 0.85), clamp(dt * time * 2.0, 0.0, 0.2) * (1.0 - r));
  ps_out0 = vec4(c, 1.0);
}
#endif
