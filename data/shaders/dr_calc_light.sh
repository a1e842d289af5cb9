// Lights the geometry targets: colour and glow (8), normal and specular
// share (9), depth (10), the shadow term (11), the aperture by world place
// (0). Water (specular share) also reflects the sky with a sun highlight;
// lava glows by its emissive share.
#include "shaders/fullscreen.sh"
#include "shaders/scene_common.sh"
#ifdef PSH
// Depth and stencil decide before shading (the device's alpha test is unused here).
layout(early_fragment_tests) in;
layout(binding = 0) uniform sampler2D aper_tex;
layout(binding = 8) uniform sampler2D color_tex;
layout(binding = 9) uniform sampler2D normal_tex;
layout(binding = 10) uniform sampler2D depth_tex;
layout(binding = 11) uniform sampler2D shadow_tex;
void psh() {
  // The targets have the screen's size and are point sampled: v_uv is the
  // centre of each pixel's own texel. (Point sampling costs the software
  // rasteriser less than texelFetch, which checks its bounds.)
  vec4 col = texture(color_tex, v_uv);
  vec4 nrm = texture(normal_tex, v_uv);
  float depth = decode_depth(texture(depth_tex, v_uv).rg);
  vec3 pos = ps_c[16].xyz + v_ray * depth;
  vec3 n = normalize(nrm.xyz * 2.0 - 1.0);
  float lit = texture(shadow_tex, v_uv).r;
  float aper = texture(aper_tex, (pos.xz + 0.5) / 256.0).r;
  vec3 l = ps_c[13].xyz;
  vec3 c = col.rgb * surface_light(n, l, lit, aper);
  // Water (a specular share above 0) reflects the sky and the sun. Every
  // pixel computes it: the software rasteriser pays for a branch's work
  // even where no pixel takes it, and with a share of 0 it adds nothing.
  c = water_reflection(c, normalize(v_ray), n, l, lit, nrm.a);
  c = mix(c, col.rgb * 1.5, col.a);
  ps_out0 = vec4(c, 1.0);
}
#endif
