// Generates the terrain's and the sky's textures procedurally:
//   detail.dds  256^2 A8R8G8B8, mip-mapped: three independent tileable fbm
//               noises (fine grain, patches, streaks) in r, g, b, and in a
//               a grain of two-texel lattice cells (the close-up grain)
//   foam.dds    256^2: cellular foam streaks in r, soft noise in g
//   lava.dds    256^2: r heat (cracks between crust plates), g hot-spot
//               brightness, b crust relief
//   noise.dds   64^2, no mips: white noise per texel in every channel
// Usage: make_textures <output folder>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>
#include "tools/dds_writer.h"

// A small integer hash: the same output for the same input on every machine.
static uint32_t hash3(int x, int y, uint32_t seed) {
  uint32_t h = (uint32_t)x * 0x8DA6B343u ^ (uint32_t)y * 0xD8163841u ^ seed * 0xCB1AB31Fu;
  h ^= h >> 13;
  h *= 0x5BD1E995u;
  h ^= h >> 15;
  return h;
}
static float hash01(int x, int y, uint32_t seed) { return (float)(hash3(x, y, seed) & 0xFFFFFF) / 16777215.0f; }

// Value noise tiling with the period p (in lattice cells).
static float value_noise(float x, float y, int p, uint32_t seed) {
  int ix = (int)floorf(x), iy = (int)floorf(y);
  float fx = x - (float)ix, fy = y - (float)iy;
  fx = fx * fx * (3 - 2 * fx);
  fy = fy * fy * (3 - 2 * fy);
  auto v = [&](int a, int b) { return hash01(((a % p) + p) % p, ((b % p) + p) % p, seed); };
  float top = v(ix, iy) + (v(ix + 1, iy) - v(ix, iy)) * fx;
  float bot = v(ix, iy + 1) + (v(ix + 1, iy + 1) - v(ix, iy + 1)) * fx;
  return top + (bot - top) * fy;
}

// Fractal sum over octaves, tiling over the texture of size n.
static float fbm(int x, int y, int n, int base_period, int octaves, uint32_t seed) {
  float sum = 0, amp = 0.5f, norm = 0;
  int p = base_period;
  for (int o = 0; o < octaves; o++) {
    float s = (float)p / (float)n;
    sum += amp * value_noise((float)x * s, (float)y * s, p, seed + (uint32_t)o * 101u);
    norm += amp;
    amp *= 0.5f;
    p *= 2;
  }
  return sum / norm;
}

// Distance to the nearest and second nearest feature point (tiling cells of period p).
static void cellular(float x, float y, int p, uint32_t seed, float& d1, float& d2) {
  int ix = (int)floorf(x), iy = (int)floorf(y);
  d1 = d2 = 1e9f;
  for (int dy = -1; dy <= 1; dy++)
    for (int dx = -1; dx <= 1; dx++) {
      int cx = ix + dx, cy = iy + dy;
      int wx = ((cx % p) + p) % p, wy = ((cy % p) + p) % p;
      float px = (float)cx + hash01(wx, wy, seed), py = (float)cy + hash01(wx, wy, seed + 7);
      float d = sqrtf((px - x) * (px - x) + (py - y) * (py - y));
      if (d < d1) {
        d2 = d1;
        d1 = d;
      } else if (d < d2) {
        d2 = d;
      }
    }
}

static uint8_t to8(float v) {
  v = v < 0 ? 0 : v > 1 ? 1 : v;
  return (uint8_t)lrintf(v * 255.0f);
}

struct Image {
  int n;
  std::vector<float> px;  // n * n * 4: r, g, b, a
};

// Levels of A8R8G8B8 data (bytes b, g, r, a), box-filtered down to 1 x 1.
static std::vector<uint8_t> levels_of(const Image& img, int& levels) {
  std::vector<uint8_t> out;
  std::vector<float> cur = img.px;
  int n = img.n;
  levels = 0;
  for (;;) {
    for (int i = 0; i < n * n; i++) {
      out.push_back(to8(cur[i * 4 + 2]));
      out.push_back(to8(cur[i * 4 + 1]));
      out.push_back(to8(cur[i * 4 + 0]));
      out.push_back(to8(cur[i * 4 + 3]));
    }
    levels++;
    if (n == 1) break;
    int m = n / 2;
    std::vector<float> next((size_t)m * m * 4);
    for (int y = 0; y < m; y++)
      for (int x = 0; x < m; x++)
        for (int c = 0; c < 4; c++)
          next[(y * m + x) * 4 + c] =
              0.25f * (cur[((2 * y) * n + 2 * x) * 4 + c] + cur[((2 * y) * n + 2 * x + 1) * 4 + c] +
                       cur[((2 * y + 1) * n + 2 * x) * 4 + c] + cur[((2 * y + 1) * n + 2 * x + 1) * 4 + c]);
    cur.swap(next);
    n = m;
  }
  return out;
}

static bool write_image(const std::string& path, const Image& img, bool mips) {
  int levels = 1;
  std::vector<uint8_t> data;
  if (mips) {
    data = levels_of(img, levels);
  } else {
    for (int i = 0; i < img.n * img.n; i++) {
      data.push_back(to8(img.px[i * 4 + 2]));
      data.push_back(to8(img.px[i * 4 + 1]));
      data.push_back(to8(img.px[i * 4 + 0]));
      data.push_back(to8(img.px[i * 4 + 3]));
    }
  }
  if (!write_dds_file(path.c_str(), build_dds(DDSW_A8R8G8B8, img.n, img.n, levels, data))) {
    fprintf(stderr, "make_textures: can't write %s\n", path.c_str());
    return false;
  }
  return true;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: make_textures <output folder>\n");
    return 2;
  }
  std::string dir = argv[1];
  const int N = 256;
  Image detail{N, std::vector<float>((size_t)N * N * 4)};
  Image foam{N, std::vector<float>((size_t)N * N * 4)};
  Image lava{N, std::vector<float>((size_t)N * N * 4)};
  for (int y = 0; y < N; y++)
    for (int x = 0; x < N; x++) {
      float* d = &detail.px[(y * N + x) * 4];
      d[0] = 0.5f + (fbm(x, y, N, 16, 4, 11) - 0.5f) * 1.6f;
      d[1] = fbm(x, y, N, 4, 5, 23);
      // Streaks: noise stretched along x.
      d[2] = 0.5f + (value_noise((float)x * 4.0f / N, (float)y * 32.0f / N, 4 * 1, 37) - 0.5f) * 0.8f +
             (fbm(x, y, N, 32, 2, 41) - 0.5f) * 0.5f;
      // The land reads the close-up grain with the other three in one
      // read: it only shows where the texture is magnified, near the camera.
      d[3] = 0.5f + (value_noise((float)x * 0.5f, (float)y * 0.5f, N / 2, 43) - 0.5f) * 0.8f;
      float c1, c2;
      cellular((float)x * 8.0f / N, (float)y * 8.0f / N, 8, 53, c1, c2);
      float edge = 1.0f - fminf(1.0f, (c2 - c1) * 3.0f);
      float* f = &foam.px[(y * N + x) * 4];
      f[0] = edge * (0.55f + 0.45f * fbm(x, y, N, 16, 3, 61));
      f[1] = fbm(x, y, N, 8, 4, 67);
      f[2] = f[0];
      f[3] = 1;
      float l1, l2;
      cellular((float)x * 6.0f / N, (float)y * 6.0f / N, 6, 71, l1, l2);
      float crack = 1.0f - fminf(1.0f, (l2 - l1) * 2.2f);
      float warm = fbm(x, y, N, 8, 4, 79);
      float* l = &lava.px[(y * N + x) * 4];
      l[0] = fminf(1.0f, crack * 0.9f + (warm - 0.5f) * 0.5f + 0.1f);
      l[1] = fbm(x, y, N, 16, 3, 83);
      l[2] = 0.5f + (fbm(x, y, N, 32, 3, 89) - 0.5f) * 1.2f - crack * 0.3f;
      l[3] = 1;
    }
  const int M = 64;
  Image noise{M, std::vector<float>((size_t)M * M * 4)};
  for (int y = 0; y < M; y++)
    for (int x = 0; x < M; x++)
      for (int c = 0; c < 4; c++) noise.px[(y * M + x) * 4 + c] = hash01(x, y, 97u + (uint32_t)c);
  bool ok = write_image(dir + "/detail.dds", detail, true) && write_image(dir + "/foam.dds", foam, true) &&
            write_image(dir + "/lava.dds", lava, true) && write_image(dir + "/noise.dds", noise, false);
  return ok ? 0 : 1;
}
