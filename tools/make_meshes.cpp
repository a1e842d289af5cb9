// Builds the meshes of the land's objects procedurally and writes them as
// ".r3d" files: trees (broadleaf, conifer, palm, dead), stones, menhirs and the
// stone cup. Every mesh is a "Simple" instance mesh of position, normal and
// vertex colour (28 bytes a vertex); normals are the area-weighted average of
// the faces around each vertex, so displaced shapes shade smoothly.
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

struct Builder {
  std::vector<V3> pos;
  std::vector<uint32_t> color;  // A8R8G8B8
  std::vector<uint16_t> idx;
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
        float dot = d.x * bp.dir.x + d.y * bp.dir.y + d.z * bp.dir.z;
        if (dot > 0) k += bp.amount * dot * dot * dot;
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

const uint32_t BARK = argb(0.36f, 0.26f, 0.17f);
const uint32_t BARK_DARK = argb(0.25f, 0.18f, 0.12f);

Builder broadleaf_tree() {
  Builder b;
  Rng rng{17};
  lathe(b, {0, -0.3f, 0}, {0, 1, 0}, {{0, 0.32f}, {0.6f, 0.24f}, {2.2f, 0.17f}, {3.0f, 0.12f}}, 8,
        {BARK_DARK, BARK, BARK, BARK});
  blob(b, {0, 3.6f, 0}, {1.7f, 1.4f, 1.7f}, 7, 12, rng, 0.25f, argb(0.14f, 0.30f, 0.09f), argb(0.36f, 0.58f, 0.20f));
  blob(b, {0.8f, 4.3f, 0.3f}, {1.0f, 0.9f, 1.0f}, 6, 10, rng, 0.2f, argb(0.16f, 0.34f, 0.10f), argb(0.42f, 0.64f, 0.22f));
  blob(b, {-0.6f, 4.6f, -0.5f}, {0.9f, 0.8f, 0.9f}, 6, 10, rng, 0.2f, argb(0.16f, 0.34f, 0.10f), argb(0.45f, 0.66f, 0.24f));
  return b;
}

Builder conifer_tree() {
  Builder b;
  lathe(b, {0, -0.3f, 0}, {0, 1, 0}, {{0, 0.22f}, {1.6f, 0.16f}, {5.5f, 0.05f}}, 7, {BARK_DARK, BARK, BARK});
  const uint32_t dark = argb(0.07f, 0.22f, 0.12f), light = argb(0.16f, 0.40f, 0.20f);
  float y = 1.2f, r = 1.7f;
  for (int tier = 0; tier < 4; tier++) {
    lathe(b, {0, y, 0}, {0, 1, 0}, {{0, 0.15f}, {0.05f, r}, {0.35f, r * 0.85f}, {1.9f - 0.2f * tier, 0}}, 11,
          {dark, dark, light, light});
    y += 1.15f;
    r *= 0.76f;
  }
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

R3dMeshDesc to_r3d(const Builder& b) {
  // Area-weighted vertex normals.
  std::vector<V3> nrm(b.pos.size(), V3{0, 0, 0});
  for (size_t i = 0; i < b.idx.size(); i += 3) {
    V3 a = b.pos[b.idx[i]], c1 = b.pos[b.idx[i + 1]], c2 = b.pos[b.idx[i + 2]];
    V3 n = cross(c1 - a, c2 - a);
    for (int k = 0; k < 3; k++) nrm[b.idx[i + k]] = nrm[b.idx[i + k]] + n;
  }
  R3dMeshDesc m;
  m.shader = "instMesh.sh";
  m.class_name = "Simple";
  m.elements = {{0, 0, 3, 0, 0}, {12, 0, 3, 1, 0}, {24, 0, 5, 2, 0}};  // position, normal, colour
  m.stride = 28;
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
    uint8_t bytes[28];
    memcpy(bytes, f, 24);
    memcpy(bytes + 24, &b.color[i], 4);
    m.vertices.insert(m.vertices.end(), bytes, bytes + 28);
  }
  m.indices = b.idx;
  return m;
}

// Draws one mesh into a cell of the sheet: view from the side, tilted 25
// degrees down, scaled to fit; a depth buffer per cell; Lambert light from the
// upper left plus some ambient.
void preview_mesh(const Builder& b, std::vector<uint8_t>& rgb, int sheet_w, int x0, int cell) {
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
        uint8_t* out = &rgb[((size_t)y * sheet_w + x0 + x) * 3];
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
    const char* name;
    Builder mesh;
  } meshes[] = {
      {"tree1", broadleaf_tree()},  {"tree1f", conifer_tree()}, {"tree1flod", conifer_tree()},
      {"tree_palm", palm_tree()},   {"tree_dead", dead_tree()},  {"stone1", stone(3)},
      {"stone2", stone(11)},        {"menhir1", menhir(3.2f, 0.55f, 21)}, {"menhir2", menhir(2.4f, 0.7f, 33)},
      {"stone_cup1", stone_cup()},
  };
  for (const Named& n : meshes) {
    if (n.mesh.pos.size() > 65535) {
      fprintf(stderr, "make_meshes: %s has too many vertices\n", n.name);
      return 1;
    }
    std::string path = std::string(argv[1]) + "/" + n.name + ".r3d";
    if (!write_r3d_file(path.c_str(), build_r3d(to_r3d(n.mesh)))) {
      fprintf(stderr, "make_meshes: can't write %s\n", path.c_str());
      return 1;
    }
    printf("%s: %zu vertices, %zu triangles\n", n.name, n.mesh.pos.size(), n.mesh.idx.size() / 3);
  }
  if (argc == 3) {
    const int cell = 160, count = (int)(sizeof(meshes) / sizeof(meshes[0]));
    std::vector<uint8_t> rgb((size_t)cell * count * cell * 3, 40);
    for (int i = 0; i < count; i++) preview_mesh(meshes[i].mesh, rgb, cell * count, i * cell, cell);
    if (!stbi_write_png(argv[2], cell * count, cell, 3, rgb.data(), cell * count * 3)) return 1;
  }
  return 0;
}
