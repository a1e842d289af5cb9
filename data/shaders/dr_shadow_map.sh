// The screen-space sun shadow term: each pixel's world position from the
// depth target (sampler 10), the land's sun shadow map (sampler 12) at its
// place, and the objects' shadow cascades (13) and top-down map (14).
// vs_c[15].xy is this frame's sampling offset (0..1). ps_c[16] camera,
// ps_c[20..35] the cascades' matrices, ps_c[36..39] the top-down one,
// ps_c[40] the cascades' far depths.
#include "shaders/scene_common.sh"

#ifdef VSH
layout(location = 0) in vec4 in_pos;
out vec2 v_uv;
out vec3 v_ray;
flat out vec2 v_jitter;
void vsh() {
  gl_Position = vec4(in_pos.xy, 0.5, 1.0);
  v_uv = in_pos.xy * vs_c[16].xy + vs_c[16].zw;
  v_ray = in_pos.x * vs_c[17].xyz + in_pos.y * vs_c[18].xyz + vs_c[19].xyz;
  v_jitter = vs_c[15].xy;
}
#endif

#ifdef PSH
// Depth and stencil decide before shading (the device's alpha test is unused here).
layout(early_fragment_tests) in;
in vec2 v_uv;
in vec3 v_ray;
flat in vec2 v_jitter;
layout(binding = 10) uniform sampler2D depth_tex;
layout(binding = 12) uniform sampler2D sun_map;
layout(binding = 13) uniform sampler2D atlas;
layout(binding = 14) uniform sampler2D top_map;

vec3 xform(vec3 p, int r) { return (p.x * ps_c[r] + p.y * ps_c[r + 1] + p.z * ps_c[r + 2] + ps_c[r + 3]).xyz; }

void psh() {
  // Target A has the screen's size and is point sampled: v_uv is the centre
  // of each pixel's own texel.
  float depth = decode_depth(texture(depth_tex, v_uv).rg);
  vec3 pos = ps_c[16].xyz + v_ray * depth;
  vec2 j = (v_jitter - 0.5) * 0.8;
  vec2 s = texture(sun_map, (pos.xz + 0.5 + j) / 256.0).rg;
  float lit = clamp((pos.y - s.r) / max(s.g - s.r, 0.01), 0.0, 1.0);
  // Objects: the first cascade whose range holds the pixel, else the
  // top-down map, whose matrix follows the cascades' (ps_c[36..39]). Both
  // maps are read and one kept: the software rasteriser pays for both sides
  // of a branch anyway, and more for the branch itself.
  vec4 fars = ps_c[40];
  int c = depth < fars.x ? 0 : depth < fars.y ? 1 : depth < fars.z ? 2 : depth < fars.w ? 3 : 4;
  vec3 t = xform(pos, 20 + c * 4);
  // The maps' first channel filtered as the sampler would, from the four
  // texels around t: gathering one channel costs the software rasteriser
  // less than filtering all four of a half-float texel.
  vec4 g = c < 4 ? textureGather(atlas, t.xy, 0) : textureGather(top_map, t.xy, 0);
  vec2 size = c < 4 ? vec2(textureSize(atlas, 0)) : vec2(textureSize(top_map, 0));
  vec2 w = fract(t.xy * size - 0.5);
  float occ = mix(mix(g.w, g.z, w.x), mix(g.x, g.y, w.x), w.y);
  if (occ > t.z + 0.3) lit *= 0.25;
  ps_out0 = vec4(lit, lit, lit, 1.0);
}
#endif
