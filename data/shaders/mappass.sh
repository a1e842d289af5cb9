// The vertex program of the map passes: vs_c[16] places the quad over a
// rectangle of the 256 x 256 map, vs_c[17] maps it to texture coordinates
// of the height texture (half a texel in).
#ifdef VSH
layout(location = 0) in vec4 in_pos;
out vec2 v_uv;

void vsh() {
  vec2 p = in_pos.xy * vs_c[16].xy + vs_c[16].zw;
  gl_Position = vec4(p, 0.5, 1.0);
  v_uv = p * vs_c[17].xy + vs_c[17].zw;
}
#endif

#ifdef PSH
in vec2 v_uv;
#endif
