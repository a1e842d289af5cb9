// The sky behind everything: the script's colours from the zenith to the
// horizon, the glow around the sun, the sun's disc and, in the STARS
// variant that is drawn while the script asks for them, stars. The NO_SUN
// variant leaves out the glow and the disc, for the part of the screen
// where both are exactly zero (see render_sky).
// ps_c[0] = (sun direction, cosine of its size), ps_c[1..12] the sky rows;
// sampler 0 is the noise texture (point sampled).
#include "shaders/scene_common.sh"

#ifdef VSH
layout(location = 0) in vec4 in_pos;
out vec3 v_dir;
void vsh() {
  v_dir = in_pos.xyz - camera_pos();
  gl_Position = to_clip(in_pos.xyz);
}
#endif

#ifdef PSH
// Depth and stencil decide before shading (the device's alpha test is unused here).
layout(early_fragment_tests) in;
in vec3 v_dir;
layout(binding = 0) uniform sampler2D noise_tex;
void psh() {
  vec3 v = normalize(v_dir);
#ifdef NO_SUN
  vec3 c = sky_gradient(v.y);
  c = mix(c, SKY_ROW(3).rgb, 0.25 * smoothstep(0.03, -0.01, v.y));
#else
  float cos_sun = dot(v, sun_dir());
  // Below the horizon the sky is the fog the land fades into (fog_color),
  // so that the far edge of the land meets it without a seam: from 0.03 up
  // to 0.01 down the sky turns a quarter of the way to the fog's colour,
  // and its glow is the one seen no lower than 0.05 down. Down to there
  // that direction is v itself; below, (v.x, -0.05, v.z) has the length
  // sqrt(1 - v.y^2 + 0.05^2), so its angle to the sun comes from v's
  // without a second normalisation or a second evaluation of the sky.
  float low = max(v.y, -0.05);
  float cos_low = (cos_sun + (low - v.y) * sun_dir().y) * inversesqrt(1.0 - v.y * v.y + low * low);
  vec3 c = sky_gradient(v.y) + sun_glow(cos_low);
  c = mix(c, SKY_ROW(3).rgb, 0.25 * smoothstep(0.03, -0.01, v.y));
  // The visible disc is a small core of the sun's size; the rest is glow.
  // Angles as chords (the distance between unit vectors): for the disc's
  // small angles they are the same, and cost no inverse cosine per pixel.
  float size = sqrt(max(2.0 - 2.0 * sun_size_cos(), 0.0));
  float ang = sqrt(max(2.0 - 2.0 * cos_sun, 0.0));
  float disc = 1.0 - smoothstep(size * 0.11, size * 0.13, ang);
  c += SKY_ROW(6).rgb * SKY_ROW(9).x * disc * smoothstep(-0.02, 0.01, v.y);
#endif
#ifdef STARS
  // Only the starry variant reads them: the software rasteriser pays for a
  // branch's texture read even when no pixel takes it.
  float stars = SKY_ROW(9).y;
  if (v.y > 0.0) {
    vec2 p = v.xz / (v.y + 0.35) * 6.0;
    float n = texture(noise_tex, p).r;
    c += vec3(smoothstep(0.985, 1.0, n) * stars) * smoothstep(0.0, 0.2, v.y);
  }
#endif
  float dither = (texture(noise_tex, gl_FragCoord.xy / 64.0).g - 0.5) / 255.0;
  ps_out0 = vec4(c + dither, 1.0);
}
#endif
