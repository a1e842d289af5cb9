// The land's sun shadows: for each cell, the height a point there must
// reach to see the top of the sun's disc (red) and all of it (green), by
// marching towards the sun. ps_c[0] = (direction to the sun per cell in
// texture units, tangent of the disc's top slope, of its bottom slope).
#include "shaders/mappass.sh"
#ifdef PSH
layout(binding = 0) uniform sampler2D hmap;
void psh() {
  vec2 step = ps_c[0].xy;
  float hi = ps_c[0].z, lo = ps_c[0].w;
  float need_top = -65000.0, need_all = -65000.0;
  float dist = 1.0;
  for (int k = 0; k < 24; k++) {
    float hk = texture(hmap, v_uv + step * dist).r;
    need_top = max(need_top, hk - hi * dist);
    need_all = max(need_all, hk - lo * dist);
    dist += max(1.0, dist * 0.22);
  }
  ps_out0 = vec4(need_top, max(need_all, need_top + 0.01), 0.0, 1.0);
}
#endif
