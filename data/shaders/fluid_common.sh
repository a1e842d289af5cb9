// The vertex program of water and lava: a window vertex with its surface
// height; in high quality also the two pairs of flow coordinates and two
// 16-bit values (water: turbulence and flow squared, times 256; lava: depth
// times 1024 and flow squared times 256); in low quality one float.
#include "shaders/scene_common.sh"

#ifdef VSH
layout(location = 0) in vec4 in_pos;
layout(location = 14) in vec4 in_h;
#ifdef HIGH
layout(location = 4) in vec4 in_flow;
layout(location = 5) in vec4 in_extra;
#else
layout(location = 5) in vec4 in_extra;
#endif
out vec3 v_world;
out vec2 v_map_uv;
out vec4 v_flow;
out vec2 v_extra;
out vec3 v_view;
out float v_depth;
out vec4 v_clip;
out float v_fog_on;
out vec4 v_fog;

void fluid_vertex() {
  vec3 p = vec3(in_pos.x, in_h.x, in_pos.y);
  v_world = p;
  v_map_uv = p.xz * vs_c[16].x + vs_c[16].z;
#ifdef HIGH
  v_flow = in_flow;
  v_extra = in_extra.xy;
#else
  v_flow = vec4(p.xz, p.zx);
  v_extra = in_extra.xx;
#endif
  v_view = p - camera_pos();
  v_depth = view_depth(p);
  v_fog_on = vs_c[8].x;
  float d = length(v_view);
  v_fog = vec4(fog_color(v_view / max(d, 1e-4)), fog_amount(v_view, p.y, camera_pos(), 96.0, 126.0) * v_fog_on);
  gl_Position = to_clip(p);
  v_clip = gl_Position;
}
#endif

#ifdef PSH
in vec3 v_world;
in vec2 v_map_uv;
in vec4 v_flow;
in vec2 v_extra;
in vec3 v_view;
in float v_depth;
in vec4 v_clip;
in float v_fog_on;
in vec4 v_fog;
layout(binding = 5) uniform sampler2D fluid_hmap;  // green: the land under the fluid

float fluid_depth() { return max(v_world.y - texture(fluid_hmap, v_map_uv).g, 0.0); }
#endif
