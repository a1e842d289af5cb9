// The vertex program of both particle kinds (after shaders/fx_common.sh).
#ifdef VSH
// The particle quad: corner (-1..1) on stream 0; on stream 1 per particle
// its position and size (half the square's side), roll, colour, and the
// atlas square's centre and signed half sizes.
layout(location = 0) in vec2 in_corner;
layout(location = 2) in vec4 in_color;
layout(location = 4) in vec4 in_pos_size;
layout(location = 5) in float in_roll;
layout(location = 6) in vec4 in_tc;

void particle_vsh() {
  float s = sin(in_roll), c = cos(in_roll);
  vec2 k = vec2(in_corner.x * c - in_corner.y * s, in_corner.x * s + in_corner.y * c);
  vec3 p = in_pos_size.xyz + (vs_c[4].xyz * k.x + vs_c[5].xyz * k.y) * in_pos_size.w;
  gl_Position = fx_to_clip(p);
  // The texture turns with the quad: the corner picks the atlas corner.
  v_uv = in_tc.xy + in_corner * in_tc.zw;
  v_color = in_color;
}
#endif
