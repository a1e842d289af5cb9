// Rounded boxes, their soft edges and shadows, and lines. vs_c[16] maps
// screen pixels (y down) to clip space. Each vertex carries the whole box:
// centre, size, corner radii (top-left, top-right, bottom-right, bottom-left),
// fill and shadow colours, the shadow's offset and blur (each + 128), the
// edge softness and the shadow's growth (below 0: no shadow). The centre is
// interpolated: a line gives each corner its own, so that position - centre
// runs in the line's own frame.
#ifdef VSH
layout(location = 0) in vec4 in_pos;
layout(location = 2) in vec4 in_fill;
layout(location = 3) in vec4 in_shadow;
layout(location = 4) in vec4 in_centre;
layout(location = 5) in vec4 in_size;
layout(location = 6) in vec4 in_radii;
layout(location = 7) in vec4 in_params;
layout(location = 8) in vec4 in_shadow_size;
out vec2 v_pos;
out vec2 v_centre;
flat out vec2 v_half;
flat out vec4 v_radii;
flat out vec4 v_fill;
flat out vec4 v_shadow;
flat out vec4 v_params;
flat out float v_shadow_size;

void vsh() {
  gl_Position = vec4(in_pos.xy * vs_c[16].xy + vs_c[16].zw, 0.0, 1.0);
  v_pos = in_pos.xy;
  v_centre = in_centre.xy;
  v_half = in_size.xy * 0.5;
  v_radii = in_radii * 255.0;
  v_fill = in_fill;
  v_shadow = in_shadow;
  v_params = in_params * 255.0 - vec4(128.0, 128.0, 128.0, 0.0);
  v_shadow_size = in_shadow_size.x;
}
#endif

#ifdef PSH
in vec2 v_pos;
in vec2 v_centre;
flat in vec2 v_half;
flat in vec4 v_radii;
flat in vec4 v_fill;
flat in vec4 v_shadow;
flat in vec4 v_params;
flat in float v_shadow_size;

// Signed distance to a box of half size h with per-corner radii (y down:
// top is negative y).
float box_distance(vec2 q, vec2 h, vec4 r) {
  float rad = q.x < 0.0 ? (q.y < 0.0 ? r.x : r.w) : (q.y < 0.0 ? r.y : r.z);
  rad = min(rad, min(h.x, h.y));
  vec2 d = abs(q) - h + vec2(rad);
  return length(max(d, 0.0)) + min(max(d.x, d.y), 0.0) - rad;
}

void psh() {
  float soft = max(v_params.w, 0.5);
  vec2 q = v_pos - v_centre;
  float d = box_distance(q, v_half, v_radii);
  float a = clamp(0.5 - d / soft, 0.0, 1.0);
  vec4 fill = vec4(v_fill.rgb * v_fill.a, v_fill.a) * a;
  vec4 shadow = vec4(0.0);
  if (v_shadow_size >= 0.0) {
    float g = v_shadow_size;
    float ds = box_distance(q - v_params.xy, v_half + vec2(g), v_radii + vec4(g));
    float blur = max(v_params.z, 0.5);
    float sa = 1.0 - smoothstep(-blur, blur, ds);
    shadow = vec4(v_shadow.rgb * v_shadow.a, v_shadow.a) * sa;
  }
  ps_out0 = fill + shadow * (1.0 - fill.a);
}
#endif
