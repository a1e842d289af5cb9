// The aperture: how much of the sky a point of the land sees, from the
// highest horizon in several directions (QUALITY 0: 4 directions, 1: 8,
// 2: 12). Heights include the fluids (red channel).
#include "shaders/mappass.sh"
#ifdef PSH
layout(binding = 0) uniform sampler2D hmap;
#if QUALITY == 0
#define DIRS 4
#elif QUALITY == 1
#define DIRS 8
#else
#define DIRS 12
#endif
void psh() {
  vec2 t = ps_c[0].xy;
  float h0 = texture(hmap, v_uv).r;
  float open = 0.0;
  for (int i = 0; i < DIRS; i++) {
    float a = (float(i) + 0.5) * 6.2831853 / float(DIRS);
    vec2 d = vec2(cos(a), sin(a));
    float slope = 0.0;
    float dist = 1.0;
    for (int k = 0; k < 6; k++) {
      float hk = texture(hmap, v_uv + d * t * dist).r;
      slope = max(slope, (hk - h0) / dist);
      dist *= 2.0;
    }
    open += 1.0 - slope / sqrt(1.0 + slope * slope);
  }
  float ap = open / float(DIRS);
  ps_out0 = vec4(ap, ap, ap, 1.0);
}
#endif
