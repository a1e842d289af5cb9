// The land's vertex program (far quads, or with INST the near patches) and
// its surface: ground colour, cover colour and detail.
#include "shaders/scene_common.sh"

#ifdef VSH
#ifdef INST
layout(location = 0) in vec4 in_patch;   // (i/4, j/4) of the 5 x 5 patch
layout(location = 14) in vec4 in_cell;   // the cell's x, z
layout(location = 15) in vec4 in_h;      // heights of (x,z) (x+1,z) (x,z+1) (x+1,z+1)
#else
layout(location = 0) in vec4 in_pos;     // x, z
layout(location = 14) in vec4 in_h;      // height
#endif
out vec3 v_world;
out vec2 v_map_uv;   // texel centres of the 256 x 256 map textures
out vec2 v_norm_uv;  // of the 1024 x 1024 normals
out float v_depth;   // along the view, in world units
out vec3 v_view;     // from the camera to the point
out vec4 v_fog;      // low quality and the ring: fog colour and amount, per vertex
#ifdef HORIZON
out float v_lava;    // 1 where the ring's surface is lava
#endif

void land_vertex() {
#ifdef INST
  vec2 f = in_patch.xy;
  float top = mix(in_h.x, in_h.y, f.x), bottom = mix(in_h.z, in_h.w, f.x);
  vec3 p = vec3(in_cell.x + f.x, mix(top, bottom, f.y), in_cell.y + f.y);
#elif defined(HORIZON)
  // The ring's vertices lie on every 4th cell; an odd x marks a vertex
  // whose surface is lava.
  float lava = in_pos.x - 4.0 * floor(in_pos.x * 0.25);
  vec3 p = vec3(in_pos.x - lava, in_h.x, in_pos.y);
  v_lava = lava;
#else
  vec3 p = vec3(in_pos.x, in_h.x, in_pos.y);
#endif
  v_world = p;
  v_map_uv = p.xz * vs_c[16].x + vs_c[16].z;
  v_norm_uv = p.xz * vs_c[16].x + vs_c[16].w;
  v_depth = view_depth(p);
  v_view = p - camera_pos();
#if defined(HORIZON)
  // The ring always fades into the fog by its outer edge.
  float d = length(v_view);
  v_fog = vec4(fog_color(v_view / max(d, 1e-4)), fog_amount(v_view, p.y, camera_pos(), 250.0, 360.0));
#elif defined(FORWARD)
  float d = length(v_view);
  v_fog = vec4(fog_color(v_view / max(d, 1e-4)), fog_amount(v_view, p.y, camera_pos(), 96.0, 126.0) * vs_c[8].x);
#else
  v_fog = vec4(0.0);  // the deferred path fogs in its composition
#endif
  gl_Position = to_clip(p);
}
#endif

#ifdef PSH
in vec3 v_world;
in vec2 v_map_uv;
in vec2 v_norm_uv;
in float v_depth;
in vec3 v_view;
in vec4 v_fog;
#ifdef HORIZON
in float v_lava;
#endif
layout(binding = 1) uniform sampler2D norm_tex;
layout(binding = 2) uniform sampler2D colr_tex;
layout(binding = 3) uniform sampler2D topc_tex;
layout(binding = 4) uniform sampler2D detail_tex;

vec3 land_normal() { return normalize(texture(norm_tex, v_norm_uv).xyz * 2.0 - 1.0); }

vec3 land_albedo(vec3 n) {
  vec3 ground = texture(colr_tex, v_map_uv).rgb;
  vec4 cover = texture(topc_tex, v_map_uv);
  // Detail: grain (r), patches (g), streaks (b) and a finer grain (a).
  // Read a little sharper than the mip level would pick: the detail is
  // mostly seen at a slant, where plain mip-mapping blurs it.
  vec4 fine = texture(detail_tex, v_world.xz * 0.31, -0.5);
  float grain = fine.r;
#ifdef INST
  // Close to the camera (the near patches) the grain gets its finer layer:
  // one map cell is many pixels there. It fades out with distance, where
  // the mip levels have averaged it away anyway.
  grain += (fine.a - 0.5) * 0.7 * (1.0 - smoothstep(8.0, 30.0, v_depth));
#endif
  // Cover thins out on steep slopes and where the detail shows bare patches.
  float k = cover.a * smoothstep(0.5, 0.78, n.y) * smoothstep(0.1, 0.4, fine.g + cover.a * 0.45);
  vec3 c = mix(ground * (0.8 + 0.45 * grain), cover.rgb * (0.75 + 0.5 * fine.g) * (0.86 + 0.28 * grain), k);
  // Steep ground turns to rock streaks.
  float rock = 1.0 - smoothstep(0.45, 0.7, n.y);
  return mix(c, ground * 0.75 * (0.7 + 0.6 * fine.b), rock * 0.6);
}
#endif
