// Shared pieces of the scene shaders.
//
// Vertex registers: 0-3 view x projection (row vectors), 4-7 the camera
// matrix (rows right, up, forward, position), 8.x fog on, 16 the map's
// texture mapping (1/256, 1/256, 1/512, 1/2048), 30 sun (xyz, size
// cosine), 31-42 sky rows, 43 light direction.
// Pixel registers of the lit passes: 0 sun (xyz, size cosine), 1-12 sky
// rows, 13 light direction.

#ifdef VSH
vec4 to_clip(vec3 p) { return p.x * vs_c[0] + p.y * vs_c[1] + p.z * vs_c[2] + vs_c[3]; }
vec3 camera_pos() { return vs_c[7].xyz; }
float view_depth(vec3 p) { return dot(p - vs_c[7].xyz, vs_c[6].xyz); }
#endif

// Sky rows as each stage sees them: pixel registers 1-12, vertex 31-42.
#ifdef PSH
#define SKY_ROW(i) ps_c[1 + (i)]
vec3 sun_dir() { return ps_c[0].xyz; }
float sun_size_cos() { return ps_c[0].w; }
#else
#define SKY_ROW(i) vs_c[31 + (i)]
vec3 sun_dir() { return vs_c[30].xyz; }
float sun_size_cos() { return vs_c[30].w; }
#endif

// The sky's gradient from the horizon (y = 0) to the zenith (y = 1), y the
// view direction's height: soft, with no crease where the haze ends.
vec3 sky_gradient(float y) {
  return mix(SKY_ROW(5).rgb, SKY_ROW(4).rgb, 1.0 - exp(-clamp(y, 0.0, 1.0) * 4.5));
}

// The glow around the sun, cos_sun the cosine of the angle to it.
vec3 sun_glow(float cos_sun) {
  float glow = pow(max(cos_sun, 0.0), max(SKY_ROW(7).z, 1.0));
  // The tight glow is the wide one to the 8th power: three squarings
  // instead of a second pow.
  float glow2 = glow * glow, glow4 = glow2 * glow2;
  return SKY_ROW(8).rgb * (glow * 0.6 + glow4 * glow4 * 0.4);
}

// The sky's colour in the view direction v (unit).
vec3 sky_color(vec3 v) { return sky_gradient(v.y) + sun_glow(dot(v, sun_dir())); }

// Colour of the fog seen along v: the sky at the horizon in that direction.
vec3 fog_color(vec3 v) {
  vec3 h = normalize(vec3(v.x, clamp(v.y, -0.05, 0.08), v.z));
  return mix(sky_color(h), SKY_ROW(3).rgb, 0.25);
}

// How much fog covers a point seen along v (camera to point) at height y:
// the haze thickens with distance, and reaches 1 between far0 and far1 of
// horizontal distance, where the drawn land ends.
float fog_amount(vec3 v, float y, vec3 cam, float far0, float far1) {
  float density = SKY_ROW(7).x * 0.001;
  float falloff = SKY_ROW(7).y * 0.01;
  float hmid = max(0.5 * (y + cam.y), 0.0);
  float f = 1.0 - exp(-density * length(v) * exp(-falloff * hmid));
  return max(f, smoothstep(far0, far1, length(v.xz)));
}

// The sun's highlight on water, cos^180 of the angle between the reflected
// view and the light (cos the argument): as exp(180 ln cos) with the
// logarithm's series to its second term, ln cos = e - e^2 / 2 for
// e = cos - 1. The two differ by less than 2e-5, and the exponential
// alone costs the software rasteriser far less than a power.
float sun_highlight(float cos_angle) {
  float e = max(cos_angle, 0.0) - 1.0;
  return exp2(e * (1.0 - 0.5 * e) * (180.0 * 1.442695));
}

// Water's colour c with the sky reflected (Schlick's Fresnel term, its
// fifth power by multiplication) and the sun's highlight, for a view ray v
// from the camera, surface normal n, light l, the sun's share lit and the
// surface's specular share (0: no reflection at all).
vec3 water_reflection(vec3 c, vec3 v, vec3 n, vec3 l, float lit, float specular) {
  vec3 r = reflect(v, n);
  float k = 1.0 - max(-dot(v, n), 0.0);
  float k2 = k * k;
  float fres = 0.03 + 0.97 * (k2 * k2 * k);
  c = mix(c, sky_color(r) * mix(0.55, 1.0, lit), fres * specular * 0.85);
  return c + SKY_ROW(0).rgb * sun_highlight(dot(r, l)) * lit * specular * 1.5;
}

// Light on a surface of normal n with the sun's share lit (0..1) and the aperture.
vec3 surface_light(vec3 n, vec3 l, float lit, float aper) {
  float diff = max(dot(n, l), 0.0) * lit;
  vec3 amb = mix(SKY_ROW(2).rgb, SKY_ROW(1).rgb, n.y * 0.5 + 0.5) * aper;
  return SKY_ROW(0).rgb * diff + amb;
}

#ifdef PSH
// Depth in 0..1 (of 512 units) in two 8-bit channels.
vec2 encode_depth(float d) {
  d = clamp(d, 0.0, 0.99998);
  float hi = floor(d * 255.0) / 255.0;
  return vec2(hi, fract(d * 255.0));
}
float decode_depth(vec2 e) { return e.x + e.y / 255.0; }
#endif
