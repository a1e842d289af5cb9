// Blends two textures of the target's size over a rectangle of the map:
// ps_c[0] is the weight of the second.
#include "shaders/mappass.sh"
#ifdef PSH
layout(binding = 0) uniform sampler2D tex_a;
layout(binding = 1) uniform sampler2D tex_b;
void psh() { ps_out0 = mix(texture(tex_a, v_uv), texture(tex_b, v_uv), ps_c[0].x); }
#endif
