// World map water and lava: one vertex per cell corner with the cell's fluid
// amount (water > 0, lava < 0) and turbulence; vs_c[18] maps world x, z to
// the map's clip space.
#ifdef VSH
layout(location = 0) in vec4 in_pos;
layout(location = 4) in vec4 in_fluid;
out vec2 v_fluid;
void vsh() {
  gl_Position = vec4(in_pos.xy * vs_c[18].xy + vs_c[18].zw, 0.5, 1.0);
  v_fluid = in_fluid.xy;
}
#endif

#ifdef PSH
in vec2 v_fluid;
void psh() {
  float a = v_fluid.x;
  float foam = clamp(v_fluid.y, 0.0, 1.0);
  if (a >= 0.0) {
    // Deeper water is darker. Shallow water is a clear turquoise and nearly
    // opaque: thin water over pale sand otherwise reads as haze, not water.
    float depth = clamp(a * 0.25, 0.0, 1.0);
    vec3 c = mix(vec3(0.2, 0.6, 0.7), vec3(0.05, 0.2, 0.45), depth);
    c = mix(c, vec3(0.8, 0.9, 0.95), foam * 0.2);
    ps_out0 = vec4(c, clamp(a * 8.0, 0.0, 1.0) * (0.8 + 0.2 * depth));
  } else {
    float depth = clamp(-a * 0.5, 0.0, 1.0);
    vec3 c = mix(vec3(1.0, 0.55, 0.1), vec3(0.8, 0.15, 0.02), depth);
    ps_out0 = vec4(c, clamp(-a * 8.0, 0.0, 1.0));
  }
}
#endif
