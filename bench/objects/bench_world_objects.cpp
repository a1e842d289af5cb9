// The living world in a busy state: 1,000 trees, 50 monsters, 20 gatherers
// walking between their wells and a castle, a few hundred particles' worth
// of fire, over rolling land with a lake. Figures:
//   gameobj_update_ms  one world step of the module (update_gameobj)
//   gameobj_render_ms         the module's share of a drawing pass: the
//                             records of every object near the camera queued
//   gameobj_render_submit_ms  the whole pass on the CPU: queued and handed to
//                             the driver, whose vertex work on llvmpipe runs
//                             in the draw calls; the rasterising, which waits
//                             for the frame's end, is not counted
#include <SDL2/SDL.h>
#include <epoxy/gl.h>
#include <cmath>
#include <cstdlib>
#include <dlfcn.h>
#include "bench/bench.h"
#include "fx/trailFx.h"
#include "gameobj/classes.h"
#include "objects/gameobj_host.h"
#include "objects/gameobj_ops.h"
#include "objects/object_lists.h"
#include "platform/paths.h"
#include "render/d3d_render.h"
#include "render/renderBatch.h"
#include "render/view.h"
#include "world/heightmap.h"
#include "world/noise.h"

namespace {

BaseObject* make(const char* cls, float x, float z) {
  WorldObj* o = (WorldObj*)new_gameobj_by_id(gameobj_id_by_name(cls));
  o->pos = v_make(x, get_land_height(x, z), z, 1);
  o->rng = (uint32_t)o->ser_id * 2654435761u;
  return o;
}

void build_busy_world() {
  using namespace HeightmapData;
  for (int z = 0; z < 256; z++)
    for (int x = 0; x < 256; x++) {
      int i = hmap_index(x, z);
      hmap[i] = target_hmap[i] = 6.0f * sinf(x * 0.05f) * cosf(z * 0.04f) + 2.0f;
      water[i].amount = hmap[i] < -2.0f ? -2.0f - hmap[i] + 0.5f : 0.0f;
    }
  Player* p = create_player(v_make(128, 20, 128, 1));
  CastleObject* castle = (CastleObject*)new_gameobj_by_id(gameobj_id_by_name("CastleObject"));
  castle->pos = v_make(128, get_land_height(128, 128), 128, 1);
  p->castle = castle;
  for (int i = 0; i < 1000; i++) {
    TreeObject* t = (TreeObject*)make("TreeObject", hmfrnd(), hmfrnd());
    t->kind = i % 3 == 0 ? TREE_FIR : TREE_BROADLEAF;
    t->growth = 0.4f + 0.5f * frnd();
  }
  for (int i = 0; i < 20; i++) {
    ManaBall* w = (ManaBall*)make("ManaBall", hmfrnd(), hmfrnd());
    w->claimed = 1;
  }
  for (int i = 0; i < 50; i++) {
    const char* kinds[] = {"LandMonster", "LandMonster", "WyvernMonster", "BirdMonster", "BirdMonster"};
    BaseMonster* m = (BaseMonster*)make(kinds[i % 5], hmfrnd(), hmfrnd());
    if (m->getClassId() != gameobj_id_by_name("LandMonster")) m->pos = v_add(m->pos, v_make(0, 12, 0, 0));
    m->goal = m->pos;
  }
  // The first steps bin everything, summon the gatherers and set a few
  // trees burning (their fire is the effects' share of the step).
  update_gameobj(0.05f);
  for (int i = 0; i < 12; i++) {
    vec4f at = ((TreeObject*)TreeObject_list[i * 80])->pos;
    HeightmapData::water[hmap_index((int)lrintf(v_x(at)), (int)lrintf(v_z(at)))].amount = -0.2f;
  }
  for (int i = 0; i < 20; i++) update_gameobj(0.05f);
}

}  // namespace

int main() {
  snprintf(app_path, sizeof(app_path), "%s/", QV_GAME_DIR);
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  HeightmapData::init_grids();
  HeightmapData::reset();
  reset_common_fx();
  bool with_device = SDL_Init(SDL_INIT_VIDEO) == 0;
  SDL_Window* win = with_device ? SDL_CreateWindow("bench", 0, 0, 1280, 720, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN) : nullptr;
  with_device = win && init_d3d(win, 1280, 720, false, false);
  if (with_device) common_vb_writer.init(65536, 4);
  load_gameobj_module(QV_GAME_DIR "/" GAMEOBJ_MODULE_FILE);
  init_gameobj();
  if (with_device) init_inst_render();
  game_rnd_seed = 7;
  build_busy_world();

  int steps = 0;
  double t = bench_seconds_per_call([&] {
    update_gameobj(0.05f);
    update_common_fx(0.05f);
    steps++;
  });
  bench_print("gameobj_update_ms", t * 1000.0, "ms");
  printf("# after %d steps: %d trees, %d monsters alive, %d gatherers\n", steps, TreeObject_list.count(),
         count_alive_monsters(), ManaGatherer_list.count());

  if (with_device) {
    // The camera over the middle of the map, looking across it.
    cur_view_itm = Matrix44::identity();
    cur_view_itm.m[3][0] = 128, cur_view_itm.m[3][1] = 30, cur_view_itm.m[3][2] = 128;
    set_back_buffer_target();
    // The module's queuing alone, through its extra entry point; each
    // round's records are then drawn, outside the timing.
    void* handle = dlopen(QV_GAME_DIR "/" GAMEOBJ_MODULE_FILE, RTLD_NOW | RTLD_NOLOAD);
    auto lookup = handle ? (void* (*)(const char*))dlsym(handle, "get_gameobj_func_by_name") : nullptr;
    auto queue = lookup ? (void (*)(bool))lookup("queue_world_instances") : nullptr;
    if (queue) {
      double best_queue = 1e30;
      for (int round = 0; round < 3; round++) {
        int n = bench_count(30, 2);
        double sum = 0;
        for (int i = 0; i < n; i++) {
          double t0 = bench_now_sec();
          queue(false);
          sum += bench_now_sec() - t0;
          do_inst_render(0.0f);
          glFinish();
        }
        best_queue = fmin(best_queue, sum / n);
      }
      bench_print("gameobj_render_ms", best_queue * 1000.0, "ms");
    }
    if (handle) dlclose(handle);
    double best = 1e30;
    for (int round = 0; round < 3; round++) {
      int n = bench_count(30, 2);
      double sum = 0;
      for (int i = 0; i < n; i++) {
        double t0 = bench_now_sec();
        render_gameobj(0.0f);
        sum += bench_now_sec() - t0;
        glFinish();
      }
      best = fmin(best, sum / n);
    }
    bench_print("gameobj_render_submit_ms", best * 1000.0, "ms");
  } else {
    printf("# gameobj_render_ms: no render device\n");
  }

  remove_all_gameobj();
  if (with_device) close_inst_render();
  unload_gameobj_module();
  return 0;
}
