// Images of the interface: texture times the vertex colour, pre-multiplied.
// vs_c[16] maps screen pixels (y down) to clip space.
#ifdef VSH
layout(location = 0) in vec4 in_pos;
layout(location = 2) in vec4 in_color;
layout(location = 4) in vec4 in_uv;
out vec4 v_color;
out vec2 v_uv;

void vsh() {
  gl_Position = vec4(in_pos.xy * vs_c[16].xy + vs_c[16].zw, 0.0, 1.0);
  v_color = in_color;
  v_uv = in_uv.xy;
}
#endif

#ifdef PSH
in vec4 v_color;
in vec2 v_uv;
layout(binding = 0) uniform sampler2D image;

void psh() {
  vec4 c = texture(image, v_uv) * v_color;
  ps_out0 = vec4(c.rgb * c.a, c.a);
}
#endif
