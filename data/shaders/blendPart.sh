// Blended particles (smoke, dust, flames, drops): the atlas colour times the
// particle's colour, hiding the scene by its alpha.
#include "shaders/fx_common.sh"
#include "shaders/fx_particle.sh"
#ifdef VSH
void vsh() { particle_vsh(); }
#endif

#ifdef PSH
layout(binding = 0) uniform sampler2D atlas;
void psh() {
  vec4 c = texture(atlas, v_uv) * v_color;
  write_effect(vec4(c.rgb * c.a, c.a));
}
#endif
