// Distance-field text. vs_c[16] maps screen pixels (y down) to clip space.
// The glyph texture holds 0.5 on a glyph's edge, rising inside. Per vertex:
// colour 0 fills the glyph, colour 1 paints the shadow (or, with no offset, an
// outline); the shape bytes give
//   w  the field value where the edge ramp starts: the ramp runs from w to
//      1 - w, so it is (p1 + 1) screen pixels wide at any size
//   xy the shadow's offset, (1 - 2 b) / 64 in texture coordinates
//   z  where the shadow ramp starts: it rises from z to the glyph edge, so the
//      shadow reaches (p4 + 1) / 2 pixels beyond the glyph.
#ifdef VSH
layout(location = 0) in vec4 in_pos;
layout(location = 2) in vec4 in_color;
layout(location = 3) in vec4 in_color2;
layout(location = 4) in vec4 in_uv;
layout(location = 5) in vec4 in_shape;
out vec4 v_color;
out vec4 v_color2;
out vec2 v_uv;
out vec4 v_shape;

void vsh() {
  gl_Position = vec4(in_pos.xy * vs_c[16].xy + vs_c[16].zw, 0.0, 1.0);
  v_color = in_color;
  v_color2 = in_color2;
  v_uv = in_uv.xy;
  v_shape = in_shape;
}
#endif

#ifdef PSH
in vec4 v_color;
in vec4 v_color2;
in vec2 v_uv;
in vec4 v_shape;
layout(binding = 0) uniform sampler2D glyphs;

void psh() {
  float edge = min(v_shape.w, 0.499);
  float body = smoothstep(edge, 1.0 - edge, texture(glyphs, v_uv).r);
  vec2 offset = (vec2(1.0) - 2.0 * v_shape.xy) / 64.0;
  float start = min(v_shape.z, 0.499);
  float shadow = smoothstep(start, 0.5, texture(glyphs, v_uv - offset).r);
  vec4 fill = vec4(v_color.rgb * v_color.a, v_color.a) * body;
  vec4 under = vec4(v_color2.rgb * v_color2.a, v_color2.a) * shadow;
  ps_out0 = fill + under * (1.0 - fill.a);
}
#endif
