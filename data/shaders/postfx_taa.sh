// Temporal filtering: the current image (0) blended with the history (1 is
// the auxiliary input, 2 the history) reprojected through the previous
// frame's view-projection (already corrected for the world's wrap) from each
// pixel's world position (depth on sampler 10). The history is clamped to
// the current pixel's neighbourhood so that moving things leave no ghosts.
// ps_c[17] = (half a texel across, half a texel down, 0, the weight of the
// current image), ps_c[18] the camera's place through the previous
// view-projection; vs_c[16..19] as fullscreen.sh has them, vs_c[20..22]
// the previous view-projection's first three rows.
#ifdef VSH
layout(location = 0) in vec4 in_pos;
out vec2 v_uv;
out vec4 v_prev_ray;
// A pixel's point is camera + ray * depth, so its place through the previous
// view-projection is ps_c[18] + (the ray through the matrix's rows) * depth:
// the ray's part is linear across the screen, and the vertices carry it.
void vsh() {
  gl_Position = vec4(in_pos.xy, 0.5, 1.0);
  v_uv = in_pos.xy * vs_c[16].xy + vs_c[16].zw;
  vec3 ray = in_pos.x * vs_c[17].xyz + in_pos.y * vs_c[18].xyz + vs_c[19].xyz;
  v_prev_ray = ray.x * vs_c[20] + ray.y * vs_c[21] + ray.z * vs_c[22];
}
#endif

#ifdef PSH
// Stencil decides before shading: the sky's pixels cost nothing here.
layout(early_fragment_tests) in;
in vec2 v_uv;
in vec4 v_prev_ray;
layout(binding = 0) uniform sampler2D cur_tex;
layout(binding = 2) uniform sampler2D hist_tex;
layout(binding = 10) uniform sampler2D depth_tex;
float decode(vec2 e) { return e.x + e.y / 255.0; }
void psh() {
  vec4 c = texture(cur_tex, v_uv);
  vec2 px = ps_c[17].xy * 2.0;
  vec4 lo = c, hi = c;
  for (int i = 0; i < 4; i++) {
    vec2 o = vec2(i == 0 ? px.x : i == 1 ? -px.x : 0.0, i == 2 ? px.y : i == 3 ? -px.y : 0.0);
    vec4 s = texture(cur_tex, v_uv + o);
    lo = min(lo, s);
    hi = max(hi, s);
  }
  float depth = decode(texture(depth_tex, v_uv).rg);
  vec4 clip = ps_c[18] + v_prev_ray * depth;
  vec2 uv = clip.xy / max(clip.w, 1e-4) * vec2(0.5, -0.5) + 0.5 + ps_c[17].xy;
  float f = ps_c[17].w;
  if (clip.w <= 0.0 || any(lessThan(uv, vec2(0.0))) || any(greaterThan(uv, vec2(1.0)))) f = 1.0;
  vec4 h = clamp(texture(hist_tex, uv), lo, hi);
  ps_out0 = mix(h, c, f);
}
#endif
