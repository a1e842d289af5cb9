// Land that moves draws a game random number each time its octant's sound
// starts. The wrapper keeps the channels' playing state itself, so a machine
// without an audio device starts (and draws for) the same sounds as one
// with a device, and the world comes out the same.
#include <gtest/gtest.h>
#include <cstring>
#include "platform/paths.h"
#include "render/view.h"
#include "sound/sound.h"
#include "tests/world/sample_world.h"

using namespace HeightmapData;

namespace {

uint64_t fnv1a(uint64_t h, const void* data, size_t n) {
  const unsigned char* p = (const unsigned char*)data;
  for (size_t i = 0; i < n; i++) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

struct WorldRun {
  uint64_t hash;
  int draws;           // game random draws made by the land sounds
  int steps_playing;   // steps with some land sound playing
};

// Land rises in bursts around the camera, in a different octant each time,
// with quiet steps between, for 300 steps of world and sound.
WorldRun run_world(SoundOutput output) {
  make_sample_world(77);
  memcpy(target_hmap, hmap, HMAP_CELLS * sizeof(float));
  cur_view_itm = Matrix44::identity();
  cur_view_itm.m[3][0] = 128.0f;
  cur_view_itm.m[3][2] = 128.0f;
  sound_start(true, output);
  start_sound_script(game_rnd_seed);
  set_listener_3d_factors(1, 1, 1);
  EXPECT_STREQ(sound_missing_files_text(), "");
  WorldRun r = {0, 0, 0};
  const int offsets[4][2] = {{40, 0}, {0, 40}, {-40, 0}, {0, -40}};
  for (int step = 0; step < 300; step++) {
    if (step % 75 == 0) {
      int k = step / 75;
      int cx = 128 + offsets[k][0], cz = 128 + offsets[k][1];
      for (int z = cz - 3; z <= cz + 3; z++)
        for (int x = cx - 3; x <= cx + 3; x++) target_hmap[z * HMAP_SIZE + x] += 2.0f;
    }
    uint64_t before = game_rnd_seed;
    updateHmap(0.05f);
    r.draws += game_rnd_seed != before;
    update_sound_step(0.05f, cur_view_itm, v_zero(), v_make(128, 0, 128, 1));
    for (const LandSoundGroup& g : land_sound)
      if (is_sound_playing(g.channel)) {
        r.steps_playing++;
        break;
      }
  }
  r.hash = fnv1a(fnv1a(14695981039346656037ull, hmap, HMAP_CELLS * sizeof(float)), &game_rnd_seed,
                 sizeof(game_rnd_seed));
  stopSounds();
  close_sound_script();
  sound_end();
  return r;
}

}  // namespace

TEST(SoundDeterminism, WorldIsTheSameWithAndWithoutAnAudioDevice) {
  const char* game_dir = getenv("QV_GAME_DIR");
  ASSERT_NE(game_dir, nullptr);
  snprintf(app_path, sizeof(app_path), "%s/", game_dir);
  WorldRun loopback = run_world(SOUND_OUTPUT_LOOPBACK);
  WorldRun none = run_world(SOUND_OUTPUT_NONE);
  EXPECT_EQ(loopback.hash, none.hash);
  EXPECT_EQ(loopback.draws, none.draws);
  EXPECT_EQ(loopback.steps_playing, none.steps_playing);
  // The land sounds really played: one draw per start, not one per step of
  // moving land.
  EXPECT_GT(loopback.steps_playing, 20);
  EXPECT_GT(loopback.draws, 0);
  EXPECT_LT(loopback.draws, loopback.steps_playing);
}
