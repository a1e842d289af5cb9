// Distance-field icons. vs_c[16] maps screen pixels (y down) to clip space.
// Colours: 1 the fill deep inside, 2 the fill at the edge, 3 the
// outline, 4 the shadow, 5 a tint multiplying the result (its alpha fades the
// whole icon). Shape bytes as for text: w the edge ramp (from w to 1 - w),
// xy the shadow offset ((1 - 2 b) / 64 texture coordinates), z where the
// outline ramp starts (it rises from z to the icon's edge); the shadow is cast
// by the outlined shape.
#ifdef VSH
layout(location = 0) in vec4 in_pos;
layout(location = 2) in vec4 in_color1;
layout(location = 3) in vec4 in_shape;
layout(location = 4) in vec4 in_uv;
layout(location = 5) in vec4 in_color2;
layout(location = 6) in vec4 in_color3;
layout(location = 7) in vec4 in_color4;
layout(location = 8) in vec4 in_color5;
out vec4 v_c1;
out vec4 v_c2;
out vec4 v_c3;
out vec4 v_c4;
out vec4 v_c5;
out vec2 v_uv;
out vec4 v_shape;

void vsh() {
  gl_Position = vec4(in_pos.xy * vs_c[16].xy + vs_c[16].zw, 0.0, 1.0);
  v_c1 = in_color1;
  v_c2 = in_color2;
  v_c3 = in_color3;
  v_c4 = in_color4;
  v_c5 = in_color5;
  v_uv = in_uv.xy;
  v_shape = in_shape;
}
#endif

#ifdef PSH
in vec4 v_c1;
in vec4 v_c2;
in vec4 v_c3;
in vec4 v_c4;
in vec4 v_c5;
in vec2 v_uv;
in vec4 v_shape;
layout(binding = 0) uniform sampler2D icons;

vec4 premul(vec4 c) { return vec4(c.rgb * c.a, c.a); }

void psh() {
  float d = texture(icons, v_uv).r;
  float edge = min(v_shape.w, 0.499);
  float body = smoothstep(edge, 1.0 - edge, d);
  float start = min(v_shape.z, 0.499);
  float outline = smoothstep(start, 0.5, d);
  vec2 offset = (vec2(1.0) - 2.0 * v_shape.xy) / 64.0;
  float shadow = smoothstep(start, 0.5, texture(icons, v_uv - offset).r);
  // The fill runs from colour 2 at the edge to colour 1 deep inside, which
  // gives the emblem a bevelled look at any size.
  vec4 fill = premul(mix(v_c2, v_c1, smoothstep(0.5, 0.8, d))) * body;
  vec4 ring = premul(v_c3) * outline;
  vec4 shape = fill + ring * (1.0 - fill.a);
  vec4 under = premul(v_c4) * shadow;
  ps_out0 = (shape + under * (1.0 - shape.a)) * vec4(v_c5.rgb, 1.0) * v_c5.a;
}
#endif
