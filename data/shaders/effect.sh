// Trails and lightning: world-space ribbons of coloured, textured vertices
// adding their light (the textures hold light already faded to their edges).
#include "shaders/fx_common.sh"
#ifdef VSH
layout(location = 0) in vec3 in_pos;
layout(location = 2) in vec4 in_color;
layout(location = 4) in vec2 in_uv;
void vsh() {
  gl_Position = fx_to_clip(in_pos);
  v_uv = in_uv;
  v_color = in_color;
}
#endif

#ifdef PSH
layout(binding = 0) uniform sampler2D ribbon;
void psh() {
  vec3 c = texture(ribbon, v_uv).rgb * v_color.rgb * v_color.a;
  write_effect(vec4(c, 0.0));
}
#endif
