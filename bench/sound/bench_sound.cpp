// Sound figures on OpenAL Soft's loopback device with the game's own sounds
// and sound script:
//   sound_events_per_s  world sound events started and positioned per second
//                       (script call, channel, 3-D placement, start, one
//                       position update, the per-step re-wrap every 20 events)
//   mix_ms_per_s_audio  milliseconds to mix one second of audio with 32
//                       playing 3-D channels
#include <fcntl.h>
#include <unistd.h>
#include <cmath>
#include <cstdio>
#include <vector>
#include "bench/bench.h"
#include "platform/paths.h"
#include "sound/sound.h"

// The log writes to standard output, where only figures belong: it goes to
// /dev/null while sound starts and ends.
static int hide_stdout() {
  fflush(stdout);
  int saved = dup(1);
  int null_fd = open("/dev/null", O_WRONLY);
  dup2(null_fd, 1);
  close(null_fd);
  return saved;
}
static void restore_stdout(int saved) {
  fflush(stdout);
  dup2(saved, 1);
  close(saved);
}

int main() {
  snprintf(app_path, sizeof(app_path), "%s/", QV_GAME_DIR);
  int saved = hide_stdout();
  bool started = sound_start(true, SOUND_OUTPUT_LOOPBACK);
  start_sound_script(12345);
  restore_stdout(saved);
  if (!started) return 1;
  set_listener_3d_factors(1, 1, 1);
  if (*sound_missing_files_text()) {
    fprintf(stderr, "%s", sound_missing_files_text());
    return 1;
  }
  Matrix44 cam = Matrix44::identity();
  set_listener_pos(v_make(0, 0, 0, 1), v_zero(), v_make(0, 0, 1, 0), v_make(0, 1, 0, 0));

  // Events of things in the world (casts, missiles, hits, creatures).
  static const int world_events[] = {18, 19, 20, 21, 22, 24, 26, 27, 29, 30, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45};
  const int n_events = (int)(sizeof(world_events) / sizeof(world_events[0]));
  long counter = 0;
  double per_event = bench_seconds_per_call([&] {
    for (int k = 0; k < 20; k++, counter++) {
      float a = (float)counter * 0.37f;
      vec4f pos = v_make(300.0f * cosf(a), 5.0f, 300.0f * sinf(a), 1.0f);
      unsigned ch = play_sound_event(world_events[counter % n_events], pos, v_make(1, 0, 0, 0));
      update_3d_sound(ch, v_add(pos, v_make(0.5f, 0, 0, 0)), v_make(1, 0, 0, 0));
    }
    update_sound_step(0.05f, cam, v_zero(), v_make(0, 0, 0, 1));
  }) / 20.0;
  bench_print("sound_events_per_s", 1.0 / per_event, "events/s");
  stop_world_sounds();
  advance_sound_clock(1.0f);

  // 32 looping 3-D channels around the listener.
  PathString fire = make_full_path("sounds/fire_loop.wav");
  unsigned s = load_sound_sample(fire, 32, SNDF_3D | SNDF_LOOP, 0, 0, 0);
  if (!s) return 1;
  for (int i = 0; i < 32; i++) {
    unsigned ch = get_sound_sample_channel(s, true);
    float a = (float)i * 6.2831853f / 32.0f;
    set_sound_3d_params(ch, 5.0f, 256.0f);
    set_sound_3d_pos(ch, v_make(20.0f * cosf(a), 0, 20.0f * sinf(a), 1), v_make(2.0f * sinf(a), 0, 0, 0));
    set_relative_sound_pos(ch, (float)i / 32.0f);
    play_sound(ch, true);
  }
  std::vector<float> mix(SOUND_MIX_RATE * 2);
  double per_second = bench_seconds_per_call([&] { sound_render_loopback(mix.data(), SOUND_MIX_RATE); }, 1.0);
  // The figure counts only if the 32 channels were really heard.
  double energy = 0;
  for (float x : mix) energy += (double)x * x;
  if (energy <= 0) {
    fprintf(stderr, "bench_sound: the mix was silent\n");
    return 1;
  }
  bench_print("mix_ms_per_s_audio", per_second * 1000.0, "ms");
  saved = hide_stdout();
  close_sound_script();
  sound_end();
  restore_stdout(saved);
  return 0;
}
