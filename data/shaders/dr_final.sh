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
  float f = fog_amount(d, cam.y + d.y, cam, 250.0, 360.0) * ps_c[17].x;
  // The fog's colour along d (fog_color): the sky seen between 0.05 below
  // and 0.08 above the horizon. Clamping d's height by d's length clamps
  // the unit direction's, without dividing by the length first. There the
  // gradient's 1 - exp(-4.5 y) is its series to the 4th power (4.5 y is at
  // most 0.36: the error is below 1e-4).
  float len = length(d);
  vec3 h = normalize(vec3(d.x, clamp(d.y, -0.05 * len, 0.08 * len), d.z));
  float x = max(h.y, 0.0) * 4.5;
  float rise = x * (1.0 - x * (0.5 - x * (1.0 / 6.0 - x * (1.0 / 24.0))));
  vec3 sky = mix(SKY_ROW(5).rgb, SKY_ROW(4).rgb, rise) + sun_glow(dot(h, sun_dir()));
  float dither = (texture(noise_tex, gl_FragCoord.xy / 64.0).b - 0.5) / 255.0;
  ps_out0 = vec4(mix(c, mix(sky, SKY_ROW(3).rgb, 0.25), f) + dither, 1.0);
}
#endif
