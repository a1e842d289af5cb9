// Blends two textures of the target's size over a rectangle of the map:
// ps_c[0] is the weight of the second. Each pixel reads exactly its own
// texel of both, so a blend over part of the map needs nothing around it.
#include "shaders/mappass.sh"
#ifdef PSH
layout(binding = 0) uniform sampler2D tex_a;
layout(binding = 1) uniform sampler2D tex_b;
void psh() {
  ivec2 px = ivec2(gl_FragCoord.xy);
  ps_out0 = mix(texelFetch(tex_a, px, 0), texelFetch(tex_b, px, 0), ps_c[0].x);
}
#endif
