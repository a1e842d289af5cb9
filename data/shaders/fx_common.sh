// Shared parts of the effect shaders.
//
// Effects add up (additive blending) in the effects target: colour already
// multiplied by its coverage, and in alpha the coverage that hides the scene
// behind (smoke hides, glow does not). With SINGLE_RT the target is one
// floating-point texture; otherwise two 8-bit targets take the same sum,
// the second scaled by 1/8 so that bright overlaps are kept past 1.
//
// Vertex registers: 0-3 view x projection (row vectors), 4-7 the camera
// matrix (rows right, up, forward, position).

#ifdef VSH
vec4 fx_to_clip(vec3 p) { return p.x * vs_c[0] + p.y * vs_c[1] + p.z * vs_c[2] + vs_c[3]; }
out vec4 v_color;
out vec2 v_uv;
#endif

#ifdef PSH
in vec4 v_color;
in vec2 v_uv;
#ifndef SINGLE_RT
layout(location = 1) out vec4 ps_out1;
#endif

void write_effect(vec4 c) {
  ps_out0 = c;
#ifndef SINGLE_RT
  ps_out1 = c * 0.125;
#endif
}
#endif
