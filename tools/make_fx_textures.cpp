// Draws the effect textures procedurally and writes them as DDS files:
//
// blendfx.dds (512 x 256, A8R8G8B8), particles drawn with alpha blending:
//   row 0 (y 0-63):    four smoke puffs, 64 x 64 each at x 0, 64, 128, 192;
//                      four flame tongues at x 256, 320, 384, 448
//   row 1 (y 64-127):  four dust clouds at x 0-255; four droplets at x 256-511
//   rows 2-3 (y 128-255): two large smoke clouds, 128 x 128, light at x 0 and
//                      dark at x 128; two large flames at x 256 and 384
// glowfx.dds (512 x 256, A8R8G8B8), additive particles, trails and flares:
//   y 0-63:            the trail strip (repeats along u; v 0-0.25 across it)
//   (0, 64), 64 x 64:  the trail head flare (u 0-0.125, v 0.25-0.5)
//   y 64-127, x 64-511: glow discs (soft, hard, ring), three sparks, a hard dot
//   y 128-255:         eight magic runes, 64 x 64, at x 0-255; two large glows,
//                      128 x 128, at x 256 (soft) and 384 (ring)
// lightning.dds (256 x 64): a bright core along u, v 0-1 across the bolt.
// The glow atlas and the bolt hold light to add: colour already faded to
// the edges (alpha is the same coverage). Every file carries mip levels down
// to 1/16 of its size, so small particles do not sparkle.
//
// Usage: make_fx_textures <output folder> [preview folder for PNG copies]
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>
#include "tools/dds_writer.h"
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace {

constexpr float PI = 3.14159265f;

struct Image {
  int w, h;
  std::vector<float> rgba;  // straight colour and alpha, 0..1
  Image(int w_, int h_) : w(w_), h(h_), rgba((size_t)w_ * h_ * 4, 0.0f) {}
  float* at(int x, int y) { return &rgba[((size_t)y * w + x) * 4]; }
};

// Value noise on a wrapping lattice, summed over octaves: the texture of
// smoke and flames.
float lattice(int x, int y, uint32_t seed) {
  uint32_t h = (uint32_t)x * 374761393u + (uint32_t)y * 668265263u + seed * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return (float)((h ^ (h >> 16)) & 0xFFFF) / 65535.0f;
}
float value_noise(float x, float y, int period, uint32_t seed) {
  int x0 = (int)floorf(x), y0 = (int)floorf(y);
  float fx = x - (float)x0, fy = y - (float)y0;
  fx = fx * fx * (3 - 2 * fx), fy = fy * fy * (3 - 2 * fy);
  auto l = [&](int a, int b) { return lattice(((a % period) + period) % period, ((b % period) + period) % period, seed); };
  float top = l(x0, y0) + (l(x0 + 1, y0) - l(x0, y0)) * fx;
  float bottom = l(x0, y0 + 1) + (l(x0 + 1, y0 + 1) - l(x0, y0 + 1)) * fx;
  return top + (bottom - top) * fy;
}
float fractal(float x, float y, uint32_t seed) {
  float sum = 0, amp = 0.5f;
  int period = 4;
  for (int o = 0; o < 4; o++) {
    sum += amp * value_noise(x * (float)period, y * (float)period, period, seed + (uint32_t)o);
    amp *= 0.5f;
    period *= 2;
  }
  return sum;
}
float clamp01(float v) { return v < 0 ? 0 : v > 1 ? 1 : v; }
float smooth(float a, float b, float v) {
  float t = clamp01((v - a) / (b - a));
  return t * t * (3 - 2 * t);
}

// Each cell is drawn by a function of the cell's coordinates u, v in -1..1.
template <class F>
void cell(Image& img, int x0, int y0, int size, F&& f) {
  for (int y = 0; y < size; y++)
    for (int x = 0; x < size; x++) {
      float u = ((float)x + 0.5f) / (float)size * 2 - 1, v = ((float)y + 0.5f) / (float)size * 2 - 1;
      float c[4];
      f(u, v, c);
      float* p = img.at(x0 + x, y0 + y);
      for (int k = 0; k < 4; k++) p[k] = clamp01(c[k]);
    }
}

void smoke(Image& img, int x0, int y0, int size, uint32_t seed, float shade) {
  cell(img, x0, y0, size, [&](float u, float v, float* c) {
    float r = sqrtf(u * u + v * v);
    float n = fractal(u * 0.5f + 0.5f, v * 0.5f + 0.5f, seed);
    float fine = fractal(u * 0.5f + 0.5f + 0.37f, v * 0.5f + 0.5f, seed + 100);
    // Billows: the edge pushed in and out by the noise, denser lumps inside.
    float edge = r + (n - 0.5f) * 0.8f;
    float density = smooth(0.95f, 0.4f, edge) * (0.45f + 0.75f * smooth(0.3f, 0.75f, n + 0.3f * fine));
    // Lit from above: the upper side (v < 0 in the image) brighter, the lumps shaded.
    float lit = shade * (0.85f - 0.3f * v + 0.35f * (fine - 0.5f));
    c[0] = lit, c[1] = lit, c[2] = lit * 1.03f, c[3] = clamp01(density);
  });
}

void flame(Image& img, int x0, int y0, int size, uint32_t seed) {
  cell(img, x0, y0, size, [&](float u, float v, float* c) {
    // v grows downwards in the image: the flame's root is at the bottom.
    float up = (1 - v) * 0.5f;  // 0 at the bottom, 1 at the top
    float n = fractal(u * 0.5f + 0.5f, v * 0.5f + 0.5f, seed);
    float n2 = fractal(0.3f, up * 0.5f, seed + 7);
    // A tongue filling most of the square: a round body low down, narrowing
    // into a tip that sways more the higher it goes.
    float sway = (n2 - 0.5f) * 0.9f * up * up;
    float width = 0.8f * powf(clamp01(1 - up), 0.8f) * (0.55f + 0.45f * smooth(0.0f, 0.35f, up)) + 0.03f;
    float d = fabsf(u - sway + (n - 0.5f) * 0.35f * up);
    float body = smooth(width, width * 0.25f, d);
    body *= smooth(0.0f, 0.12f, up) * smooth(1.0f, 0.55f, up + (n - 0.5f) * 0.45f);
    // Hottest in the lower middle: white-yellow core, orange body, red rim.
    float core = clamp01(body * (1.3f - 1.1f * up) - 0.15f) * smooth(width * 0.9f, 0.0f, d);
    float heat = clamp01(0.35f * body + core);
    c[0] = 1.0f, c[1] = 0.25f + 0.7f * heat, c[2] = 0.05f + 0.7f * heat * heat * heat;
    c[3] = clamp01(body * 1.15f);
  });
}

void droplet(Image& img, int x0, int y0, int size) {
  cell(img, x0, y0, size, [&](float u, float v, float* c) {
    // A drop: round below, pointed above.
    float vv = v - 0.2f;
    float rx = u / (0.45f * (vv > 0 ? 1.0f : 1 + vv * 0.9f));
    float r = sqrtf(rx * rx + (vv > 0 ? vv * vv / 0.3f : vv * vv / 0.7f));
    float body = smooth(1.0f, 0.8f, r);
    float highlight = smooth(0.25f, 0.0f, sqrtf((u + 0.12f) * (u + 0.12f) + (v - 0.15f) * (v - 0.15f)));
    c[0] = 0.55f + 0.45f * highlight, c[1] = 0.7f + 0.3f * highlight, c[2] = 0.95f, c[3] = body * (0.6f + 0.4f * highlight);
  });
}

void glow_disc(Image& img, int x0, int y0, int size, float hardness, float ring) {
  cell(img, x0, y0, size, [&](float u, float v, float* c) {
    float r = sqrtf(u * u + v * v);
    float g = 0.75f * powf(clamp01(1 - r), 1.3f + hardness * 1.5f) + 0.5f * expf(-r * r * (6 + 20 * hardness));
    if (ring > 0) g = expf(-(r - ring) * (r - ring) * 120) * smooth(1.0f, 0.9f, r) + 0.15f * g;
    g = clamp01(g);
    c[0] = c[1] = c[2] = c[3] = g;
  });
}

void spark(Image& img, int x0, int y0, int size, int rays) {
  cell(img, x0, y0, size, [&](float u, float v, float* c) {
    float r = sqrtf(u * u + v * v), a = atan2f(v, u);
    float ray = powf(fabsf(cosf(a * (float)rays * 0.5f)), 40.0f) * smooth(1.0f, 0.0f, r);
    float core = expf(-r * r * 60);
    float g = clamp01(ray + core);
    c[0] = c[1] = c[2] = c[3] = g;
  });
}

// Distance from p to the segment a-b.
float segment_distance(float px, float py, float ax, float ay, float bx, float by) {
  float dx = bx - ax, dy = by - ay;
  float t = clamp01(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy + 1e-9f));
  float ex = px - (ax + dx * t), ey = py - (ay + dy * t);
  return sqrtf(ex * ex + ey * ey);
}

// A rune: a glyph of straight strokes between points of a 3 x 4 grid (a
// stem and a few branches, picked by the seed) inside a double ring.
void rune(Image& img, int x0, int y0, int size, uint32_t seed) {
  struct Stroke {
    int a, b;
  } strokes[6];
  int n = 0;
  auto gx = [](int i) { return ((float)(i % 3) - 1.0f) * 0.3f; };
  auto gy = [](int i) { return ((float)(i / 3) - 1.5f) * 0.28f; };
  int stem = (int)(lattice((int)seed, 0, 3) * 3) % 3;
  strokes[n++] = {stem, stem + 9};  // the stem, top to bottom
  for (int k = 1; n < 5; k++) {
    int a = (int)(lattice((int)seed, k, 11) * 12) % 12, b = (int)(lattice((int)seed, k, 23) * 12) % 12;
    int dxg = abs(a % 3 - b % 3), dyg = abs(a / 3 - b / 3);
    if (a == b || dxg > 1 || dyg > 2 || (dxg == 0 && dyg == 0)) continue;  // short strokes only
    strokes[n++] = {a, b};
    if (k > 40) break;
  }
  cell(img, x0, y0, size, [&](float u, float v, float* c) {
    float r = sqrtf(u * u + v * v);
    float g = expf(-(r - 0.82f) * (r - 0.82f) * 900) * 0.9f + expf(-(r - 0.7f) * (r - 0.7f) * 2500) * 0.5f;
    float d = 1;
    for (int i = 0; i < n; i++) d = fminf(d, segment_distance(u, v, gx(strokes[i].a), gy(strokes[i].a), gx(strokes[i].b), gy(strokes[i].b)));
    g += expf(-d * d * 1400) + 0.35f * expf(-d * d * 120);
    // Ticks around the ring, like letters of a circle of script.
    float a = atan2f(v, u);
    float tick = powf(fabsf(cosf(a * 6 + (float)seed)), 60.0f) * expf(-(r - 0.76f) * (r - 0.76f) * 1500);
    g += 0.8f * tick + 0.15f * expf(-r * r * 2.5f);
    g = clamp01(g);
    c[0] = c[1] = c[2] = c[3] = g;
  });
}

void trail_strip(Image& img) {
  for (int y = 0; y < 64; y++)
    for (int x = 0; x < img.w; x++) {
      float across = ((float)y + 0.5f) / 64 * 2 - 1;
      float n = fractal((float)x / (float)img.w, 0.3f, 41);
      float g = expf(-across * across * 4) * (0.75f + 0.5f * (n - 0.5f)) + 0.5f * expf(-across * across * 40);
      float* p = img.at(x, y);
      p[0] = p[1] = p[2] = p[3] = clamp01(g);
    }
}

std::vector<uint8_t> to_argb(const Image& img) {
  std::vector<uint8_t> out;
  out.reserve(img.rgba.size());
  for (size_t i = 0; i < img.rgba.size(); i += 4) {
    auto b = [&](float v) { return (uint8_t)(clamp01(v) * 255 + 0.5f); };
    out.push_back(b(img.rgba[i + 2]));
    out.push_back(b(img.rgba[i + 1]));
    out.push_back(b(img.rgba[i + 0]));
    out.push_back(b(img.rgba[i + 3]));
  }
  return out;
}

// Half the size: each texel the mean of four. Colours of blended pictures
// are weighted by their alpha, so that the clear texels around a picture do
// not darken its edge; light to add is averaged as it is.
Image half_size(const Image& img, bool additive) {
  Image out(img.w / 2, img.h / 2);
  for (int y = 0; y < out.h; y++)
    for (int x = 0; x < out.w; x++) {
      float sum[4] = {0, 0, 0, 0}, plain[3] = {0, 0, 0};
      for (int k = 0; k < 4; k++) {
        const float* p = const_cast<Image&>(img).at(2 * x + (k & 1), 2 * y + (k >> 1));
        for (int c = 0; c < 3; c++) sum[c] += p[c] * p[3], plain[c] += p[c];
        sum[3] += p[3];
      }
      float* o = out.at(x, y);
      for (int c = 0; c < 3; c++) o[c] = !additive && sum[3] > 1e-6f ? sum[c] / sum[3] : plain[c] * 0.25f;
      o[3] = sum[3] * 0.25f;
    }
  return out;
}

constexpr int MIP_LEVELS = 5;

bool write_image(const Image& img, const std::string& folder, const char* name, const char* preview, bool additive) {
  std::vector<uint8_t> levels = to_argb(img);
  Image level = img;
  for (int i = 1; i < MIP_LEVELS; i++) {
    level = half_size(level, additive);
    std::vector<uint8_t> bytes = to_argb(level);
    levels.insert(levels.end(), bytes.begin(), bytes.end());
  }
  std::vector<uint8_t> file = build_dds(DDSW_A8R8G8B8, img.w, img.h, MIP_LEVELS, levels);
  std::string path = folder + "/" + name + ".dds";
  if (!write_dds_file(path.c_str(), file)) {
    fprintf(stderr, "make_fx_textures: can't write %s\n", path.c_str());
    return false;
  }
  if (preview) {
    // Over black: blended textures as colour times alpha, additive ones
    // (whose colour already fades with the alpha) as their colour.
    std::vector<uint8_t> rgb;
    for (size_t i = 0; i < img.rgba.size(); i += 4)
      for (int k = 0; k < 3; k++)
        rgb.push_back((uint8_t)(clamp01(img.rgba[i + k] * (additive ? 1.0f : img.rgba[i + 3])) * 255 + 0.5f));
    std::string png = std::string(preview) + "/" + name + ".png";
    stbi_write_png(png.c_str(), img.w, img.h, 3, rgb.data(), img.w * 3);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: make_fx_textures <output folder> [preview folder]\n");
    return 2;
  }
  const char* preview = argc > 2 ? argv[2] : nullptr;

  Image blend(512, 256);
  for (int i = 0; i < 4; i++) smoke(blend, i * 64, 0, 64, 10 + (uint32_t)i, 0.55f + 0.1f * (float)i);
  for (int i = 0; i < 4; i++) flame(blend, 256 + i * 64, 0, 64, 20 + (uint32_t)i);
  for (int i = 0; i < 4; i++) smoke(blend, i * 64, 64, 64, 30 + (uint32_t)i, 0.45f);
  for (int i = 0; i < 4; i++) droplet(blend, 256 + i * 64, 64, 64);
  smoke(blend, 0, 128, 128, 40, 0.9f);  // light, for rising smoke
  smoke(blend, 128, 128, 128, 41, 0.35f);
  flame(blend, 256, 128, 128, 42);
  flame(blend, 384, 128, 128, 43);
  // Dust is warmer than smoke.
  for (int y = 64; y < 128; y++)
    for (int x = 0; x < 256; x++) {
      float* p = blend.at(x, y);
      p[0] *= 1.25f, p[1] *= 1.05f, p[2] *= 0.8f;
    }

  Image glow(512, 256);
  trail_strip(glow);
  glow_disc(glow, 0, 64, 64, 0.3f, 0);  // trail head flare
  glow_disc(glow, 64, 64, 64, 0.0f, 0);
  glow_disc(glow, 128, 64, 64, 1.0f, 0);
  glow_disc(glow, 192, 64, 64, 0.5f, 0.7f);
  spark(glow, 256, 64, 64, 4);
  spark(glow, 320, 64, 64, 6);
  spark(glow, 384, 64, 64, 8);
  glow_disc(glow, 448, 64, 64, 2.0f, 0);
  for (int i = 0; i < 8; i++) rune(glow, (i % 4) * 64, 128 + (i / 4) * 64, 64, 50 + (uint32_t)i);
  glow_disc(glow, 256, 128, 128, 0.1f, 0);
  glow_disc(glow, 384, 128, 128, 0.2f, 0.8f);

  Image bolt(256, 64);
  for (int y = 0; y < 64; y++)
    for (int x = 0; x < 256; x++) {
      float across = ((float)y + 0.5f) / 64 * 2 - 1;
      float n = fractal((float)x / 256.0f, 0.7f, 61);
      // A white-hot core and a violet-blue halo that flickers along the bolt;
      // the colour is the light added (already faded to the edges).
      float core = expf(-across * across * 90) * (0.85f + 0.3f * n);
      float halo = 0.5f * expf(-across * across * 7) * (0.5f + 0.9f * n);
      float* p = bolt.at(x, y);
      p[0] = clamp01(core + halo * 0.55f), p[1] = clamp01(core + halo * 0.65f), p[2] = clamp01(core + halo);
      p[3] = clamp01(core + halo);
    }

  std::string out = argv[1];
  if (!write_image(blend, out, "blendfx", preview, false) || !write_image(glow, out, "glowfx", preview, true) ||
      !write_image(bolt, out, "lightning", preview, true))
    return 1;
  return 0;
}
