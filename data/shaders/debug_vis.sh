// Debug lines and triangles in world space, each vertex in its own colour.
// vs_c[0..3]: the rows of the scene's view-projection matrix (positions are
// row vectors multiplied from the left).
#ifdef VSH
layout(location = 0) in vec4 in_pos;
layout(location = 2) in vec4 in_color;
out vec4 v_color;

void vsh() {
  vec3 p = in_pos.xyz;
  gl_Position = p.x * vs_c[0] + p.y * vs_c[1] + p.z * vs_c[2] + vs_c[3];
  v_color = in_color;
}
#endif

#ifdef PSH
in vec4 v_color;

void psh() {
  ps_out0 = v_color;
}
#endif
