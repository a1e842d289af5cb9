// Glowing particles (sparks, glow discs, runes): light added to the scene.
// The glow atlas holds light already faded towards its edges; the
// particle's colour tints it and its alpha dims it.
#include "shaders/fx_common.sh"
#include "shaders/fx_particle.sh"
#ifdef VSH
void vsh() { particle_vsh(); }
#endif

#ifdef PSH
layout(binding = 0) uniform sampler2D atlas;
void psh() {
  vec3 c = texture(atlas, v_uv).rgb * v_color.rgb * v_color.a;
  write_effect(vec4(c, 0.0));
}
#endif
