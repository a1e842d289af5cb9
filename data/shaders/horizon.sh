// The far horizon ring beyond the land disc (high quality), lit, shadowed
// and fogged in one pass the way the deferred passes treat the land, so
// that the land continues past the disc without a seam: the land's colours
// and detail (samplers 2-4), normals (1), the aperture (6) and the hills'
// sun shadows (7) of the whole world; water clear in the shallows and deep
// blue further out, lava glowing through its crust (8). The heights (5)
// give the water's depth and the height the sun shadow compares against
// (the mesh itself is lowered with distance). Sampler 0 is noise to break
// the fog's banding.
#define HORIZON 1
#include "shaders/land_common.sh"

#ifdef VSH
void vsh() { land_vertex(); }
#endif

#ifdef PSH
// Depth and stencil decide before shading (the device's alpha test is unused here).
layout(early_fragment_tests) in;
layout(binding = 0) uniform sampler2D noise_tex;
layout(binding = 5) uniform sampler2D height_tex;
layout(binding = 6) uniform sampler2D aper_tex;
layout(binding = 7) uniform sampler2D sun_map;
layout(binding = 8) uniform sampler2D lava_tex;

void psh() {
  vec2 hg = texture(height_tex, v_map_uv).rg;  // surface, land
  vec3 l = ps_c[13].xyz;
  float aper = texture(aper_tex, v_map_uv).r;
  vec2 s = texture(sun_map, v_map_uv).rg;
  float lit = clamp((hg.r - s.r) / max(s.g - s.r, 0.01), 0.0, 1.0);
  vec3 n = land_normal();
  vec3 albedo = land_albedo(n);
  vec3 c = albedo * surface_light(n, l, lit, aper);
  float depth = max(hg.r - hg.g, 0.0);
  float fluid = smoothstep(0.005, 0.02, depth);
  // Every pixel computes both fluids and keeps the one it has (with no
  // fluid, mixing by 0 keeps the land): the software rasteriser pays for
  // every side of a branch anyway, and more for the branch itself.
  // Lava: crust broken by glowing cracks, as the lava of the disc.
  vec4 t = texture(lava_tex, v_world.xz * 0.09);
  float heat = clamp(t.r + smoothstep(0.2, 2.0, depth) * 0.25 - 0.25, 0.0, 1.0);
  float crack = smoothstep(0.35, 0.75, heat);
  vec3 crust = vec3(0.07, 0.05, 0.045) * (0.7 + 0.6 * texture(detail_tex, v_world.xz * 0.3).r);
  vec3 hot = mix(vec3(0.85, 0.18, 0.02), vec3(1.0, 0.75, 0.25), t.g * crack);
  vec3 lava = mix(crust * surface_light(vec3(0.0, 1.0, 0.0), l, lit, aper), hot * 1.5, crack);
  // Water: the ground seen through it, absorbed with depth, with a light
  // ripple; shore foam as the disc's water has on average.
  float rx = texture(detail_tex, v_world.xz * 0.35 + vec2(0.02, 0.0)).r - texture(detail_tex, v_world.xz * 0.35).r;
  float rz = texture(detail_tex, v_world.xz * 0.35 + vec2(0.0, 0.02)).r - texture(detail_tex, v_world.xz * 0.35).r;
  vec3 wn = normalize(vec3(-rx * 0.12, 1.0, -rz * 0.12));
  vec3 trans = exp(-depth * vec3(0.9, 0.32, 0.2));
  vec3 deep = vec3(0.03, 0.13, 0.24);
  vec3 w = albedo * trans + deep * (1.0 - trans);
  float foam = (1.0 - smoothstep(0.0, 0.18, depth)) * 0.25;
  w = mix(w, vec3(0.86, 0.9, 0.92), foam);
  vec3 water = w * surface_light(wn, l, lit, aper);
  float specular = (1.0 - foam) * smoothstep(0.0, 0.08, depth);
  water = water_reflection(water, normalize(v_view), wn, l, lit, specular);
  c = mix(c, v_lava > 0.5 ? lava : water, fluid);
  float dither = (texture(noise_tex, gl_FragCoord.xy / 64.0).r - 0.5) / 255.0;
  ps_out0 = vec4(mix(c, v_fog.rgb, v_fog.a) + dither, 1.0);
}
#endif
