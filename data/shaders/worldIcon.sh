// Round world markers: a disc of colour 2 rimmed in the main colour, with an
// optional ring around it. Local coordinates run to +-e/r at the corners, so
// the disc's edge lies at 1; the main colour's alpha carries the edge width
// as 765 / r (three pixels' worth of local units, times 255).
#ifdef VSH
layout(location = 0) in vec4 in_pos;
layout(location = 2) in vec4 in_color;
layout(location = 3) in vec4 in_color2;
layout(location = 4) in vec4 in_local;
layout(location = 5) in vec4 in_ring;
out vec2 v_local;
flat out vec4 v_color;
flat out vec4 v_color2;
flat out vec4 v_ring;

void vsh() {
  gl_Position = vec4(in_pos.xy * vs_c[16].xy + vs_c[16].zw, 0.0, 1.0);
  v_local = in_local.xy;
  v_color = in_color;
  v_color2 = in_color2;
  v_ring = in_ring;
}
#endif

#ifdef PSH
in vec2 v_local;
flat in vec4 v_color;
flat in vec4 v_color2;
flat in vec4 v_ring;

void psh() {
  float px = v_color.a / 3.0;  // one pixel in local units
  float d = length(v_local);
  float disc = clamp((1.0 - d) / px + 0.5, 0.0, 1.0);
  float rim = clamp((d - (1.0 - 2.0 * px)) / px + 0.5, 0.0, 1.0);
  vec3 rgb = mix(v_color2.rgb, v_color.rgb, rim);
  float a = mix(v_color2.a, 1.0, rim) * disc;
  vec4 c = vec4(rgb * a, a);
  float ring = clamp(0.5 - (abs(d - 1.3) - 0.08) / px, 0.0, 1.0) * v_ring.a;
  vec4 r = vec4(v_ring.rgb * ring, ring);
  ps_out0 = c + r * (1.0 - c.a);
}
#endif
