// Instanced meshes on the real device (llvmpipe when headless), 1280 x 720:
//   inst_10k_simple_ms  10,000 broadleaf trees (the generated tree1 mesh) of
//                       one simple renderer queued and drawn per frame,
//                       seen in perspective over a 100 x 100 grid, the
//                       forward shader; the frame is waited for.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include "base/config.h"
#include "bench/bench.h"
#include "bench/bench_device.h"
#include "render/d3d_render.h"
#include "render/instRender.h"
#include "render/mesh.h"
#include "render/renderBatch.h"

int main() {
  // A private application folder seeing the game's shaders and meshes.
  BenchDevice dev;
  if (!make_bench_app_folder(dev) || !link_into_bench_app(dev, QV_BENCH_SOURCE_DIR "/data/shaders", "shaders") ||
      !link_into_bench_app(dev, QV_BENCH_GAME_DIR "/meshes", "meshes") || !open_bench_device(dev))
    return 1;
  gfx_quality = 0;
  SimpleInstRender trees;
  trees.init("meshes/tree1.r3d");

  // The camera 20 units up behind the grid's near edge, looking down 25
  // degrees over it; the grid spans 300 x 300 units.
  Matrix44 view = Matrix44::identity();
  float pitch = 25.0f * 3.14159265f / 180.0f, c = cosf(pitch), s = sinf(pitch);
  // Rows of the camera: right, up, forward; view = its inverse.
  float up[3] = {0, c, s}, fwd[3] = {0, -s, c}, eye[3] = {150, 20, -20};
  float right[3] = {1, 0, 0};
  for (int i = 0; i < 3; i++) view.m[i][0] = right[i], view.m[i][1] = up[i], view.m[i][2] = fwd[i];
  for (int k = 0; k < 3; k++) {
    const float* axis = k == 0 ? right : k == 1 ? up : fwd;
    view.m[3][k] = -(eye[0] * axis[0] + eye[1] * axis[1] + eye[2] * axis[2]);
  }
  set_view_tm(view);
  set_proj_tm(1.0f, 1280.0f / 720.0f, 0.5f, 500.0f);
  Matrix44 glob;
  get_glob_tm(glob);
  set_vs_consts(0, &glob.m[0][0], 4);
  float cam[16] = {1, 0, 0, 0, up[0], up[1], up[2], 0, fwd[0], fwd[1], fwd[2], 0, eye[0], eye[1], eye[2], 1};
  set_vs_consts(4, cam, 4);
  float fog[4] = {0, 0, 0, 0};
  set_vs_consts(8, fog, 1);
  float sky[12][4] = {};
  sky[0][0] = sky[0][1] = sky[0][2] = 1;
  sky[1][1] = sky[2][1] = 0.3f;
  set_ps_consts(1, &sky[0][0], 12);
  set_vs_consts(31, &sky[0][0], 12);
  float light[4] = {0.4f, 0.8f, -0.4f, 0};
  set_ps_consts(13, light, 1);

  set_render_target(nullptr, 0, true);
  set_viewport(0, 0, 1280, 720);
  set_zenable(true);
  set_zwrite(true);
  set_cull_mode(1);
  const int side = 100;
  double frame = bench_seconds_per_call([&] {
    clear_view(0xFF6080A0u);
    for (int row = 0; row < side; row++) {
      SimpleInstance* rec = (SimpleInstance*)trees.add_instances(side);
      for (int col = 0; col < side; col++) {
        float a = (float)(row * 31 + col * 17) * 0.1f;
        float ca = cosf(a), sa = sinf(a);
        rec[col] = SimpleInstance{{ca, 0, sa}, {0, 1, 0}, {-sa, 0, ca}, {col * 3.0f, 0, row * 3.0f}, 0xFFFFFFFFu};
      }
    }
    start_inst_render();
    trees.render();
    end_inst_render();
    flush_gpu();
  });
  bench_print("inst_10k_simple_ms", frame * 1000.0, "ms");
  trees.close();
  free_inst_chunks();
  close_bench_device(dev);
  return 0;
}
