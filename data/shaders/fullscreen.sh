// The vertex program of the screen passes (draw_postfx): vs_c[16] maps clip
// coordinates to texture coordinates so that a pixel's centre reads its own
// texel; v_ray is the view ray of the deferred passes (registers 17-19):
// world position = camera + v_ray * stored depth.
#ifdef VSH
layout(location = 0) in vec4 in_pos;
out vec2 v_uv;
out vec3 v_ray;
out vec2 v_ndc;

void vsh() {
  gl_Position = vec4(in_pos.xy, 0.5, 1.0);
  v_uv = in_pos.xy * vs_c[16].xy + vs_c[16].zw;
  v_ray = in_pos.x * vs_c[17].xyz + in_pos.y * vs_c[18].xyz + vs_c[19].xyz;
  v_ndc = in_pos.xy;
}
#endif

#ifdef PSH
in vec2 v_uv;
in vec3 v_ray;
in vec2 v_ndc;
#endif
