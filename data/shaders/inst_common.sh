// Shared part of the instanced mesh shaders. The kind's file computes the
// world position, normal and colour of a vertex (inst_vertex) and this file
// does the rest for the three ways a mesh is drawn:
//   forward (low quality): lit and fogged in one pass;
//   DEFERRED ("dr_" files): colour (target 0), normal (1) and depth (2) of
//     the geometry targets, lit later by the lighting pass;
//   SHADOW: the light-space depth for the shadow maps (blended by maximum);
//     vs_c[9] is the light camera's depth row.
// Mesh vertices: location 0 position, 1 normal, 2 colour; the kinds that need
// more read texture coordinates 0 and 1 (locations 4 and 5).
// A kind whose faces are flat (one normal over each face) defines
// LIGHT_PER_VERTEX, and so does the renderer of a mesh only ever seen a few
// pixels across: the forward pass then lights and fogs its vertices and
// the pixels take the colour between them, the same colour on a flat face
// for far less work per pixel.
#include "shaders/scene_common.sh"

#if defined(LIGHT_PER_VERTEX) && !defined(DEFERRED) && !defined(SHADOW)
#define LIT_VERTICES 1
#endif

#ifdef VSH
layout(location = 0) in vec4 in_pos;
layout(location = 1) in vec4 in_normal;
layout(location = 2) in vec4 in_color;
out float v_depth;   // along the view (deferred) or towards the light (shadow)
#ifndef SHADOW
out vec4 v_color;    // lit and fogged when the vertices are lit
#ifndef LIT_VERTICES
out vec3 v_normal;
out vec4 v_fog;      // forward: fog colour and amount
#endif
#endif

// The kind's part: world position, world normal (need not be unit) and colour.
void inst_vertex(out vec3 p, out vec3 n, out vec4 c);

void vsh() {
  vec3 p, n;
  vec4 c;
  inst_vertex(p, n, c);
  gl_Position = to_clip(p);
#ifdef SHADOW
  // Depth only: the normal and colour go unused, so the compiler drops
  // their work and the rasteriser interpolates one value instead of twelve.
  v_depth = dot(p, vs_c[9].xyz) + vs_c[9].w;
#else
  v_depth = view_depth(p);
#ifdef DEFERRED
  v_normal = n;
  v_color = c;
  v_fog = vec4(0.0);  // the deferred path fogs in its composition
#else
  vec3 v = p - camera_pos();
  float d = length(v);
  vec4 fog = vec4(fog_color(v / max(d, 1e-4)), fog_amount(v, p.y, camera_pos(), 96.0, 126.0) * vs_c[8].x);
#ifdef LIT_VERTICES
  vec3 nn = normalize(n);
  vec3 lit = c.rgb * surface_light(nn, vs_c[43].xyz, 1.0, 0.6 + 0.4 * nn.y);
  v_color = vec4(mix(lit, fog.rgb, fog.a), c.a);
#else
  v_normal = n;
  v_color = c;
  v_fog = fog;
#endif
#endif
#endif
}
#endif

#ifdef PSH
layout(early_fragment_tests) in;
in float v_depth;
#ifndef SHADOW
in vec4 v_color;
#ifndef LIT_VERTICES
in vec3 v_normal;
in vec4 v_fog;
#endif
#endif
#if defined(DEFERRED) && !defined(SHADOW)
layout(location = 1) out vec4 ps_out1;
layout(location = 2) out vec4 ps_out2;
#endif
void psh() {
#ifdef SHADOW
  ps_out0 = vec4(v_depth, v_depth, v_depth, 1.0);
#elif defined(LIT_VERTICES)
  ps_out0 = vec4(v_color.rgb, 1.0);
#else
  vec3 n = normalize(v_normal);
#ifndef KEEP_NORMAL_SIDE
  // Faces seen from behind (open shapes, leaves) are lit from their front side.
  if (!gl_FrontFacing) n = -n;
#endif
#ifdef DEFERRED
  ps_out0 = vec4(v_color.rgb, 0.0);
  ps_out1 = vec4(n * 0.5 + 0.5, 0.0);
  ps_out2 = vec4(encode_depth(v_depth / 512.0), 0.0, 1.0);
#else
  vec3 l = ps_c[13].xyz;
  float aper = 0.6 + 0.4 * n.y;
  vec3 c = v_color.rgb * surface_light(n, l, 1.0, aper);
  ps_out0 = vec4(mix(c, v_fog.rgb, v_fog.a), 1.0);
#endif
#endif
}
#endif
