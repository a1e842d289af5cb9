// Land lit and fogged in one pass (low quality).
#include "shaders/land_common.sh"

#ifdef VSH
out float v_fog_on;
void vsh() {
  land_vertex();
  v_fog_on = vs_c[8].x;
}
#endif

#ifdef PSH
in float v_fog_on;
void psh() {
  vec3 n = land_normal();
  vec3 l = ps_c[13].xyz;
  // Without an aperture map the ambient light follows the slope.
  float aper = 0.55 + 0.45 * n.y;
  vec3 c = land_albedo(n) * surface_light(n, l, 1.0, aper);
  float d = length(v_view);
  float f = fog_amount(d, v_world.y, v_world - v_view, 96.0, 126.0) * v_fog_on;
  ps_out0 = vec4(mix(c, fog_color(v_view / max(d, 1e-4)), f), 1.0);
}
#endif
