// The lit scene (sampler 11) with fog towards the distance, into the scene
// image where land, objects and fluids are. ps_c[17].x: fog on.
#include "shaders/fullscreen.sh"
#include "shaders/scene_common.sh"
#ifdef PSH
// Depth and stencil decide before shading (the device's alpha test is unused here).
layout(early_fragment_tests) in;
layout(binding = 1) uniform sampler2D noise_tex;
layout(binding = 10) uniform sampler2D depth_tex;
layout(binding = 11) uniform sampler2D lit_tex;
void psh() {
  // The targets have the screen's size and are point sampled: v_uv is the
  // centre of each pixel's own texel.
  vec3 c = texture(lit_tex, v_uv).rgb;
  float depth = decode_depth(texture(depth_tex, v_uv).rg);
  vec3 cam = ps_c[16].xyz;
  vec3 d = v_ray * depth;
  float dist = length(d);
  vec3 v = d / max(dist, 1e-4);
  float f = fog_amount(d, cam.y + d.y, cam, 250.0, 360.0) * ps_c[17].x;
  float dither = (texture(noise_tex, gl_FragCoord.xy / 64.0).b - 0.5) / 255.0;
  ps_out0 = vec4(mix(c, fog_color(v), f) + dither, 1.0);
}
#endif
