// The far horizon ring beyond the land disc, lit and fogged in one pass
// (high quality). The textures of the land (colours on 2 and 3, the
// heights on 1) are still bound from the scene passes; sampler 0 is noise
// to break the fog's banding.
#include "shaders/scene_common.sh"

#ifdef VSH
layout(location = 0) in vec4 in_pos;
layout(location = 14) in vec4 in_h;
out vec3 v_world;
out vec3 v_view;
out vec2 v_map_uv;
out vec4 v_fog;
out vec3 v_normal;
layout(binding = 1) uniform sampler2D vs_height_tex;
void vsh() {
  vec3 p = vec3(in_pos.x, in_h.x, in_pos.y);
  v_world = p;
  v_view = p - camera_pos();
  v_map_uv = p.xz * vs_c[16].x + vs_c[16].z;
  // The land's slope over the ring's step of 4 cells.
  vec2 t = vec2(vs_c[16].x * 2.0, 0.0);
  float hl = textureLod(vs_height_tex, v_map_uv - t.xy, 0.0).g, hr = textureLod(vs_height_tex, v_map_uv + t.xy, 0.0).g;
  float hd = textureLod(vs_height_tex, v_map_uv - t.yx, 0.0).g, hu = textureLod(vs_height_tex, v_map_uv + t.yx, 0.0).g;
  v_normal = normalize(vec3(hl - hr, 4.0, hd - hu));
  float d = length(v_view);
  v_fog = vec4(fog_color(v_view / max(d, 1e-4)), fog_amount(v_view, p.y, camera_pos(), 250.0, 360.0));
  gl_Position = to_clip(p);
}
#endif

#ifdef PSH
// Depth and stencil decide before shading (the device's alpha test is unused here).
layout(early_fragment_tests) in;
in vec3 v_world;
in vec3 v_view;
in vec2 v_map_uv;
in vec4 v_fog;
in vec3 v_normal;
layout(binding = 0) uniform sampler2D noise_tex;
layout(binding = 1) uniform sampler2D height_tex;
layout(binding = 2) uniform sampler2D colr_tex;
layout(binding = 3) uniform sampler2D topc_tex;
void psh() {
  vec2 hg = texture(height_tex, v_map_uv).rg;
  vec4 cover = texture(topc_tex, v_map_uv);
  vec3 n = normalize(v_normal);
  vec3 c = mix(texture(colr_tex, v_map_uv).rgb, cover.rgb, cover.a * smoothstep(0.5, 0.78, n.y));
  vec3 l = ps_c[13].xyz;
  c *= surface_light(n, l, 1.0, 0.95);
  // Far water: the deep colour with some of the sky it reflects.
  if (hg.r - hg.g > 0.05) c = vec3(0.03, 0.13, 0.24) * surface_light(vec3(0.0, 1.0, 0.0), l, 1.0, 1.0) + SKY_ROW(5).rgb * 0.05;
  float dither = (texture(noise_tex, gl_FragCoord.xy / 64.0).r - 0.5) / 255.0;
  ps_out0 = vec4(mix(c, v_fog.rgb, v_fog.a) + dither, 1.0);
}
#endif
