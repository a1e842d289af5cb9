// Builds the game's meshes procedurally and writes them as ".r3d" files:
// trees (broadleaf, conifer, palm, dead), stones, menhirs and the stone cup,
// the humanoid, the creatures' parts and body segments, and the house tiles.
// Every mesh has position, normal and vertex colour (28 bytes a vertex);
// morph meshes add two offsets, building tiles a height base. Normals are
// the area-weighted average of the faces around each vertex, so displaced
// shapes shade smoothly, except for building tiles, which give their own.
// The trees leave out the faces hidden inside other parts of themselves
// (taken into the normals first, so the rest shade as if they were there).
//
// Usage: make_meshes <output folder> [preview PNG]
// The preview is a contact sheet of every mesh seen from the side and a little
// above, lit by its normals and vertex colours, drawn in software.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include "tools/r3d_writer.h"
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace {

constexpr float PI = 3.14159265f;

struct V3 {
  float x, y, z;
};
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(V3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 normalize(V3 a) {
  float l = sqrtf(a.x * a.x + a.y * a.y + a.z * a.z);
  return l > 0 ? a * (1.0f / l) : V3{0, 1, 0};
}

// A small deterministic generator, so every build writes the same files.
struct Rng {
  uint32_t s;
  float next() {
    s = s * 1664525u + 1013904223u;
    return (float)(s >> 8) * (1.0f / 16777216.0f);
  }
  float range(float a, float b) { return a + (b - a) * next(); }
};

// What the vertices carry besides position, normal and colour, by the
// renderer kind the mesh is made for.
enum class Kind { Simple, Morph, Spline, Building };

struct Builder {
  Kind kind = Kind::Simple;
  const char* shader = nullptr;  // instead of the kind's shader file
  std::vector<V3> pos;
  std::vector<uint32_t> color;  // A8R8G8B8
  std::vector<uint16_t> idx;
  // Morph: each vertex's offsets towards the two targets.
  std::vector<V3> morph0, morph1;
  // Building: explicit normals, the height base (sample x, z, blend k) and
  // the position the preview shows (with the tile's usual corner heights).
  std::vector<V3> normal;
  std::vector<V3> base;
  std::vector<V3> shown;
  // Vertices of a part that get their own smooth normals (parts do not share vertices).
  int vertex(V3 p, uint32_t c) {
    pos.push_back(p);
    color.push_back(c);
    return (int)pos.size() - 1;
  }
  void tri(int a, int b, int c) {
    idx.push_back((uint16_t)a);
    idx.push_back((uint16_t)b);
    idx.push_back((uint16_t)c);
  }
};

uint32_t argb(float r, float g, float b) {
  auto ch = [](float v) { return (uint32_t)(fminf(fmaxf(v, 0.0f), 1.0f) * 255.0f + 0.5f); };
  return 0xFF000000u | (ch(r) << 16) | (ch(g) << 8) | ch(b);
}

// A surface of revolution around an axis from base along dir: rings of
// `sides` vertices at the profile's (height, radius) pairs, closed with caps
// at both ends when the radius there is above 0 and caps is set. radius_jitter
// roughens it. inward turns the faces towards the axis (the inside of a bowl).
void lathe(Builder& b, V3 base, V3 dir, const std::vector<std::pair<float, float>>& profile, int sides,
           const std::vector<uint32_t>& ring_colors, Rng* rng = nullptr, float radius_jitter = 0, bool caps = true,
           bool inward = false) {
  size_t first_index = b.idx.size();
  dir = normalize(dir);
  V3 side1 = normalize(cross(dir, fabsf(dir.y) > 0.9f ? V3{1, 0, 0} : V3{0, 1, 0}));
  V3 side2 = cross(dir, side1);
  int first = (int)b.pos.size();
  for (size_t r = 0; r < profile.size(); r++) {
    for (int s = 0; s < sides; s++) {
      float a = 2 * PI * (float)s / (float)sides;
      float rad = profile[r].second * (rng ? 1 + rng->range(-radius_jitter, radius_jitter) : 1);
      V3 p = base + dir * profile[r].first + side1 * (cosf(a) * rad) + side2 * (sinf(a) * rad);
      b.vertex(p, ring_colors[r < ring_colors.size() ? r : ring_colors.size() - 1]);
    }
  }
  for (size_t r = 0; r + 1 < profile.size(); r++)
    for (int s = 0; s < sides; s++) {
      int a0 = first + (int)r * sides + s, a1 = first + (int)r * sides + (s + 1) % sides;
      int b0 = a0 + sides, b1 = a1 + sides;
      b.tri(a0, a1, b0);  // wound so the face normal points away from the axis
      b.tri(a1, b1, b0);
    }
  // Caps: a centre vertex fanned to the end rings.
  for (int end = 0; end < 2 && caps; end++) {
    size_t r = end ? profile.size() - 1 : 0;
    if (profile[r].second <= 0) continue;
    int ring = first + (int)r * sides;
    int c = b.vertex(base + dir * profile[r].first, b.color[ring]);
    for (int s = 0; s < sides; s++) {
      int a0 = ring + s, a1 = ring + (s + 1) % sides;
      if (end)
        b.tri(c, a0, a1);
      else
        b.tri(c, a1, a0);
    }
  }
  if (inward)
    for (size_t i = first_index; i < b.idx.size(); i += 3) std::swap(b.idx[i + 1], b.idx[i + 2]);
}

// A lumpy ellipsoid: latitude and longitude rings pushed in and out by a few
// random bumps, shaded from a darker bottom to a lighter top.
void blob(Builder& b, V3 centre, V3 radii, int rings, int sides, Rng& rng, float bumpiness, uint32_t dark, uint32_t light) {
  struct Bump {
    V3 dir;
    float amount;
  };
  std::vector<Bump> bumps;
  for (int i = 0; i < 7; i++)
    bumps.push_back({normalize({rng.range(-1, 1), rng.range(-1, 1), rng.range(-1, 1)}), rng.range(-bumpiness, bumpiness)});
  auto mix = [](uint32_t a, uint32_t c, float t) {
    uint32_t out = 0xFF000000u;
    for (int sh = 0; sh < 24; sh += 8) {
      float v = (float)((a >> sh) & 255) * (1 - t) + (float)((c >> sh) & 255) * t;
      out |= (uint32_t)(v + 0.5f) << sh;
    }
    return out;
  };
  int first = (int)b.pos.size();
  int top = b.vertex(centre + V3{0, radii.y, 0}, light);
  for (int r = 1; r < rings; r++) {
    float lat = PI * (float)r / (float)rings;
    for (int s = 0; s < sides; s++) {
      float lon = 2 * PI * (float)s / (float)sides;
      V3 d = {sinf(lat) * cosf(lon), cosf(lat), sinf(lat) * sinf(lon)};
      float k = 1;
      for (const Bump& bp : bumps) {
        float along = dot(d, bp.dir);
        if (along > 0) k += bp.amount * along * along * along;
      }
      V3 p = centre + V3{d.x * radii.x * k, d.y * radii.y * k, d.z * radii.z * k};
      b.vertex(p, mix(dark, light, 0.5f + 0.5f * d.y));
    }
  }
  int bottom = b.vertex(centre - V3{0, radii.y, 0}, dark);
  auto ring_v = [&](int r, int s) { return first + 1 + (r - 1) * sides + (s % sides); };
  for (int s = 0; s < sides; s++) b.tri(top, ring_v(1, s + 1), ring_v(1, s));
  for (int r = 1; r + 1 < rings; r++)
    for (int s = 0; s < sides; s++) {
      b.tri(ring_v(r, s), ring_v(r, s + 1), ring_v(r + 1, s));
      b.tri(ring_v(r, s + 1), ring_v(r + 1, s + 1), ring_v(r + 1, s));
    }
  for (int s = 0; s < sides; s++) b.tri(bottom, ring_v(rings - 1, s), ring_v(rings - 1, s + 1));
}

// A flat frond: a leaf strip from root along dir, drooping, both faces.
void frond(Builder& b, V3 root, V3 dir, float length, float width, uint32_t c) {
  dir = normalize(dir);
  V3 side = normalize(cross(dir, V3{0, 1, 0})) * width;
  const int segs = 5;
  for (int face = 0; face < 2; face++) {
    int first = (int)b.pos.size();
    for (int i = 0; i <= segs; i++) {
      float t = (float)i / segs;
      float w = sinf(PI * (0.15f + 0.85f * t)) * (1 - 0.6f * t);
      V3 p = root + dir * (length * t) + V3{0, -0.6f * length * t * t, 0};
      b.vertex(p + side * w, c);
      b.vertex(p - side * w, c);
    }
    for (int i = 0; i < segs; i++) {
      int a = first + 2 * i;
      if (face == 0) {
        b.tri(a, a + 2, a + 1);
        b.tri(a + 1, a + 2, a + 3);
      } else {
        b.tri(a, a + 1, a + 2);
        b.tri(a + 1, a + 3, a + 2);
      }
    }
  }
}

// Each vertex's normal: the sum of its triangles' normals, weighted by their areas.
std::vector<V3> area_weighted_normals(const Builder& b) {
  std::vector<V3> nrm(b.pos.size(), V3{0, 0, 0});
  for (size_t i = 0; i < b.idx.size(); i += 3) {
    V3 a = b.pos[b.idx[i]], c1 = b.pos[b.idx[i + 1]], c2 = b.pos[b.idx[i + 2]];
    V3 n = cross(c1 - a, c2 - a);
    for (int k = 0; k < 3; k++) nrm[b.idx[i + k]] = nrm[b.idx[i + k]] + n;
  }
  return nrm;
}

// A range of a mesh's triangles [first, end) that together close a volume.
struct ClosedPart {
  size_t first, end;
};

// Whether the ray from p along dir crosses triangle (a, b, c).
bool ray_crosses(V3 p, V3 dir, V3 a, V3 b, V3 c) {
  V3 e1 = b - a, e2 = c - a, h = cross(dir, e2);
  float det = dot(e1, h);
  if (fabsf(det) < 1e-12f) return false;
  V3 s = p - a;
  float u = dot(s, h) / det;
  if (u < 0 || u > 1) return false;
  V3 q = cross(s, e1);
  float v = dot(dir, q) / det;
  if (v < 0 || u + v > 1) return false;
  return dot(e2, q) / det > 0;
}

// Whether p lies inside the closed part: an odd number of crossings along
// each of three skewed directions (a point on a surface or next to an edge
// may count wrong along one of them, seldom along all three).
bool inside_part(const Builder& b, const ClosedPart& part, V3 p) {
  const V3 dirs[3] = {{0.5377f, 0.8241f, 0.1782f}, {-0.7071f, 0.1931f, 0.6802f}, {0.2113f, -0.9511f, -0.2254f}};
  for (V3 dir : dirs) {
    int crossings = 0;
    for (size_t t = part.first; t < part.end; t++)
      crossings += ray_crosses(p, dir, b.pos[b.idx[3 * t]], b.pos[b.idx[3 * t + 1]], b.pos[b.idx[3 * t + 2]]);
    if (crossings % 2 == 0) return false;
  }
  return true;
}

// Removes the triangles that lie wholly inside one of the closed parts
// (other than their own): no view and no light can reach them, yet each
// costs the rasteriser its setup and every 4x4 block it touches, and those
// drawn before the part that hides them are shaded for nothing. A triangle
// counts as inside when points spread over it, each also moved a little
// along every axis, are all inside. The vertex normals are fixed first,
// from every triangle, so the faces that stay are lit as before; vertices
// no triangle uses any more are dropped.
void remove_hidden_triangles(Builder& b, const std::vector<ClosedPart>& closed) {
  b.normal = area_weighted_normals(b);
  const int steps = 6;
  const float margin = 0.02f;
  const V3 nudges[7] = {{0, 0, 0}, {margin, 0, 0}, {-margin, 0, 0}, {0, margin, 0}, {0, -margin, 0}, {0, 0, margin}, {0, 0, -margin}};
  auto hidden_in = [&](size_t t, const ClosedPart& part) {
    if (t >= part.first && t < part.end) return false;
    V3 a = b.pos[b.idx[3 * t]], c1 = b.pos[b.idx[3 * t + 1]], c2 = b.pos[b.idx[3 * t + 2]];
    for (int i = 0; i <= steps; i++)
      for (int j = 0; i + j <= steps; j++) {
        V3 p = a + (c1 - a) * ((float)i / steps) + (c2 - a) * ((float)j / steps);
        for (V3 d : nudges)
          if (!inside_part(b, part, p + d)) return false;
      }
    return true;
  };
  std::vector<uint16_t> kept;
  for (size_t t = 0; t < b.idx.size() / 3; t++) {
    bool hidden = false;
    for (const ClosedPart& part : closed) hidden = hidden || hidden_in(t, part);
    if (!hidden) kept.insert(kept.end(), b.idx.begin() + 3 * t, b.idx.begin() + 3 * t + 3);
  }
  // Renumber the vertices still used, in their old order.
  std::vector<int> new_index(b.pos.size(), -1);
  for (uint16_t i : kept) new_index[i] = 0;
  Builder out;
  for (size_t i = 0; i < b.pos.size(); i++) {
    if (new_index[i] < 0) continue;
    new_index[i] = out.vertex(b.pos[i], b.color[i]);
    out.normal.push_back(b.normal[i]);
  }
  for (uint16_t& i : kept) i = (uint16_t)new_index[i];
  b.pos = out.pos, b.color = out.color, b.normal = out.normal, b.idx = kept;
}

// Adds a blob and notes its triangles as a closed part.
void closed_blob(Builder& b, std::vector<ClosedPart>& closed, V3 centre, V3 radii, int rings, int sides, Rng& rng,
                 float bumpiness, uint32_t dark, uint32_t light) {
  size_t first = b.idx.size() / 3;
  blob(b, centre, radii, rings, sides, rng, bumpiness, dark, light);
  closed.push_back({first, b.idx.size() / 3});
}

const uint32_t BARK = argb(0.36f, 0.26f, 0.17f);
const uint32_t BARK_DARK = argb(0.25f, 0.18f, 0.12f);

Builder broadleaf_tree() {
  Builder b;
  Rng rng{17};
  lathe(b, {0, -0.3f, 0}, {0, 1, 0}, {{0, 0.32f}, {0.6f, 0.24f}, {2.2f, 0.17f}, {3.0f, 0.12f}}, 8,
        {BARK_DARK, BARK, BARK, BARK});
  std::vector<ClosedPart> crown;
  closed_blob(b, crown, {0, 3.6f, 0}, {1.7f, 1.4f, 1.7f}, 7, 12, rng, 0.25f, argb(0.14f, 0.30f, 0.09f),
              argb(0.36f, 0.58f, 0.20f));
  closed_blob(b, crown, {0.8f, 4.3f, 0.3f}, {1.0f, 0.9f, 1.0f}, 6, 10, rng, 0.2f, argb(0.16f, 0.34f, 0.10f),
              argb(0.42f, 0.64f, 0.22f));
  closed_blob(b, crown, {-0.6f, 4.6f, -0.5f}, {0.9f, 0.8f, 0.9f}, 6, 10, rng, 0.2f, argb(0.16f, 0.34f, 0.10f),
              argb(0.45f, 0.66f, 0.24f));
  remove_hidden_triangles(b, crown);
  return b;
}

Builder conifer_tree() {
  Builder b;
  std::vector<ClosedPart> parts;
  lathe(b, {0, -0.3f, 0}, {0, 1, 0}, {{0, 0.22f}, {1.6f, 0.16f}, {5.5f, 0.05f}}, 7, {BARK_DARK, BARK, BARK});
  parts.push_back({0, b.idx.size() / 3});
  const uint32_t dark = argb(0.07f, 0.22f, 0.12f), light = argb(0.16f, 0.40f, 0.20f);
  float y = 1.2f, r = 1.7f;
  for (int tier = 0; tier < 4; tier++) {
    size_t first = b.idx.size() / 3;
    lathe(b, {0, y, 0}, {0, 1, 0}, {{0, 0.15f}, {0.05f, r}, {0.35f, r * 0.85f}, {1.9f - 0.2f * tier, 0}}, 11,
          {dark, dark, light, light});
    parts.push_back({first, b.idx.size() / 3});
    y += 1.15f;
    r *= 0.76f;
  }
  remove_hidden_triangles(b, parts);
  return b;
}

// The far meshes of the broadleaf tree: the near mesh's shapes with fewer
// trunk sides and crown rings, for trees far from the camera (where they
// cover few pixels and few shadow-map texels). The near mesh's seed keeps
// the crowns bulging the same way at every distance. "tree1lod" (five trunk
// sides, four rings) has about a third of the near mesh's triangles;
// "tree1lod2" (four sides, three rings), a few pixels tall, about 60% of that.
Builder broadleaf_tree_far(int trunk_sides, int crown_rings) {
  Builder b;
  Rng rng{17};
  lathe(b, {0, -0.3f, 0}, {0, 1, 0}, {{0, 0.32f}, {3.0f, 0.12f}}, trunk_sides, {BARK_DARK, BARK});
  std::vector<ClosedPart> crown;
  closed_blob(b, crown, {0, 3.6f, 0}, {1.7f, 1.4f, 1.7f}, crown_rings, crown_rings + 3, rng, 0.25f,
              argb(0.14f, 0.30f, 0.09f), argb(0.36f, 0.58f, 0.20f));
  closed_blob(b, crown, {0.8f, 4.3f, 0.3f}, {1.0f, 0.9f, 1.0f}, crown_rings, 6, rng, 0.2f, argb(0.16f, 0.34f, 0.10f),
              argb(0.42f, 0.64f, 0.22f));
  closed_blob(b, crown, {-0.6f, 4.6f, -0.5f}, {0.9f, 0.8f, 0.9f}, crown_rings, 6, rng, 0.2f,
              argb(0.16f, 0.34f, 0.10f), argb(0.45f, 0.66f, 0.24f));
  remove_hidden_triangles(b, crown);
  return b;
}

// The conifer's far mesh: fewer sides per tier, for the same distances.
Builder conifer_tree_far() {
  Builder b;
  std::vector<ClosedPart> parts;
  lathe(b, {0, -0.3f, 0}, {0, 1, 0}, {{0, 0.22f}, {5.5f, 0.05f}}, 4, {BARK_DARK, BARK});
  parts.push_back({0, b.idx.size() / 3});
  const uint32_t dark = argb(0.07f, 0.22f, 0.12f), light = argb(0.16f, 0.40f, 0.20f);
  float y = 1.2f, r = 1.7f;
  for (int tier = 0; tier < 4; tier++) {
    size_t first = b.idx.size() / 3;
    lathe(b, {0, y, 0}, {0, 1, 0}, {{0.05f, r}, {0.35f, r * 0.85f}, {1.9f - 0.2f * tier, 0}}, 6, {dark, light, light});
    parts.push_back({first, b.idx.size() / 3});
    y += 1.15f;
    r *= 0.76f;
  }
  remove_hidden_triangles(b, parts);
  return b;
}

Builder palm_tree() {
  Builder b;
  // A trunk bending to one side, built ring by ring along its curve.
  std::vector<std::pair<float, float>> prof;
  const int segs = 6;
  V3 prev = {0, -0.3f, 0};
  for (int i = 0; i < segs; i++) {
    float t = (float)i / segs, t2 = (float)(i + 1) / segs;
    V3 p = {0.9f * t * t, -0.3f + 5.0f * t, 0};
    V3 q = {0.9f * t2 * t2, -0.3f + 5.0f * t2, 0};
    lathe(b, p, q - p, {{0, 0.24f - 0.08f * t}, {sqrtf((q.x - p.x) * (q.x - p.x) + (q.y - p.y) * (q.y - p.y)), 0.24f - 0.08f * t2}},
          7, {i % 2 ? BARK : BARK_DARK, i % 2 ? BARK_DARK : BARK});
    prev = q;
  }
  Rng rng{5};
  for (int f = 0; f < 8; f++) {
    float a = 2 * PI * (float)f / 8 + rng.range(-0.2f, 0.2f);
    frond(b, prev, {cosf(a), 0.35f, sinf(a)}, 2.6f, 0.45f, argb(0.22f + rng.range(0, 0.08f), 0.50f, 0.16f));
  }
  return b;
}

Builder dead_tree() {
  Builder b;
  const uint32_t grey = argb(0.42f, 0.38f, 0.34f), dark = argb(0.28f, 0.25f, 0.22f);
  lathe(b, {0, -0.3f, 0}, {0.05f, 1, 0}, {{0, 0.30f}, {0.5f, 0.22f}, {3.8f, 0.08f}, {4.3f, 0}}, 7, {dark, grey, grey, grey});
  Rng rng{9};
  for (int i = 0; i < 6; i++) {
    float a = 2 * PI * (float)i / 6 + rng.range(-0.4f, 0.4f);
    float y = 1.4f + 0.4f * (float)i;
    float len = 1.8f - 0.2f * (float)i;
    V3 root = {0.05f * y, y, 0};
    lathe(b, root, {cosf(a), 0.7f + rng.range(0, 0.5f), sinf(a)}, {{0, 0.09f}, {len * 0.6f, 0.05f}, {len, 0}}, 5,
          {grey, grey, dark});
  }
  return b;
}

Builder stone(uint32_t seed) {
  Builder b;
  Rng rng{seed};
  blob(b, {0, 0.2f, 0}, {1.0f, 0.6f, 0.8f}, 8, 12, rng, 0.35f, argb(0.30f, 0.29f, 0.27f), argb(0.58f, 0.56f, 0.52f));
  return b;
}

Builder menhir(float height, float width, uint32_t seed) {
  Builder b;
  Rng rng{seed};
  const uint32_t low = argb(0.34f, 0.33f, 0.30f), high = argb(0.62f, 0.60f, 0.55f);
  lathe(b, {0, -0.5f, 0}, {0.03f, 1, 0},
        {{0, width}, {height * 0.3f, width * 0.95f}, {height * 0.7f, width * 0.8f}, {height * 0.95f, width * 0.45f}, {height, 0}}, 6,
        {low, low, high, high, high}, &rng, 0.12f);
  return b;
}

Builder stone_cup() {
  Builder b;
  const uint32_t outer = argb(0.45f, 0.43f, 0.40f), inner = argb(0.30f, 0.29f, 0.28f);
  // The foot and outer wall up to the rim, the rim's flat ring (open in the
  // middle), then the inside of the bowl down to its floor, facing the axis.
  lathe(b, {0, 0, 0}, {0, 1, 0}, {{0, 0.5f}, {0.3f, 0.45f}, {0.5f, 0.7f}, {0.9f, 1.0f}, {1.0f, 1.0f}, {1.0f, 0.85f}}, 14,
        {outer, outer, outer, outer, outer, outer}, nullptr, 0, false);
  lathe(b, {0, 1.0f, 0}, {0, -1, 0}, {{0, 0.85f}, {0.35f, 0.7f}, {0.6f, 0.3f}, {0.62f, 0}}, 14, {inner, inner, inner, inner},
        nullptr, 0, false, true);
  // The foot's underside.
  lathe(b, {0, 0, 0}, {0, 1, 0}, {{0, 0.5f}, {0.0f, 0}}, 14, {outer, outer}, nullptr, 0, false, true);
  return b;
}

// ---- creatures and the player

const uint32_t SKIN = argb(0.80f, 0.62f, 0.48f);

Builder humanoid() {
  Builder b;
  Rng rng{41};
  const uint32_t cloth = argb(0.22f, 0.30f, 0.55f), cloth_dark = argb(0.15f, 0.20f, 0.38f);
  const uint32_t boots = argb(0.25f, 0.17f, 0.10f), belt = argb(0.35f, 0.24f, 0.12f);
  // Legs, a robe-like torso, arms hanging a little apart, the head.
  for (float side : {-1.0f, 1.0f}) {
    lathe(b, {side * 0.12f, 0, 0}, {side * 0.02f, 1, 0}, {{0, 0.08f}, {0.15f, 0.075f}, {0.8f, 0.09f}}, 7,
          {boots, boots, cloth_dark});
    lathe(b, {side * 0.25f, 1.38f, 0}, {side * 0.35f, -1, 0.05f}, {{0, 0.07f}, {0.55f, 0.055f}, {0.68f, 0.05f}}, 6,
          {cloth, cloth, SKIN});
  }
  lathe(b, {0, 0.7f, 0}, {0, 1, 0}, {{0, 0.2f}, {0.2f, 0.19f}, {0.25f, 0.2f}, {0.55f, 0.22f}, {0.72f, 0.16f}, {0.8f, 0.06f}}, 10,
        {cloth_dark, belt, cloth, cloth, cloth, SKIN});
  blob(b, {0, 1.66f, 0.01f}, {0.12f, 0.14f, 0.13f}, 6, 10, rng, 0.05f, argb(0.65f, 0.48f, 0.36f), SKIN);
  // Hair.
  blob(b, {0, 1.72f, -0.03f}, {0.125f, 0.1f, 0.12f}, 5, 10, rng, 0.1f, argb(0.18f, 0.12f, 0.08f), argb(0.28f, 0.18f, 0.1f));
  return b;
}

// The gatherer: a round furry body on two stubby feet. Morph target 0
// squashes it (a hop's landing), target 1 bulges its front (breathing).
Builder gatherer_body() {
  Builder b;
  b.kind = Kind::Morph;
  Rng rng{57};
  blob(b, {0, 0.55f, 0}, {0.5f, 0.5f, 0.45f}, 9, 14, rng, 0.12f, argb(0.42f, 0.30f, 0.16f), argb(0.70f, 0.55f, 0.30f));
  for (float side : {-1.0f, 1.0f})
    blob(b, {side * 0.22f, 0.08f, 0.08f}, {0.12f, 0.08f, 0.18f}, 5, 8, rng, 0.05f, argb(0.25f, 0.17f, 0.09f),
         argb(0.35f, 0.24f, 0.13f));
  for (V3 p : b.pos) {
    float up = std::max(0.0f, p.y - 0.1f);
    b.morph0.push_back({p.x * 0.18f, -up * 0.22f, p.z * 0.18f});
    b.morph1.push_back({0, 0.04f * up, std::max(0.0f, p.z) * 0.25f});
  }
  return b;
}

// An eye: white ball looking along +z with a dark pupil.
Builder gatherer_eye() {
  Builder b;
  Rng rng{3};
  blob(b, {0, 0, 0}, {0.12f, 0.12f, 0.12f}, 7, 12, rng, 0.0f, argb(0.85f, 0.85f, 0.82f), argb(0.98f, 0.98f, 0.96f));
  blob(b, {0, 0, 0.095f}, {0.055f, 0.055f, 0.035f}, 5, 10, rng, 0.0f, argb(0.05f, 0.04f, 0.04f), argb(0.1f, 0.08f, 0.06f));
  return b;
}

// A body segment for the spline kind: a tube along z from 0 to 1 of radius 1,
// in rings; stripes of the two colours, and pairs of small legs, spikes on
// the back or a pair of wings.
Builder spline_segment(int rings, uint32_t c0, uint32_t c1, int legs, float leg_len, uint32_t leg_color, bool spikes,
                       bool wings = false) {
  Builder b;
  b.kind = Kind::Spline;
  std::vector<std::pair<float, float>> prof;
  std::vector<uint32_t> cols;
  for (int r = 0; r <= rings; r++) {
    float t = (float)r / rings;
    // A slight bulge in the middle of each stripe.
    prof.push_back({t, 1.0f + 0.06f * sinf(PI * t * (float)rings * 0.5f) * sinf(PI * t * (float)rings * 0.5f)});
    cols.push_back((r / 2) % 2 ? c1 : c0);
  }
  lathe(b, {0, 0, 0}, {0, 0, 1}, prof, 12, cols, nullptr, 0, false);
  for (int i = 0; i < legs; i++) {
    float z = (i + 0.5f) / legs;
    for (float side : {-1.0f, 1.0f})
      lathe(b, {side * 0.7f, -0.55f, z}, {side * 0.9f, -1.0f, 0}, {{0, 0.16f}, {leg_len, 0.09f}, {leg_len + 0.08f, 0}}, 5,
            {leg_color});
  }
  if (wings)
    // Membranes to both sides, both faces, from the shoulder at the front
    // end: a leading bone out to the tip, the trailing edge back to the rear.
    for (float side : {-1.0f, 1.0f}) {
      const uint32_t membrane = argb(0.55f, 0.20f, 0.14f), bone = argb(0.35f, 0.10f, 0.08f);
      V3 root_front = {side * 0.8f, 0.2f, 0.85f}, root_back = {side * 0.8f, 0.2f, 0.15f};
      V3 elbow = {side * 3.2f, 0.9f, 0.95f}, tip = {side * 6.0f, 0.3f, 0.55f}, notch = {side * 3.6f, 0.4f, 0.35f};
      V3 pts[5] = {root_front, elbow, tip, notch, root_back};
      for (int face = 0; face < 2; face++) {
        int first = (int)b.pos.size();
        for (int k = 0; k < 5; k++) b.vertex(pts[k], k == 1 || k == 2 ? bone : membrane);
        bool flip = (face == 1) != (side > 0);
        int tris[3][3] = {{0, 1, 3}, {1, 2, 3}, {0, 3, 4}};
        for (auto& t : tris) {
          if (flip)
            b.tri(first + t[0], first + t[2], first + t[1]);
          else
            b.tri(first + t[0], first + t[1], first + t[2]);
        }
      }
    }
  if (spikes)
    for (int i = 0; i < 3; i++) {
      float z = (i + 0.5f) / 3;
      lathe(b, {0, 0.85f, z}, {0, 1, -0.3f}, {{0, 0.22f}, {0.6f, 0}}, 5, {argb(0.75f, 0.70f, 0.55f)});
    }
  return b;
}

Builder ctrplr_head() {
  Builder b;
  Rng rng{77};
  const uint32_t green = argb(0.35f, 0.58f, 0.18f), light = argb(0.60f, 0.78f, 0.30f);
  blob(b, {0, 0, 0.1f}, {0.55f, 0.5f, 0.6f}, 8, 12, rng, 0.05f, green, light);
  for (float side : {-1.0f, 1.0f}) {
    blob(b, {side * 0.25f, 0.18f, 0.6f}, {0.12f, 0.12f, 0.08f}, 5, 8, rng, 0, argb(0.02f, 0.02f, 0.02f),
         argb(0.15f, 0.15f, 0.15f));
    lathe(b, {side * 0.2f, 0.4f, 0.3f}, {side * 0.3f, 1, 0.3f}, {{0, 0.04f}, {0.45f, 0.03f}, {0.5f, 0}}, 4,
          {argb(0.2f, 0.2f, 0.1f)});
  }
  return b;
}

Builder ctrplr_tail() {
  Builder b;
  const uint32_t green = argb(0.35f, 0.58f, 0.18f), yellow = argb(0.85f, 0.75f, 0.25f);
  lathe(b, {0, 0, 0}, {0, 0, -1}, {{0, 0.5f}, {0.3f, 0.45f}, {0.7f, 0.25f}, {1.0f, 0}}, 12, {green, yellow, green, yellow});
  return b;
}

Builder wyvern_head() {
  Builder b;
  Rng rng{91};
  const uint32_t scale = argb(0.45f, 0.12f, 0.10f), belly = argb(0.78f, 0.55f, 0.30f);
  blob(b, {0, 0, 0.2f}, {0.45f, 0.4f, 0.55f}, 8, 12, rng, 0.08f, belly, scale);
  // Snout and jaw, horns swept back, yellow eyes.
  lathe(b, {0, -0.05f, 0.5f}, {0, -0.1f, 1}, {{0, 0.3f}, {0.5f, 0.22f}, {0.75f, 0.12f}, {0.8f, 0}}, 10, {scale, scale, belly, belly});
  for (float side : {-1.0f, 1.0f}) {
    lathe(b, {side * 0.25f, 0.3f, 0.05f}, {side * 0.3f, 0.6f, -1}, {{0, 0.09f}, {0.6f, 0.05f}, {0.75f, 0}}, 5,
          {argb(0.85f, 0.82f, 0.7f)});
    blob(b, {side * 0.28f, 0.16f, 0.5f}, {0.07f, 0.06f, 0.05f}, 5, 8, rng, 0, argb(0.8f, 0.6f, 0.0f), argb(1, 0.9f, 0.2f));
  }
  return b;
}

Builder wyvern_tail() {
  Builder b;
  const uint32_t scale = argb(0.45f, 0.12f, 0.10f), dark = argb(0.30f, 0.08f, 0.07f);
  lathe(b, {0, 0, 0}, {0, 0, -1}, {{0, 0.45f}, {0.6f, 0.3f}, {1.4f, 0.12f}, {1.8f, 0}}, 10, {scale, scale, dark, dark});
  // The arrow-head fin at the tip, both sides.
  int a = b.vertex({0, 0, -1.5f}, dark), c = b.vertex({0.45f, 0, -1.9f}, scale), d = b.vertex({0, 0, -2.3f}, dark),
      e = b.vertex({-0.45f, 0, -1.9f}, scale);
  b.tri(a, c, d), b.tri(a, d, e), b.tri(a, d, c), b.tri(a, e, d);
  return b;
}

// ---- monsters' homes, towers, wells, portals and the smaller creatures

// A tube through a polyline: a ring of `sides` vertices at each point,
// square to the line there, with its own radius and colour; closed with a
// point at the far end when the last radius is 0.
void tube(Builder& b, const std::vector<V3>& pts, const std::vector<float>& radii, const std::vector<uint32_t>& colors,
          int sides) {
  int first = (int)b.pos.size();
  V3 prev_side = {1, 0, 0};
  for (size_t i = 0; i < pts.size(); i++) {
    V3 dir = normalize(i + 1 < pts.size() ? pts[i + 1] - pts[i] : pts[i] - pts[i - 1]);
    // Carry the side vector along so the rings do not twist.
    V3 side2 = normalize(cross(dir, prev_side));
    V3 side1 = normalize(cross(side2, dir));
    prev_side = side1;
    for (int s = 0; s < sides; s++) {
      float a = 2 * PI * (float)s / (float)sides;
      b.vertex(pts[i] + side1 * (cosf(a) * radii[i]) + side2 * (sinf(a) * radii[i]), colors[i]);
    }
  }
  for (size_t r = 0; r + 1 < pts.size(); r++)
    for (int s = 0; s < sides; s++) {
      int a0 = first + (int)r * sides + s, a1 = first + (int)r * sides + (s + 1) % sides;
      int b0 = a0 + sides, b1 = a1 + sides;
      b.tri(a0, b0, a1);
      b.tri(a1, b0, b1);
    }
}

// A ring around the z axis (in the x-y plane) centred at c: major radius R,
// tube radius r.
void torus(Builder& b, V3 c, float R, float r, int segs, int sides, uint32_t inner, uint32_t outer) {
  int first = (int)b.pos.size();
  for (int i = 0; i < segs; i++) {
    float a = 2 * PI * (float)i / (float)segs;
    V3 out = {cosf(a), sinf(a), 0};
    for (int s = 0; s < sides; s++) {
      float t = 2 * PI * (float)s / (float)sides;
      V3 p = c + out * (R + r * cosf(t)) + V3{0, 0, r * sinf(t)};
      b.vertex(p, cosf(t) > 0 ? outer : inner);
    }
  }
  for (int i = 0; i < segs; i++)
    for (int s = 0; s < sides; s++) {
      int a0 = first + i * sides + s, a1 = first + i * sides + (s + 1) % sides;
      int b0 = first + ((i + 1) % segs) * sides + s, b1 = first + ((i + 1) % segs) * sides + (s + 1) % sides;
      b.tri(a0, a1, b0);
      b.tri(a1, b1, b0);
    }
}

// A flat polygon seen from both sides (a wing, a membrane): a fan from the
// first point.
void two_sided_fan(Builder& b, const std::vector<V3>& pts, const std::vector<uint32_t>& colors) {
  for (int face = 0; face < 2; face++) {
    int first = (int)b.pos.size();
    for (size_t k = 0; k < pts.size(); k++) b.vertex(pts[k], colors[k < colors.size() ? k : colors.size() - 1]);
    for (size_t k = 1; k + 1 < pts.size(); k++) {
      if (face)
        b.tri(first, first + (int)k + 1, first + (int)k);
      else
        b.tri(first, first + (int)k, first + (int)k + 1);
    }
  }
}

// A nest: a low bowl of woven twigs, radius about 2.5, with three eggs.
Builder monster_nest() {
  Builder b;
  Rng rng{61};
  const uint32_t twig = argb(0.36f, 0.26f, 0.15f), twig_dark = argb(0.22f, 0.15f, 0.08f);
  lathe(b, {0, 0, 0}, {0, 1, 0}, {{-0.3f, 1.6f}, {0.3f, 2.3f}, {0.8f, 2.6f}, {1.1f, 2.4f}}, 16,
        {twig_dark, twig, twig, twig_dark}, &rng, 0.08f, false);
  lathe(b, {0, 0, 0}, {0, 1, 0}, {{0.2f, 0.0f}, {0.3f, 1.2f}, {0.75f, 1.9f}, {1.1f, 2.4f}}, 16,
        {twig_dark, twig_dark, twig, twig_dark}, &rng, 0.05f, false, true);
  // Twigs sticking out of the rim.
  for (int i = 0; i < 10; i++) {
    float a = 2 * PI * (float)i / 10 + rng.range(-0.2f, 0.2f);
    V3 root = {cosf(a) * 2.3f, 0.9f, sinf(a) * 2.3f};
    lathe(b, root, {cosf(a + 1.2f), rng.range(0.1f, 0.5f), sinf(a + 1.2f)}, {{0, 0.06f}, {1.0f, 0.03f}, {1.1f, 0}}, 4,
          {twig});
  }
  for (int i = 0; i < 3; i++) {
    float a = 2.1f * (float)i;
    blob(b, {cosf(a) * 0.6f, 0.75f, sinf(a) * 0.6f}, {0.35f, 0.45f, 0.35f}, 7, 10, rng, 0.02f, argb(0.55f, 0.60f, 0.40f),
         argb(0.85f, 0.88f, 0.70f));
  }
  return b;
}

// A guard tower: a round stone shaft 7 high, a wider walk with merlons and a
// pointed red roof.
Builder guard_tower() {
  Builder b;
  Rng rng{71};
  const uint32_t stone = argb(0.62f, 0.60f, 0.56f), stone_dark = argb(0.42f, 0.40f, 0.37f);
  const uint32_t roof = argb(0.55f, 0.16f, 0.12f), roof_light = argb(0.72f, 0.28f, 0.18f);
  lathe(b, {0, 0, 0}, {0, 1, 0}, {{-0.5f, 1.7f}, {0.6f, 1.6f}, {5.5f, 1.3f}, {6.0f, 1.6f}, {6.6f, 1.7f}}, 12,
        {stone_dark, stone, stone, stone_dark, stone}, &rng, 0.03f);
  for (int i = 0; i < 8; i++) {
    float a = 2 * PI * ((float)i + 0.5f) / 8;
    lathe(b, {cosf(a) * 1.5f, 6.6f, sinf(a) * 1.5f}, {0, 1, 0}, {{0, 0.3f}, {0.55f, 0.3f}}, 4, {stone});
  }
  lathe(b, {0, 6.6f, 0}, {0, 1, 0}, {{0, 0.6f}, {1.0f, 0.6f}, {1.1f, 1.4f}, {3.2f, 0}}, 10, {stone, stone, roof, roof_light});
  // A window slit each way, dark.
  for (int i = 0; i < 4; i++) {
    float a = PI * 0.5f * (float)i;
    V3 out = {cosf(a), 0, sinf(a)}, side = {-sinf(a), 0, cosf(a)};
    V3 c = out * 1.38f + V3{0, 4.5f, 0};
    int v0 = b.vertex(c + side * 0.15f + V3{0, -0.6f, 0} + out * 0.02f, argb(0.05f, 0.05f, 0.06f));
    int v1 = b.vertex(c - side * 0.15f + V3{0, -0.6f, 0} + out * 0.02f, argb(0.05f, 0.05f, 0.06f));
    int v2 = b.vertex(c - side * 0.15f + V3{0, 0.6f, 0} + out * 0.02f, argb(0.05f, 0.05f, 0.06f));
    int v3 = b.vertex(c + side * 0.15f + V3{0, 0.6f, 0} + out * 0.02f, argb(0.05f, 0.05f, 0.06f));
    b.tri(v0, v2, v1), b.tri(v0, v3, v2), b.tri(v0, v1, v2), b.tri(v0, v2, v3);
  }
  return b;
}

// A mana well: a bright orb with a ring around it and a smaller one across,
// centred at the origin (it floats); pale, so the instance colour tints it.
Builder mana_well() {
  Builder b;
  Rng rng{81};
  blob(b, {0, 0, 0}, {0.7f, 0.7f, 0.7f}, 10, 14, rng, 0.0f, argb(0.70f, 0.80f, 0.95f), argb(1.0f, 1.0f, 1.0f));
  torus(b, {0, 0, 0}, 1.05f, 0.08f, 24, 6, argb(0.8f, 0.75f, 0.55f), argb(0.95f, 0.88f, 0.6f));
  // The same ring laid flat.
  Builder flat;
  torus(flat, {0, 0, 0}, 1.25f, 0.06f, 24, 6, argb(0.8f, 0.75f, 0.55f), argb(0.95f, 0.88f, 0.6f));
  int base = (int)b.pos.size();
  for (size_t i = 0; i < flat.pos.size(); i++) b.vertex({flat.pos[i].x, flat.pos[i].z, flat.pos[i].y}, flat.color[i]);
  for (size_t i = 0; i < flat.idx.size(); i += 3) b.tri(base + flat.idx[i], base + flat.idx[i + 2], base + flat.idx[i + 1]);
  return b;
}

// A world portal: an upright stone ring of radius 2.5 centred 3 above the
// ground, on two feet, around a pale membrane (the instance colour makes it
// glow when the portal is open).
Builder world_portal() {
  Builder b;
  Rng rng{91};
  const uint32_t stone = argb(0.55f, 0.55f, 0.60f), stone_light = argb(0.72f, 0.72f, 0.78f);
  torus(b, {0, 3.0f, 0}, 2.6f, 0.35f, 32, 8, stone, stone_light);
  for (float side : {-1.0f, 1.0f})
    lathe(b, {side * 1.6f, -0.4f, 0}, {-side * 0.25f, 1, 0}, {{0, 0.6f}, {0.4f, 0.55f}, {1.2f, 0.35f}}, 8,
          {argb(0.4f, 0.4f, 0.44f), stone, stone}, &rng, 0.05f);
  std::vector<V3> disc;
  std::vector<uint32_t> cols = {argb(0.9f, 0.95f, 1.0f)};
  disc.push_back({0, 3.0f, 0});
  for (int i = 0; i <= 24; i++) {
    float a = 2 * PI * (float)i / 24;
    disc.push_back({cosf(a) * 2.35f, 3.0f + sinf(a) * 2.35f, 0});
    cols.push_back(argb(0.45f, 0.6f, 0.9f));
  }
  two_sided_fan(b, disc, cols);
  return b;
}

// A resource lying in the world: a cluster of three six-sided crystals about
// 0.9 high, pale so that the instance colour gives each resource its tint.
Builder glob_crystal() {
  Builder b;
  const uint32_t foot = argb(0.55f, 0.55f, 0.60f), body = argb(0.85f, 0.85f, 0.90f), tip = argb(1, 1, 1);
  lathe(b, {0, -0.1f, 0}, {0, 1, 0}, {{0, 0.16f}, {0.65f, 0.18f}, {0.95f, 0}}, 6, {foot, body, tip});
  lathe(b, {0.12f, -0.1f, 0.05f}, {0.45f, 1, 0.1f}, {{0, 0.1f}, {0.4f, 0.11f}, {0.6f, 0}}, 6, {foot, body, tip});
  lathe(b, {-0.1f, -0.1f, -0.08f}, {-0.35f, 1, -0.3f}, {{0, 0.09f}, {0.33f, 0.1f}, {0.5f, 0}}, 6, {foot, body, tip});
  return b;
}

// A spell scroll: a parchment roll about 0.9 long along x with wooden ends
// and a red band around its middle.
Builder spell_scroll() {
  Builder b;
  const uint32_t paper = argb(0.93f, 0.86f, 0.66f), paper_edge = argb(0.80f, 0.72f, 0.52f);
  const uint32_t wood = argb(0.42f, 0.26f, 0.14f), band = argb(0.72f, 0.12f, 0.10f);
  lathe(b, {-0.4f, 0, 0}, {1, 0, 0}, {{0, 0.13f}, {0.05f, 0.14f}, {0.75f, 0.14f}, {0.8f, 0.13f}}, 12,
        {paper_edge, paper, paper, paper_edge});
  for (float side : {-1.0f, 1.0f})
    lathe(b, {side * 0.4f, 0, 0}, {side, 0, 0}, {{0, 0.05f}, {0.06f, 0.06f}, {0.1f, 0.075f}, {0.14f, 0}}, 8, {wood});
  lathe(b, {-0.06f, 0, 0}, {1, 0, 0}, {{0, 0.15f}, {0.12f, 0.15f}}, 12, {band});
  return b;
}

// A bird's body along +z, about 0.8 long; its wings are a separate mesh.
Builder bird() {
  Builder b;
  Rng rng{101};
  const uint32_t white = argb(0.92f, 0.92f, 0.90f), grey = argb(0.60f, 0.62f, 0.66f);
  blob(b, {0, 0, 0}, {0.16f, 0.15f, 0.35f}, 7, 10, rng, 0.02f, grey, white);
  blob(b, {0, 0.08f, 0.36f}, {0.1f, 0.1f, 0.11f}, 6, 8, rng, 0, grey, white);
  lathe(b, {0, 0.07f, 0.45f}, {0, -0.15f, 1}, {{0, 0.04f}, {0.14f, 0}}, 5, {argb(0.95f, 0.65f, 0.1f)});
  two_sided_fan(b, {{0, 0.02f, -0.25f}, {0.14f, 0.02f, -0.5f}, {0, 0.02f, -0.45f}, {-0.14f, 0.02f, -0.5f}}, {grey, white});
  return b;
}

// A bird's right wing (+x), hinged on the z axis; mirrored for the left one.
Builder bird_wing() {
  Builder b;
  const uint32_t white = argb(0.95f, 0.95f, 0.93f), tip = argb(0.25f, 0.25f, 0.28f);
  two_sided_fan(b, {{0.05f, 0, 0.15f}, {0.45f, 0.03f, 0.12f}, {0.85f, 0, -0.05f}, {0.55f, 0, -0.15f}, {0.05f, 0, -0.15f}},
                {white, white, tip, white, white});
  return b;
}

// A tentacle rising from the water: a curling tapering tube about 6 high,
// purple above and pale below.
Builder tentacle() {
  Builder b;
  std::vector<V3> pts;
  std::vector<float> radii;
  std::vector<uint32_t> cols;
  const int n = 14;
  for (int i = 0; i <= n; i++) {
    float t = (float)i / n;
    // Upright, bending over and curling at the tip.
    float bend = t * t * 1.8f;
    pts.push_back({sinf(bend) * 2.0f * t, 6.0f * t - t * t * 1.5f, 0});
    radii.push_back(i == n ? 0.0f : 0.55f * (1 - 0.85f * t));
    cols.push_back(i % 2 ? argb(0.50f, 0.22f, 0.48f) : argb(0.62f, 0.30f, 0.58f));
  }
  pts.insert(pts.begin(), {0, -1.0f, 0});
  radii.insert(radii.begin(), 0.6f);
  cols.insert(cols.begin(), argb(0.4f, 0.18f, 0.38f));
  tube(b, pts, radii, cols, 10);
  // Pale suckers along the inner side of the curl.
  Rng rng{111};
  for (int i = 2; i < n - 1; i += 2) {
    V3 d = normalize(pts[i + 1] - pts[i - 1]);
    V3 inner = normalize(cross(d, V3{0, 0, 1})) * -1.0f;
    blob(b, pts[i] + inner * (radii[i] * 0.85f), {0.1f * radii[i] * 2, 0.1f * radii[i] * 2, 0.1f * radii[i] * 2}, 4, 6, rng,
         0, argb(0.85f, 0.7f, 0.75f), argb(0.95f, 0.85f, 0.88f));
  }
  return b;
}

// ---- building tiles
//
// One cell, x and z in 0..1, seen as placed with rotation code 0: the
// outside (the lower land) towards -z, a corner tile's outer corner at
// (0, 0). Each vertex's height is the land height read at a sample point of
// the cell (k = 1) or the cell's lowest corner (k = 0), plus its y.

struct TileHeights {
  float h[4];  // (0,0) (1,0) (0,1) (1,1): the usual corner heights, for the preview
  float at(float x, float z) const {
    return (h[0] * (1 - x) + h[1] * x) * (1 - z) + (h[2] * (1 - x) + h[3] * x) * z;
  }
  float lo() const { return std::min(std::min(h[0], h[1]), std::min(h[2], h[3])); }
  float hi() const { return std::max(std::max(h[0], h[1]), std::max(h[2], h[3])); }
};

// Where a tile's top surface reads the land: at the vertex itself, on the
// far edge straight behind it, at the far corner, or not at all: the cell's
// lowest corner, or its highest (a negative k blends from the lowest corner
// to the highest).
enum class Top { Own, FarEdge, FarCorner, Low, High };

const uint32_t STONE_DARK_C = 0xFF7F786Bu;  // the colour of hidden sides

// How much of a tile a mesh keeps. Near: everything, its surfaces cut into
// cells of varied colour. Far (seen from afar): the same shape, each flat
// surface one quad (the height along a top and up a face is linear, so the
// shape stays), the land-following tops and the roof on a grid half as
// fine. Shadow (the shadow maps): the far shape without the windows that
// lie on the faces, every vertex shared by the faces meeting at it, since
// only the depth of the surfaces counts there.
enum class Detail { Near, Far, Shadow };

// Skirt sides of a top: its edges at z0, z1, x0 and x1.
constexpr int SKIRT_Z0 = 1, SKIRT_Z1 = 2, SKIRT_X0 = 4, SKIRT_X1 = 8, ALL_SKIRTS = 15;

struct TileBuilder {
  Builder b;
  TileHeights th;
  Rng rng{1};
  Detail detail;
  TileBuilder(TileHeights h, uint32_t seed, Detail d) : th(h), rng{seed}, detail(d) { b.kind = Kind::Building; }

  int vert(V3 p, V3 base, V3 n, uint32_t c) {
    b.pos.push_back(p);
    b.color.push_back(c);
    b.normal.push_back(n);
    b.base.push_back(base);
    float land = base.z < 0 ? th.lo() + (th.hi() - th.lo()) * -base.z : th.lo() + (th.at(base.x, base.y) - th.lo()) * base.z;
    b.shown.push_back({p.x, land + p.y, p.z});
    return (int)b.pos.size() - 1;
  }
  // A quad; wound so its face turns towards n as the preview shows it.
  void quad(int v0, int v1, int v2, int v3) {
    V3 g = cross(b.shown[v1] - b.shown[v0], b.shown[v2] - b.shown[v0]);
    V3 n = b.normal[v0];
    if (g.x * n.x + g.y * n.y + g.z * n.z < 0) {
      b.tri(v0, v2, v1);
      b.tri(v0, v3, v2);
    } else {
      b.tri(v0, v1, v2);
      b.tri(v0, v2, v3);
    }
  }
  V3 sample(Top top, float x, float z) const {
    switch (top) {
      case Top::FarEdge: return {x, 1, 1};
      case Top::FarCorner: return {1, 1, 1};
      case Top::Low: return {x, z, 0};
      case Top::High: return {x, z, -1};
      default: return {x, z, 1};
    }
  }
  uint32_t vary(uint32_t c, float amount) {
    float k = 1 + rng.range(-amount, amount);
    return argb((float)((c >> 16) & 255) / 255 * k, (float)((c >> 8) & 255) / 255 * k, (float)(c & 255) / 255 * k);
  }
  // The top surface over [x0,x1] x [z0,z1] in n x n quads, raised by lift(x,
  // z), with skirts on the sides in the mask. A lifted top (the roof) must
  // keep its ridges on the grid when n is halved: n is even there.
  template <typename Lift>
  void top(Top mode, float x0, float x1, float z0, float z1, int n, uint32_t c, Lift lift, int skirts = ALL_SKIRTS) {
    // The land under a tile is bilinear: only a top reading it at each
    // vertex needs a grid to follow it; the other tops are planes.
    if (detail != Detail::Near) n = mode == Top::Own ? std::max(1, n / 2) : 1;
    std::vector<int> v;
    for (int j = 0; j <= n; j++)
      for (int i = 0; i <= n; i++) {
        float x = x0 + (x1 - x0) * i / n, z = z0 + (z1 - z0) * j / n;
        v.push_back(vert({x, lift(x, z), z}, sample(mode, x, z), {0, 1, 0}, vary(c, 0.06f)));
      }
    // Normals of a lifted surface (a roof) from its shape as shown.
    for (int j = 0; j <= n; j++)
      for (int i = 0; i <= n; i++) {
        int k = j * (n + 1) + i;
        int ia = std::max(i - 1, 0), ib = std::min(i + 1, n), ja = std::max(j - 1, 0), jb = std::min(j + 1, n);
        V3 dx = b.shown[v[j * (n + 1) + ib]] - b.shown[v[j * (n + 1) + ia]];
        V3 dz = b.shown[v[jb * (n + 1) + i]] - b.shown[v[ja * (n + 1) + i]];
        b.normal[v[k]] = normalize(cross(dz, dx));
      }
    for (int j = 0; j < n; j++)
      for (int i = 0; i < n; i++) {
        int a = v[j * (n + 1) + i];
        quad(a, a + 1, a + n + 2, a + n + 1);
      }
    // Skirts down to below the lowest corner: wherever a neighbouring tile
    // (or the land) stands lower, no gap shows the sky. They stand a little
    // inside the cell, behind any face of the tile's own (in the shadow
    // mesh on the edge, sharing the top's corners). A side the tile covers
    // with a face of its own needs none. Under a top at the far edge's
    // height, the bottom vertices carry their side (1 + side in the colour's
    // alpha): where a neighbour's top meets this one at the same height the
    // shader lifts them onto the top, and the hidden skirt has no area.
    const uint32_t skirt = STONE_DARK_C;
    const float in = detail == Detail::Shadow ? 0.0f : 0.01f;
    for (int side = 0; side < 4; side++) {
      // The near mesh takes one colour from the generator for each of the n
      // segments a skirt side once had, so the faces after it keep their
      // shades whether a side is drawn whole, in one quad or not at all.
      int unused_colours = detail == Detail::Near ? n : 0;
      if (!(skirts & (1 << side))) {
        for (; unused_colours > 0; unused_colours--) rng.next();
        continue;
      }
      V3 nrm = side == 0 ? V3{0, 0, -1} : side == 1 ? V3{0, 0, 1} : side == 2 ? V3{-1, 0, 0} : V3{1, 0, 0};
      auto at = [&](float t) {
        return side < 2 ? V3{x0 + (x1 - x0) * t, 0, side == 0 ? z0 + in : z1 - in}
                        : V3{side == 2 ? x0 + in : x1 - in, 0, z0 + (z1 - z0) * t};
      };
      // The land along an edge of the cell is linear; where the lift is too,
      // the skirt's top edge is straight and one quad covers the side.
      int steps = 1;
      V3 e0 = at(0), e1 = at(1);
      for (int i = 1; i < n; i++) {
        V3 m = at((float)i / n);
        float straight = lift(e0.x, e0.z) + (lift(e1.x, e1.z) - lift(e0.x, e0.z)) * i / n;
        if (fabsf(lift(m.x, m.z) - straight) > 1e-4f) steps = n;
      }
      for (int i = 0; i < steps; i++) {
        float t0 = (float)i / steps, t1 = (float)(i + 1) / steps;
        V3 a = at(t0), c = at(t1);
        uint32_t cc = vary(skirt, 0.05f);
        uint32_t bottom = mode == Top::FarEdge ? (cc & 0x00FFFFFFu) | ((uint32_t)(side + 1) << 24) : cc;
        int v0 = vert({a.x, -0.4f, a.z}, {a.x, a.z, 0}, nrm, bottom), v1 = vert({c.x, -0.4f, c.z}, {c.x, c.z, 0}, nrm, bottom);
        int v2 = vert({c.x, lift(c.x, c.z), c.z}, sample(mode, c.x, c.z), nrm, cc);
        int v3 = vert({a.x, lift(a.x, a.z), a.z}, sample(mode, a.x, a.z), nrm, cc);
        quad(v0, v1, v2, v3);
        unused_colours--;
      }
      for (; unused_colours > 0; unused_colours--) rng.next();
    }
  }
  void flat_top(Top mode, float x0, float x1, float z0, float z1, int n, uint32_t c, int skirts = ALL_SKIRTS) {
    top(mode, x0, x1, z0, z1, n, c, [](float, float) { return 0.0f; }, skirts);
  }
  // A vertical face along z = zf (normal -z) from the lowest corner (less
  // `sink`) up to the top surface read in `mode`, in n columns.
  void face_z(Top mode, float zf, float x0, float x1, int n, uint32_t c, float top_y = 0, bool from_low = true,
              float sink = 0.4f) {
    if (detail != Detail::Near) n = 1;  // the top edge is straight
    for (int i = 0; i < n; i++) {
      float xa = x0 + (x1 - x0) * i / n, xb = x0 + (x1 - x0) * (i + 1) / n;
      uint32_t cc = vary(c, 0.05f);
      V3 bot_a = from_low ? V3{xa, 0, 0} : V3{xa, zf - 0.001f, 1}, bot_b = from_low ? V3{xb, 0, 0} : V3{xb, zf - 0.001f, 1};
      int v0 = vert({xa, from_low ? -sink : 0, zf}, bot_a, {0, 0, -1}, cc);
      int v1 = vert({xb, from_low ? -sink : 0, zf}, bot_b, {0, 0, -1}, cc);
      int v2 = vert({xb, top_y, zf}, sample(mode, xb, zf), {0, 0, -1}, cc);
      int v3 = vert({xa, top_y, zf}, sample(mode, xa, zf), {0, 0, -1}, cc);
      quad(v0, v1, v2, v3);
    }
  }
  // The same along x = xf (normal -x), for corner tiles.
  void face_x(Top mode, float xf, float z0, float z1, int n, uint32_t c) {
    if (detail != Detail::Near) n = 1;
    for (int i = 0; i < n; i++) {
      float za = z0 + (z1 - z0) * i / n, zb = z0 + (z1 - z0) * (i + 1) / n;
      uint32_t cc = vary(c, 0.05f);
      int v0 = vert({xf, -0.4f, za}, {0, 0, 0}, {-1, 0, 0}, cc);
      int v1 = vert({xf, -0.4f, zb}, {0, 0, 0}, {-1, 0, 0}, cc);
      int v2 = vert({xf, 0, zb}, sample(mode, xf, zb), {-1, 0, 0}, cc);
      int v3 = vert({xf, 0, za}, sample(mode, xf, za), {-1, 0, 0}, cc);
      quad(v0, v1, v2, v3);
    }
  }
  // A block standing on the top surface (read at its centre): a merlon.
  void block(Top mode, float x0, float x1, float z0, float z1, float y0, float y1, uint32_t c) {
    V3 s = sample(mode, (x0 + x1) * 0.5f, (z0 + z1) * 0.5f);
    uint32_t cc = vary(c, 0.07f);
    auto side = [&](V3 a, V3 bb, V3 cc3, V3 d, V3 n) {
      int v0 = vert(a, s, n, cc), v1 = vert(bb, s, n, cc), v2 = vert(cc3, s, n, cc), v3 = vert(d, s, n, cc);
      quad(v0, v1, v2, v3);
    };
    side({x0, y1, z0}, {x1, y1, z0}, {x1, y1, z1}, {x0, y1, z1}, {0, 1, 0});
    side({x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0}, {0, 0, -1});
    side({x1, y0, z1}, {x0, y0, z1}, {x0, y1, z1}, {x1, y1, z1}, {0, 0, 1});
    side({x0, y0, z1}, {x0, y0, z0}, {x0, y1, z0}, {x0, y1, z1}, {-1, 0, 0});
    side({x1, y0, z0}, {x1, y0, z1}, {x1, y1, z1}, {x1, y1, z0}, {1, 0, 0});
  }
  // A dark window or arrow slit just in front of the face at z = zf, its
  // top `below` under the top surface.
  void window(Top mode, float x0, float x1, float below, float height, float zf = 0) {
    if (detail == Detail::Shadow) return;  // a hair in front of its face
    const uint32_t c = argb(0.07f, 0.06f, 0.05f);
    V3 s0 = sample(mode, x0, zf), s1 = sample(mode, x1, zf);
    float z = zf - 0.012f;
    int v0 = vert({x0, -below - height, z}, s0, {0, 0, -1}, c), v1 = vert({x1, -below - height, z}, s1, {0, 0, -1}, c);
    int v2 = vert({x1, -below, z}, s1, {0, 0, -1}, c), v3 = vert({x0, -below, z}, s0, {0, 0, -1}, c);
    quad(v0, v1, v2, v3);
  }
  // The mesh. The shadow mesh keeps one vertex for each place, height base
  // (a base that reads no land point, k <= 0, is the same whatever its
  // point) and skirt side mark; normals and colours do not count there.
  Builder finish() {
    if (detail != Detail::Shadow) return b;
    Builder w;
    w.kind = Kind::Building;
    w.shader = b.shader;
    std::vector<int> remap(b.pos.size());
    auto key = [&](size_t i) {
      V3 base = b.base[i];
      if (base.z <= 0) base.x = base.y = 0;
      return std::vector<float>{b.pos[i].x, b.pos[i].y, b.pos[i].z, base.x, base.y, base.z, (float)(b.color[i] >> 24)};
    };
    std::vector<std::vector<float>> keys;
    for (size_t i = 0; i < b.pos.size(); i++) {
      std::vector<float> k = key(i);
      size_t j = 0;
      while (j < keys.size() && !same_place(keys[j], k)) j++;
      if (j == keys.size()) {
        keys.push_back(k);
        w.pos.push_back(b.pos[i]);
        w.color.push_back((STONE_DARK_C & 0x00FFFFFFu) | (b.color[i] & 0xFF000000u));
        w.normal.push_back({0, 1, 0});
        w.base.push_back({k[3], k[4], k[5]});
        w.shown.push_back(b.shown[i]);
      }
      remap[i] = (int)j;
    }
    for (uint16_t i : b.idx) w.idx.push_back((uint16_t)remap[i]);
    return w;
  }
  static bool same_place(const std::vector<float>& a, const std::vector<float>& b) {
    for (size_t i = 0; i < a.size(); i++)
      if (fabsf(a[i] - b[i]) > 1e-5f) return false;
    return true;
  }
};

const uint32_t STONE = argb(0.66f, 0.62f, 0.55f);
const uint32_t STONE_DARK = argb(0.50f, 0.47f, 0.42f);
const uint32_t PAVING = argb(0.55f, 0.52f, 0.47f);
const uint32_t ROOF = argb(0.58f, 0.22f, 0.15f);

// Merlons along the near edge of a wall top read in `mode`.
void merlons(TileBuilder& t, Top mode, std::initializer_list<std::pair<float, float>> spans, float z0 = 0, float z1 = 0.2f) {
  for (auto sp : spans) t.block(mode, sp.first, sp.second, z0, z1, -0.02f, 0.42f, STONE);
}

Builder tile_roof_corner(Detail d) {
  TileBuilder t({8, 8, 8, 9}, 11, d);
  t.b.shader = "instRoof.sh";  // lit per pixel: its normals turn
  // A quarter of the tower's pyramid roof, its peak at the far corner, with
  // a low parapet along the outer edges. The parapet's inner edges lie
  // under the roof, which has skirts of its own there.
  t.top(Top::Own, 0.12f, 1, 0.12f, 1, 4, ROOF, [](float x, float z) { return 0.15f + 1.9f * std::min(x, z); });
  t.flat_top(Top::Own, 0, 1, 0, 0.12f, 2, STONE_DARK, ALL_SKIRTS & ~SKIRT_Z1);
  t.flat_top(Top::Own, 0, 0.12f, 0.12f, 1, 2, STONE_DARK, ALL_SKIRTS & ~(SKIRT_Z0 | SKIRT_X1));
  return t.finish();
}

// A tower's outer corner; also the inner corner of a wall-walk, where one
// corner of the cell is low: either way its top is the cell's highest corner.
Builder tile_tower_corner(Detail d) {
  TileBuilder t({0, 0, 0, 8}, 12, d);
  t.flat_top(Top::High, 0, 1, 0, 1, 2, PAVING, SKIRT_Z1 | SKIRT_X1);
  t.face_z(Top::High, 0, 0, 1, 2, STONE);
  t.face_x(Top::High, 0, 0, 1, 2, STONE);
  t.block(Top::High, 0, 0.35f, 0, 0.35f, -0.02f, 0.55f, STONE);
  merlons(t, Top::High, {{0.6f, 0.9f}});
  t.block(Top::High, 0, 0.2f, 0.6f, 0.9f, -0.02f, 0.42f, STONE);
  t.window(Top::High, 0.55f, 0.68f, 1.6f, 0.9f);
  return t.finish();
}

Builder tile_tower_wall(bool second, Detail d) {
  TileBuilder t({0, 0, 8, 8}, second ? 14 : 13, d);
  t.flat_top(Top::FarEdge, 0, 1, 0, 1, 2, PAVING, ALL_SKIRTS & ~SKIRT_Z0);
  t.face_z(Top::FarEdge, 0, 0, 1, 2, STONE);
  if (second) {
    merlons(t, Top::FarEdge, {{0.0f, 0.2f}, {0.45f, 0.75f}});
    t.window(Top::FarEdge, 0.42f, 0.58f, 2.2f, 1.1f);
  } else {
    merlons(t, Top::FarEdge, {{0.1f, 0.4f}, {0.6f, 0.9f}});
    t.window(Top::FarEdge, 0.45f, 0.55f, 1.3f, 0.8f);
  }
  return t.finish();
}

Builder tile_walk(TileHeights h, uint32_t c, uint32_t seed, Detail d) {
  TileBuilder t(h, seed, d);
  t.flat_top(Top::Own, 0, 1, 0, 1, 3, c);
  return t.finish();
}

Builder tile_merlon_corner(Detail d) {
  TileBuilder t({4, 4, 4, 6}, 15, d);
  t.flat_top(Top::Own, 0, 1, 0, 1, 3, PAVING);
  t.block(Top::FarCorner, 0.7f, 1, 0.7f, 1, -0.02f, 0.42f, STONE);
  return t.finish();
}

// A step in the wall top: the walk at the low side, a parapet rising to the
// high side at z = 0.5, merlons on it. The face of the step covers the
// sides where the two tops meet.
Builder tile_merlon_wall(bool second, Detail d) {
  TileBuilder t({4, 4, 6, 6}, second ? 17 : 16, d);
  t.flat_top(Top::Low, 0, 1, 0, 0.5f, 2, PAVING, ALL_SKIRTS & ~SKIRT_Z1);
  t.flat_top(Top::FarEdge, 0, 1, 0.5f, 1, 2, PAVING, ALL_SKIRTS & ~SKIRT_Z0);
  t.face_z(Top::FarEdge, 0.5f, 0, 1, 2, STONE, 0, true, 0.0f);
  if (second)
    merlons(t, Top::FarEdge, {{0.2f, 0.5f}, {0.75f, 1.0f}}, 0.5f, 0.7f);
  else
    merlons(t, Top::FarEdge, {{0.05f, 0.35f}, {0.6f, 0.9f}}, 0.5f, 0.7f);
  return t.finish();
}

Builder tile_castle_wall(TileHeights h, int variant, Detail d) {
  TileBuilder t(h, 20 + (uint32_t)variant, d);
  t.flat_top(Top::FarEdge, 0, 1, 0, 1, 2, PAVING, ALL_SKIRTS & ~SKIRT_Z0);
  t.face_z(Top::FarEdge, 0, 0, 1, 3, variant % 2 ? STONE_DARK : STONE);
  if (variant == 0) merlons(t, Top::FarEdge, {{0.1f, 0.4f}, {0.6f, 0.9f}});
  if (variant == 1) {
    merlons(t, Top::FarEdge, {{0.3f, 0.7f}});
    t.window(Top::FarEdge, 0.46f, 0.54f, 1.4f, 0.9f);
  }
  if (variant == 2) merlons(t, Top::FarEdge, {{0.0f, 0.25f}, {0.5f, 0.75f}});
  if (variant == 3) t.window(Top::FarEdge, 0.35f, 0.65f, 1.0f, 0.5f);
  return t.finish();
}

// A wall whose top slants along it (the land behind runs from one height to another).
Builder tile_castle_slant(TileHeights h, uint32_t seed, Detail d) {
  TileBuilder t(h, seed, d);
  t.flat_top(Top::FarEdge, 0, 1, 0, 1, 4, PAVING, ALL_SKIRTS & ~SKIRT_Z0);
  t.face_z(Top::FarEdge, 0, 0, 1, 4, STONE);
  return t.finish();
}

Builder tile_castle_corner(bool second, Detail d) {
  if (second) {
    TileBuilder t({4, 6, 6, 8}, 31, d);
    t.flat_top(Top::Own, 0, 1, 0, 1, 3, PAVING);
    return t.finish();
  }
  TileBuilder t({0, 6, 8, 8}, 30, d);
  t.flat_top(Top::High, 0, 1, 0, 1, 2, PAVING, ALL_SKIRTS & ~SKIRT_Z0);
  t.face_z(Top::High, 0, 0, 1, 3, STONE);
  merlons(t, Top::High, {{0.1f, 0.4f}, {0.6f, 0.9f}});
  return t.finish();
}

// The house tiles 'a' to 's' in order, each built at the detail asked for.
struct TileMaker {
  const char* name;
  Builder (*make)(Detail);
};
const TileMaker house_tiles[] = {
    {"roof_corner", tile_roof_corner},
    {"tower_corner", tile_tower_corner},
    {"tower_wall1", [](Detail d) { return tile_tower_wall(false, d); }},
    {"tower_wall2", [](Detail d) { return tile_tower_wall(true, d); }},
    {"castle_walk", [](Detail d) { return tile_walk({4, 4, 4, 4}, PAVING, 40, d); }},
    {"merlon_top", [](Detail d) { return tile_walk({6, 6, 6, 6}, argb(0.6f, 0.57f, 0.51f), 41, d); }},
    {"merlon_corner", tile_merlon_corner},
    {"merlon_wall1", [](Detail d) { return tile_merlon_wall(false, d); }},
    {"merlon_wall2", [](Detail d) { return tile_merlon_wall(true, d); }},
    {"castle_wall1", [](Detail d) { return tile_castle_wall({0, 0, 6, 6}, 0, d); }},
    {"castle_wall2", [](Detail d) { return tile_castle_wall({0, 0, 6, 6}, 1, d); }},
    {"castle_wall3", [](Detail d) { return tile_castle_wall({0, 0, 4, 4}, 2, d); }},
    {"castle_wall4", [](Detail d) { return tile_castle_wall({0, 0, 4, 4}, 3, d); }},
    {"castle_slant1", [](Detail d) { return tile_castle_slant({0, 0, 6, 4}, 50, d); }},
    {"castle_slant2", [](Detail d) { return tile_castle_slant({0, 0, 4, 6}, 51, d); }},
    {"castle_slant3", [](Detail d) { return tile_castle_slant({0, 0, 6, 4}, 52, d); }},
    {"castle_slant4", [](Detail d) { return tile_castle_slant({0, 0, 4, 6}, 53, d); }},
    {"castle_corner1", [](Detail d) { return tile_castle_corner(false, d); }},
    {"castle_corner2", [](Detail d) { return tile_castle_corner(true, d); }},
};

R3dMeshDesc to_r3d(const Builder& b) {
  // Area-weighted vertex normals, unless the mesh gives its own.
  std::vector<V3> nrm = b.normal.empty() ? area_weighted_normals(b) : b.normal;
  R3dMeshDesc m;
  // Position, normal, colour; the morph offsets as texture coordinates 0
  // and 1, or the building's height base as texture coordinate 0.
  m.elements = {{0, 0, 3, 0, 0}, {12, 0, 3, 1, 0}, {24, 0, 5, 2, 0}};
  m.stride = 28;
  switch (b.kind) {
    case Kind::Simple: m.shader = "instMesh.sh", m.class_name = "Simple"; break;
    case Kind::Spline: m.shader = "instSpline.sh", m.class_name = "Spline"; break;
    case Kind::Morph:
      m.shader = "instMorph.sh", m.class_name = "Morph";
      m.elements.push_back({28, 0, 3, 3, 0});
      m.elements.push_back({40, 0, 3, 3, 1});
      m.stride = 52;
      break;
    case Kind::Building:
      m.shader = b.shader ? b.shader : "instBuilding.sh", m.class_name = "Building";
      m.elements.push_back({28, 0, 3, 3, 0});
      m.stride = 40;
      break;
  }
  // Bounding box as the mesh's four floats: the centre's x, y, z and the radius.
  V3 lo = b.pos[0], hi = b.pos[0];
  for (V3 p : b.pos) {
    lo = {fminf(lo.x, p.x), fminf(lo.y, p.y), fminf(lo.z, p.z)};
    hi = {fmaxf(hi.x, p.x), fmaxf(hi.y, p.y), fmaxf(hi.z, p.z)};
  }
  V3 centre = (lo + hi) * 0.5f, half = (hi - lo) * 0.5f;
  m.floats[0] = centre.x, m.floats[1] = centre.y, m.floats[2] = centre.z;
  m.floats[3] = sqrtf(half.x * half.x + half.y * half.y + half.z * half.z);
  for (size_t i = 0; i < b.pos.size(); i++) {
    V3 n = normalize(nrm[i]);
    float f[6] = {b.pos[i].x, b.pos[i].y, b.pos[i].z, n.x, n.y, n.z};
    uint8_t bytes[52];
    memcpy(bytes, f, 24);
    memcpy(bytes + 24, &b.color[i], 4);
    if (b.kind == Kind::Morph) {
      memcpy(bytes + 28, &b.morph0[i], 12);
      memcpy(bytes + 40, &b.morph1[i], 12);
    } else if (b.kind == Kind::Building) {
      memcpy(bytes + 28, &b.base[i], 12);
    }
    m.vertices.insert(m.vertices.end(), bytes, bytes + m.stride);
  }
  m.indices = b.idx;
  return m;
}

// Draws one mesh into a cell of the sheet: view from the side, tilted 25
// degrees down, scaled to fit; a depth buffer per cell; Lambert light from the
// upper left plus some ambient.
void preview_mesh(const Builder& b, std::vector<uint8_t>& rgb, int sheet_w, int x0, int y0, int cell) {
  std::vector<V3> nrm(b.pos.size(), V3{0, 0, 0});
  for (size_t i = 0; i < b.idx.size(); i += 3) {
    V3 a = b.pos[b.idx[i]];
    V3 n = cross(b.pos[b.idx[i + 1]] - a, b.pos[b.idx[i + 2]] - a);
    for (int k = 0; k < 3; k++) nrm[b.idx[i + k]] = nrm[b.idx[i + k]] + n;
  }
  float tilt = 25 * PI / 180, ct = cosf(tilt), st = sinf(tilt);
  std::vector<V3> view(b.pos.size());
  float lo_x = 1e9f, hi_x = -1e9f, lo_y = 1e9f, hi_y = -1e9f;
  for (size_t i = 0; i < b.pos.size(); i++) {
    V3 p = b.pos[i];
    view[i] = {p.x, p.y * ct - p.z * st, p.y * st + p.z * ct};  // z: towards the viewer
    lo_x = std::min(lo_x, view[i].x), hi_x = std::max(hi_x, view[i].x);
    lo_y = std::min(lo_y, view[i].y), hi_y = std::max(hi_y, view[i].y);
  }
  float scale = 0.9f * (float)cell / std::max(hi_x - lo_x, hi_y - lo_y);
  float cx = (lo_x + hi_x) * 0.5f, cy = (lo_y + hi_y) * 0.5f;
  std::vector<float> depth((size_t)cell * cell, -1e9f);
  V3 light = normalize({-0.5f, 0.8f, 0.6f});
  for (size_t i = 0; i < b.idx.size(); i += 3) {
    float sx[3], sy[3], sz[3], shade[3][3];
    for (int k = 0; k < 3; k++) {
      int v = b.idx[i + k];
      sx[k] = (view[v].x - cx) * scale + (float)cell * 0.5f;
      sy[k] = (float)cell * 0.5f - (view[v].y - cy) * scale;
      sz[k] = view[v].z;
      V3 n = normalize(nrm[v]);
      V3 nv = {n.x, n.y * ct - n.z * st, n.y * st + n.z * ct};
      float l = 0.35f + 0.75f * std::max(0.0f, nv.x * light.x + nv.y * light.y + nv.z * light.z);
      uint32_t c = b.color[v];
      shade[k][0] = (float)((c >> 16) & 255) * l, shade[k][1] = (float)((c >> 8) & 255) * l, shade[k][2] = (float)(c & 255) * l;
    }
    float area = (sx[1] - sx[0]) * (sy[2] - sy[0]) - (sx[2] - sx[0]) * (sy[1] - sy[0]);
    if (area > -1e-6f) continue;  // facing away (or edge-on)
    int minx = std::max(0, (int)std::min({sx[0], sx[1], sx[2]})), maxx = std::min(cell - 1, (int)std::max({sx[0], sx[1], sx[2]}) + 1);
    int miny = std::max(0, (int)std::min({sy[0], sy[1], sy[2]})), maxy = std::min(cell - 1, (int)std::max({sy[0], sy[1], sy[2]}) + 1);
    for (int y = miny; y <= maxy; y++)
      for (int x = minx; x <= maxx; x++) {
        float px = (float)x + 0.5f, py = (float)y + 0.5f;
        float w0 = ((sx[1] - px) * (sy[2] - py) - (sx[2] - px) * (sy[1] - py)) / area;
        float w1 = ((sx[2] - px) * (sy[0] - py) - (sx[0] - px) * (sy[2] - py)) / area;
        float w2 = 1 - w0 - w1;
        if (w0 < 0 || w1 < 0 || w2 < 0) continue;
        float z = w0 * sz[0] + w1 * sz[1] + w2 * sz[2];
        float& d = depth[(size_t)y * cell + x];
        if (z <= d) continue;
        d = z;
        uint8_t* out = &rgb[((size_t)(y0 + y) * sheet_w + x0 + x) * 3];
        for (int ch = 0; ch < 3; ch++)
          out[ch] = (uint8_t)std::min(255.0f, w0 * shade[0][ch] + w1 * shade[1][ch] + w2 * shade[2][ch]);
      }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    fprintf(stderr, "usage: make_meshes <output folder> [preview PNG]\n");
    return 2;
  }
  struct Named {
    std::string name;
    Builder mesh;
  } meshes[] = {
      {"tree1", broadleaf_tree()},  {"tree1f", conifer_tree()}, {"tree1flod", conifer_tree_far()},
      {"tree1lod", broadleaf_tree_far(5, 4)}, {"tree1lod2", broadleaf_tree_far(4, 3)},
      {"tree_palm", palm_tree()},   {"tree_dead", dead_tree()},  {"stone1", stone(3)},
      {"stone2", stone(11)},        {"menhir1", menhir(3.2f, 0.55f, 21)}, {"menhir2", menhir(2.4f, 0.7f, 33)},
      {"stone_cup1", stone_cup()},
      {"humanoid", humanoid()},
      {"gatherer_body", gatherer_body()},
      {"gatherer_eye", gatherer_eye()},
      {"ctrplr_head", ctrplr_head()},
      {"ctrplr_tail", ctrplr_tail()},
      {"ctrplr_body01", spline_segment(6, argb(0.35f, 0.58f, 0.18f), argb(0.85f, 0.75f, 0.25f), 2, 0.5f, argb(0.2f, 0.25f, 0.1f), false)},
      {"ctrplr_body02", spline_segment(6, argb(0.30f, 0.52f, 0.16f), argb(0.20f, 0.40f, 0.12f), 2, 0.5f, argb(0.2f, 0.25f, 0.1f), false)},
      {"ctrplr_body03", spline_segment(4, argb(0.35f, 0.58f, 0.18f), argb(0.55f, 0.20f, 0.50f), 1, 0.45f, argb(0.2f, 0.25f, 0.1f), false)},
      {"ctrplr_body04", spline_segment(4, argb(0.30f, 0.52f, 0.16f), argb(0.85f, 0.75f, 0.25f), 0, 0, 0, false)},
      {"wyvern_head", wyvern_head()},
      {"wyvern_tail", wyvern_tail()},
      {"wyvern_body", spline_segment(8, argb(0.45f, 0.12f, 0.10f), argb(0.38f, 0.10f, 0.09f), 0, 0, 0, true, true)},
      {"monster_nest", monster_nest()},
      {"guard_tower", guard_tower()},
      {"mana_well", mana_well()},
      {"world_portal", world_portal()},
      {"glob_crystal", glob_crystal()},
      {"spell_scroll", spell_scroll()},
      {"bird", bird()},
      {"bird_wing", bird_wing()},
      {"tentacle", tentacle()},
  };
  std::vector<Named> all(std::begin(meshes), std::end(meshes));
  // The house tiles, then their far and shadow meshes ("<tile>_far", "<tile>_shadow").
  for (Detail d : {Detail::Near, Detail::Far, Detail::Shadow})
    for (const TileMaker& tile : house_tiles) {
      const char* suffix = d == Detail::Far ? "_far" : d == Detail::Shadow ? "_shadow" : "";
      all.push_back({std::string(tile.name) + suffix, tile.make(d)});
    }
  for (const Named& n : all) {
    if (n.mesh.pos.size() > 65535) {
      fprintf(stderr, "make_meshes: %s has too many vertices\n", n.name.c_str());
      return 1;
    }
    std::string path = std::string(argv[1]) + "/" + n.name + ".r3d";
    if (!write_r3d_file(path.c_str(), build_r3d(to_r3d(n.mesh)))) {
      fprintf(stderr, "make_meshes: can't write %s\n", path.c_str());
      return 1;
    }
    printf("%s: %zu vertices, %zu triangles\n", n.name.c_str(), n.mesh.pos.size(), n.mesh.idx.size() / 3);
  }
  if (argc == 3) {
    // A contact sheet, ten meshes a row; building tiles as they stand on
    // their usual corner heights.
    const int cell = 160, count = (int)all.size(), cols = 10;
    const int rows = (count + cols - 1) / cols, sheet_w = cell * cols;
    std::vector<uint8_t> rgb((size_t)sheet_w * cell * rows * 3, 40);
    for (int i = 0; i < count; i++) {
      Builder shown = all[i].mesh;
      if (shown.kind == Kind::Building) {
        // Seen from outside: the sheet looks from +z, a tile's outside is -z.
        shown.pos = shown.shown;
        for (V3& p : shown.pos) p.z = 1 - p.z, p.x = 1 - p.x;
      }
      preview_mesh(shown, rgb, sheet_w, (i % cols) * cell, (i / cols) * cell, cell);
    }
    if (!stbi_write_png(argv[2], sheet_w, cell * rows, 3, rgb.data(), sheet_w * 3)) return 1;
  }
  return 0;
}
