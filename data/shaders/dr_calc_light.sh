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
  // The targets have the screen's size: each pixel reads its own texel exactly.
  ivec2 px = ivec2(gl_FragCoord.xy);
  vec4 col = texelFetch(color_tex, px, 0);
  vec4 nrm = texelFetch(normal_tex, px, 0);
  float depth = decode_depth(texelFetch(depth_tex, px, 0).rg);
  vec3 cam = ps_c[16].xyz;
  vec3 pos = cam + v_ray * depth;
  vec3 n = normalize(nrm.xyz * 2.0 - 1.0);
  float lit = texelFetch(shadow_tex, px, 0).r;
  float aper = texture(aper_tex, (pos.xz + 0.5) / 256.0).r;
  vec3 l = ps_c[13].xyz;
  vec3 c = col.rgb * surface_light(n, l, lit, aper);
  float specular = nrm.a;
  if (specular > 0.0) {
    vec3 v = normalize(pos - cam);
    vec3 r = reflect(v, n);
    float fres = 0.03 + 0.97 * pow(1.0 - max(-dot(v, n), 0.0), 5.0);
    c = mix(c, sky_color(r) * mix(0.55, 1.0, lit), fres * specular * 0.85);
    c += SKY_ROW(0).rgb * pow(max(dot(r, l), 0.0), 180.0) * lit * specular * 1.5;
  }
  c = mix(c, col.rgb * 1.5, col.a);
  ps_out0 = vec4(c, 1.0);
}
#endif
