// The module's meshes in whole frames: the real game-object module loaded,
// its global renderers initialised, a stone queued the way a tool queues
// scenery and a patch of house cells drawn through render_building, both
// seen in the scene image of each quality where the bare land shows clay.
#include <gtest/gtest.h>
#include <cstdlib>
#include <string>
#include "base/config.h"
#include "objects/gameobj_host.h"
#include "objects/gameobj_ops.h"
#include "render/instRender.h"
#include "scene/hmRender.h"
#include "scene/postfx.h"
#include "scene/sky.h"
#include "tests/render/gl_fixture.h"
#include "tests/scene/scene_fixture.h"
#include "world/heightmap.h"

using namespace HeightmapData;

namespace {

void queue_stone(bool) {
  // A stone twice its size, 9 cells ahead of the camera, where it looks.
  SimpleInstance s{{2, 0, 0}, {0, 2, 0}, {0, 0, 2}, {128, 0, 109}, 0xFFFFFFFFu};
  *(SimpleInstance*)stone1_inst.add_instances(1) = s;
}

class SceneMeshes : public testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    clay_world_scene(GetParam());
    load_gameobj_module((std::string(getenv("QV_GAME_DIR")) + "/" GAMEOBJ_MODULE_FILE).c_str());
    ASSERT_NE(init_inst_render, nullptr);
    init_inst_render();
  }
  void TearDown() override {
    inst_extra_queue = nullptr;
    close_inst_render();
    unload_gameobj_module();
    EXPECT_EQ(stone1_inst.mesh, nullptr);
  }
  Rgb centre_after_frames() {
    place_camera(v_make(128, 5, 100, 1), -0.5f);
    settle_scene();
    return back_pixel(TEST_WD / 2, TEST_HT / 2 + 4);
  }
};

}  // namespace

// The house cases also place the tiles with each rotation code: the codes
// that mirror an odd number of times turn the mesh inside out, and the
// paving must show all the same (drawn with the right side culled).
TEST_P(SceneMeshes, StonesAndHouseTilesShowWhereTheyStand) {
  enum What { NOTHING, STONE, HOUSE };
  struct Case {
    What what;
    uint32_t rotation;
  };
  const Case cases[] = {{NOTHING, 0}, {STONE, 0}, {HOUSE, 0}, {HOUSE, 1}, {HOUSE, 2}, {HOUSE, 3},
                        {HOUSE, 4},   {HOUSE, 5}, {HOUSE, 6}, {HOUSE, 7}};
  for (const Case& k : cases) {
    What what = k.what;
    flat_world(0, CLAY);
    if (what == STONE) inst_extra_queue = queue_stone;
    // Castle walk tiles ('e') on the cells around the looked-at point.
    if (what == HOUSE) {
      uint32_t info = info_with_ground((4u << INFO_TILE_SHIFT) | (k.rotation << INFO_TILE_ROT_SHIFT), GT_HOUSE);
      for (int z = 104; z < 114; z++)
        for (int x = 122; x < 134; x++) surface[hmap_index(x, z)].info = info;
    }
    Rgb c = centre_after_frames();
    inst_extra_queue = nullptr;
    // Clay is far redder than blue; the stone and the paving are grey.
    if (what == NOTHING) {
      EXPECT_GT(c.r - c.b, 60) << c.r << " " << c.g << " " << c.b;
    } else {
      EXPECT_LT(abs(c.r - c.b), 40) << what << " rotation " << k.rotation << ": " << c.r << " " << c.g << " " << c.b;
    }
    // Ground and paving face the sun overhead; the stone's side sees only the sky.
    if (what != STONE) {
      EXPECT_GT(c.r + c.g + c.b, 90) << what << " rotation " << k.rotation << " is lit";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Quality, SceneMeshes, testing::Values(0, 1));
