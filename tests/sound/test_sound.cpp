// Sound heard through OpenAL Soft's loopback device: the tests play real
// files, mix real samples and measure what comes out of the left and right
// channels. The same calls also run with no output at all, where only the
// wrapper's logical state answers.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include "base/log.h"
#include "platform/paths.h"
#include "sound/sound.h"
#include "tests/support/test_support.h"

namespace {

// ---- fixtures: files and listening

// A 16-bit WAV whose sample i is f(i / rate).
template <class F>
std::string wav_bytes(int rate, int channels, float seconds, F f) {
  int frames = (int)(seconds * rate);
  std::string b;
  auto u32 = [&](uint32_t v) { b.append((const char*)&v, 4); };
  auto u16 = [&](uint16_t v) { b.append((const char*)&v, 2); };
  b += "RIFF";
  u32(36 + frames * channels * 2);
  b += "WAVEfmt ";
  u32(16);
  u16(1);
  u16((uint16_t)channels);
  u32(rate);
  u32(rate * channels * 2);
  u16((uint16_t)(channels * 2));
  u16(16);
  b += "data";
  u32(frames * channels * 2);
  for (int i = 0; i < frames; i++)
    for (int c = 0; c < channels; c++) u16((uint16_t)(int16_t)lrintf(f((float)i / rate) * 32000.0f));
  return b;
}

float tone(float t) { return 0.5f * sinf(2.0f * 3.14159265f * 440.0f * t); }

// Stereo frames heard, the logical clock advancing with them in steps of
// one simulation step.
std::vector<float> listen(float seconds) {
  int frames = (int)(seconds * SOUND_MIX_RATE);
  std::vector<float> out((size_t)frames * 2);
  const int step = SOUND_MIX_RATE / 20;
  for (int at = 0; at < frames; at += step) {
    int n = frames - at < step ? frames - at : step;
    EXPECT_TRUE(sound_render_loopback(out.data() + (size_t)at * 2, n));
    advance_sound_clock((float)n / SOUND_MIX_RATE);
  }
  return out;
}

// Root mean square of one channel (0 left, 1 right) between two times.
float rms(const std::vector<float>& mix, int channel, float from, float to) {
  size_t a = (size_t)(from * SOUND_MIX_RATE), b = (size_t)(to * SOUND_MIX_RATE);
  b = std::min(b, mix.size() / 2);
  double s = 0;
  for (size_t i = a; i < b; i++) s += (double)mix[i * 2 + channel] * mix[i * 2 + channel];
  return b > a ? (float)sqrt(s / (double)(b - a)) : 0.0f;
}
float rms_both(const std::vector<float>& mix, float from, float to) {
  return 0.5f * (rms(mix, 0, from, to) + rms(mix, 1, from, to));
}

const vec4f FRONT = v_make(0, 0, 1, 0), UP = v_make(0, 1, 0, 0);

// A temporary application folder holding the sound files and, for the
// script tests, "sound/sound.nut"; sound started on the loopback device.
class SoundTest : public testing::Test {
 protected:
  TempDir dir;
  char saved_app_path[sizeof(app_path)];

  void SetUp() override {
    memcpy(saved_app_path, app_path, sizeof(app_path));
    snprintf(app_path, sizeof(app_path), "%s/", dir.path.c_str());
    mkdir(dir.file("sound").c_str(), 0755);
    write_file(dir.file("tone.wav"), wav_bytes(22050, 1, 1.0f, tone));
    write_file(dir.file("long.wav"), wav_bytes(22050, 1, 30.0f, tone));
    ASSERT_TRUE(sound_start(true, SOUND_OUTPUT_LOOPBACK));
    set_listener_pos(v_make(0, 0, 0, 1), v_zero(), FRONT, UP);
  }
  void TearDown() override {
    close_sound_script();
    sound_end();
    set_error_message(nullptr);
    memcpy(app_path, saved_app_path, sizeof(app_path));
  }
  void write_script(const std::string& text) { write_file(dir.file("sound/sound.nut"), text); }
  // A 3-D channel of a fresh sample at the position.
  unsigned placed_tone(float x, float z) {
    unsigned s = load_sound_sample(dir.file("long.wav").c_str(), 4, SNDF_3D, 0, 0, 0);
    unsigned ch = get_sound_sample_channel(s, false);
    set_sound_3d_params(ch, 5, 256);
    set_sound_3d_pos(ch, v_make(x, 0, z, 1), v_zero());
    return ch;
  }
};

// An events table answering every event with a channel of one sample,
// except those named in `missing`.
std::string events_script(const char* sample_line, const std::vector<std::string>& missing = {}) {
  std::string s = sample_line;
  s += "\nevents <- {\n";
  for (int i = 0; i < NUM_SOUND_EVENTS; i++) {
    bool skip = false;
    for (const std::string& m : missing) skip |= m == sound_event_name[i];
    if (!skip) s += std::string("  ") + sound_event_name[i] + " = function() { return get_channel(snd) }\n";
  }
  return s + "}\n";
}

// ---- 3-D placement

TEST_F(SoundTest, PlacedSoundIsLouderOnItsSide) {
  struct Case {
    float x, z;
    vec4f front;
    int louder;  // channel expected louder
  } cases[] = {
      {20, 0, FRONT, 1},                // to the right
      {-20, 0, FRONT, 0},               // to the left
      {20, 0, v_make(0, 0, -1, 0), 0},  // to the right of a listener turned round: heard on the left
  };
  for (const Case& c : cases) {
    set_listener_pos(v_make(0, 0, 0, 1), v_zero(), c.front, UP);
    unsigned ch = placed_tone(c.x, c.z);
    ASSERT_TRUE(play_sound(ch, true));
    std::vector<float> mix = listen(0.3f);
    float loud = rms(mix, c.louder, 0.05f, 0.3f), quiet = rms(mix, 1 - c.louder, 0.05f, 0.3f);
    EXPECT_GT(loud, 0.01f) << "x " << c.x;
    EXPECT_GT(loud, 2.0f * quiet) << "x " << c.x;
    stop_sound(ch);
  }
}

TEST_F(SoundTest, WorldSoundIsWrappedNearTheListener) {
  write_script(events_script("snd <- load_sample(\"long.wav\", 4, SNDF_3D)"));
  start_sound_script(1);
  ASSERT_STREQ(sound_missing_files_text(), "");
  Matrix44 cam = Matrix44::identity();
  cam.m[3][0] = 10.0f;
  update_sound_step(0.05f, cam, v_zero(), v_make(10, 0, 0, 1));
  unsigned ch = play_sound_event(SE_land_moving, v_make(250, 7, 3, 1), v_zero());
  ASSERT_NE(ch, 0u);
  EXPECT_EQ(num_world_sounds(), 1);
  vec4f p;
  ASSERT_TRUE(get_sound_3d_pos(ch, p));
  EXPECT_FLOAT_EQ(v_x(p), -6.0f);
  EXPECT_FLOAT_EQ(v_y(p), 7.0f);
  EXPECT_FLOAT_EQ(v_z(p), 3.0f);
  // Heard where it was placed: 16 units to the listener's left.
  set_sound_3d_params(ch, 5, 256);
  std::vector<float> mix = listen(0.3f);
  EXPECT_GT(rms(mix, 0, 0.05f, 0.3f), 2.0f * rms(mix, 1, 0.05f, 0.3f));
  // The per-step re-wrap follows the listener across the wrap-around.
  cam.m[3][0] = 120.0f;
  update_sound_step(0.05f, cam, v_zero(), v_make(120, 0, 0, 1));
  ASSERT_TRUE(get_sound_3d_pos(ch, p));
  EXPECT_FLOAT_EQ(v_x(p), -6.0f);  // within 128 of 120 already
  update_sound_step(0.05f, cam, v_zero(), v_make(200, 0, 0, 1));
  ASSERT_TRUE(get_sound_3d_pos(ch, p));
  EXPECT_FLOAT_EQ(v_x(p), 250.0f);
  stop_world_sounds();
  EXPECT_EQ(num_world_sounds(), 0);
}

TEST(SoundWrap, PositionsWrapWithinHalfTheWorld) {
  struct Case {
    float p, ref, want;
  } cases[] = {{250, 10, -6}, {-6, 10, -6}, {10, 250, 266}, {138, 10, 138}, {139, 10, -117}, {-118, 10, 138}, {-117, 10, -117},
               {0, 0, 0},     {128, 0, 128}, {-128, 0, 128}, {512 + 5, 0, 5}};
  for (const Case& c : cases) {
    vec4f w = wrap_sound_pos(v_make(c.p, 1, c.p, 1), v_make(c.ref, 0, c.ref, 1));
    EXPECT_FLOAT_EQ(v_x(w), c.want) << c.p << " around " << c.ref;
    EXPECT_FLOAT_EQ(v_z(w), c.want) << c.p << " around " << c.ref;
    EXPECT_FLOAT_EQ(v_y(w), 1.0f);
  }
}

// ---- music streams

TEST_F(SoundTest, MusicLoopsFromItsLoopStartOrPlaysOnce) {
  // A 14 s piece whose loudness rises with time, so the level heard tells
  // where in the piece playback is.
  write_file(dir.file("ramp.wav"), wav_bytes(8000, 1, 14.0f, [](float t) {
               return (0.05f + 0.9f * t / 14.0f) * sinf(2.0f * 3.14159265f * 300.0f * t);
             }));
  struct Case {
    double loop_start;
    bool loops;
  } cases[] = {{12.5, true}, {-1.0, false}};
  for (const Case& c : cases) {
    unsigned m = load_sound_stream(dir.file("ramp.wav").c_str(), c.loop_start, 0, 0, 0);
    ASSERT_NE(m, 0u);
    ASSERT_TRUE(play_sound(m, true));
    std::vector<float> mix = listen(20.0f);
    float start = rms_both(mix, 0.5f, 1.0f), before_end = rms_both(mix, 13.0f, 13.8f);
    EXPECT_GT(before_end, 4.0f * start);  // it played up to its loud end
    // Heard well after the end: stream queues run ahead by at most a few
    // hundred milliseconds, so windows a second apart are safely placed.
    float later = rms_both(mix, 15.0f, 15.8f), much_later = rms_both(mix, 18.0f, 18.8f);
    if (c.loops) {
      // Going on from 12.5 s: as loud as the last 1.5 s of the piece, again and again.
      EXPECT_GT(later, 0.8f * before_end) << "loop start " << c.loop_start;
      EXPECT_GT(much_later, 0.8f * before_end);
      EXPECT_TRUE(is_sound_playing(m));
    } else {
      EXPECT_LT(later, 0.001f);
      EXPECT_LT(much_later, 0.001f);
      EXPECT_FALSE(is_sound_playing(m));
    }
    free_sound_stream(m);
  }
}

TEST_F(SoundTest, GeneratedOggMusicLoopsFromItsLoopStart) {
  const char* game_dir = getenv("QV_GAME_DIR");
  ASSERT_NE(game_dir, nullptr);
  std::string path = std::string(game_dir) + "/sounds/universe_a.ogg";
  unsigned m = load_sound_stream(path.c_str(), 12.5, 0, 0, 0);
  ASSERT_NE(m, 0u) << path;
  ASSERT_TRUE(play_sound(m, true));
  std::vector<float> mix = listen(26.0f);
  // The piece fades out over its last 1.5 s (about 18 s long); looping from
  // 12.5 s brings its middle back.
  EXPECT_GT(rms_both(mix, 2.0f, 10.0f), 0.01f);
  EXPECT_GT(rms_both(mix, 20.0f, 24.0f), 0.01f);
  EXPECT_TRUE(is_sound_playing(m));
}

TEST_F(SoundTest, ChainedMusicStartsTheNextPieceWithoutAGap) {
  write_file(dir.file("a.wav"), wav_bytes(22050, 1, 2.0f, tone));
  write_file(dir.file("b.wav"), wav_bytes(22050, 1, 2.0f, tone));
  write_script(events_script("snd <- load_sample(\"tone.wav\", 1, 0)") +
               "a <- load_chained_music(\"a.wav\")\n"
               "b <- load_chained_music(\"b.wav\")\n"
               "function do_music_chaining(ended) { if (ended == a) play_channel(b, true) }\n"
               "events.main_menu = function() { return a }\n");
  start_sound_script(1);
  ASSERT_STREQ(sound_missing_files_text(), "");
  unsigned first = play_sound_event("main_menu");
  ASSERT_NE(first, 0u);
  // Listen in steps, running the chaining check after each as the game does.
  std::vector<float> mix;
  Matrix44 cam = Matrix44::identity();
  for (int step = 0; step < 80; step++) {
    std::vector<float> part = listen(0.05f);
    mix.insert(mix.end(), part.begin(), part.end());
    update_sound_frame(cam, v_zero());
  }
  // Every 20 ms window from the start to 3.5 s holds sound: the second piece
  // began before the first one's last buffer had played.
  for (float t = 0.1f; t < 3.5f; t += 0.02f) EXPECT_GT(rms_both(mix, t, t + 0.02f), 0.05f) << "at " << t;
}

// ---- samples, channels and events

TEST_F(SoundTest, SampleWithTwoPlaybacksGivesTwoChannelsHeardTogether) {
  write_script(events_script("snd <- load_sample(\"long.wav\", 2, 0)"));
  start_sound_script(1);
  unsigned one = play_sound_event(SE_land_moving);
  std::vector<float> single = listen(0.2f);
  unsigned two = play_sound_event(SE_land_moving);
  ASSERT_NE(one, 0u);
  ASSERT_NE(two, 0u);
  EXPECT_NE(one, two);
  EXPECT_TRUE(is_sound_playing(one));
  EXPECT_TRUE(is_sound_playing(two));
  std::vector<float> both = listen(0.2f);
  // Started 0.2 s apart, a whole number of the tone's cycles: in phase,
  // twice as loud.
  EXPECT_NEAR(rms_both(both, 0.02f, 0.2f), 2.0f * rms_both(single, 0.02f, 0.2f), 0.1f * rms_both(single, 0.02f, 0.2f));
}

TEST_F(SoundTest, OverrideKindPicksThePlaybackToGiveUp) {
  // Playbacks started in order: the first loud and near, the second quiet
  // and half-way, the third medium and far.
  const float volumes[3] = {1.0f, 0.2f, 0.6f}, xs[3] = {5, 50, 100};
  struct Case {
    int playbacks, kind;
    const char* what;
    int gives_way;  // index of the playback replaced; -1: no new channel
  } cases[] = {
      {3, SOUND_OVER_POSITION, "the longest playing gives way", 0},
      {3, SOUND_OVER_VOLUME, "the quietest gives way", 1},
      {3, SOUND_OVER_DISTANCE, "the farthest gives way", 2},
      {3, SOUND_OVER_DEFAULT, "3-D default: by distance", 2},
      {3, SOUND_OVER_NONE, "none: no new channel", -1},
      {1, SOUND_OVER_POSITION, "one playback, by position", 0},
      {1, SOUND_OVER_NONE, "one playback, none", -1},
  };
  for (const Case& c : cases) {
    unsigned s = load_sound_sample(dir.file("long.wav").c_str(), c.playbacks, SNDF_3D, c.kind, 0, 0);
    ASSERT_NE(s, 0u);
    unsigned ch[3] = {};
    for (int i = 0; i < c.playbacks; i++) {
      ch[i] = get_sound_sample_channel(s, false);
      ASSERT_NE(ch[i], 0u) << c.what;
      set_sound_volume(ch[i], volumes[i]);
      set_sound_3d_pos(ch[i], v_make(xs[i], 0, 0, 1), v_zero());
      ASSERT_TRUE(play_sound(ch[i], true));
      listen(0.05f);
    }
    EXPECT_EQ(get_sound_sample_channel(s, true), 0u) << c.what;  // only-new never overrides
    unsigned fresh = get_sound_sample_channel(s, false);
    EXPECT_EQ(fresh != 0, c.gives_way >= 0) << c.what;
    for (int i = 0; i < c.playbacks; i++)
      EXPECT_EQ(is_sound_playing(ch[i]), i != c.gives_way) << c.what << ", playback " << i;
    if (fresh) {
      EXPECT_TRUE(play_sound(fresh, true));
      EXPECT_TRUE(is_sound_playing(fresh));
    }
    free_sound_sample(s);
  }
}

TEST_F(SoundTest, EventsOutsideTheTableDoNothing) {
  write_script(events_script("snd <- load_sample(\"long.wav\", 8, 0)"));
  start_sound_script(1);
  for (int index : {50, -1, 1000}) {
    EXPECT_EQ(play_sound_event(index), 0u) << index;
    EXPECT_EQ(play_sound_event(index, v_make(1, 2, 3, 1), v_zero()), 0u) << index;
  }
  EXPECT_EQ(play_sound_event("no_such_event"), 0u);
  EXPECT_EQ(num_world_sounds(), 0);
  std::vector<float> mix = listen(0.2f);
  EXPECT_EQ(rms_both(mix, 0, 0.2f), 0.0f);
}

TEST_F(SoundTest, MissingEventSlotWarnsAndStaysSilent) {
  write_script(events_script("snd <- load_sample(\"long.wav\", 8, 0)", {"burn_loop"}));
  testing::internal::CaptureStdout();
  start_sound_script(1);
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("warning: no sound for event 'burn_loop'"), std::string::npos) << log;
  EXPECT_EQ(log.find("warning: no sound for event 'land_moving'"), std::string::npos);
  EXPECT_EQ(get_sound_event_channel("burn_loop"), 0u);
  EXPECT_NE(get_sound_event_channel("land_moving"), 0u);
}

TEST_F(SoundTest, LoggedEventsShowInTheVisualLog) {
  write_script(events_script("snd <- load_sample(\"long.wav\", 8, 0)"));
  start_sound_script(1);
  clear_visual_log();
  testing::internal::CaptureStdout();
  log_sound_events = true;
  play_sound_event(SE_land_moving);
  play_sound_event(77);  // outside the table: not an event, nothing logged
  log_sound_events = false;
  play_sound_event("player_hit");
  std::string log = testing::internal::GetCapturedStdout();
  ASSERT_EQ(visual_log_lines.count(), 1);
  EXPECT_STREQ(visual_log_lines[0].text, "sound event 'land_moving'");
  EXPECT_NE(log.find("sound event 'land_moving'"), std::string::npos);
  EXPECT_EQ(log.find("player_hit"), std::string::npos);
  clear_visual_log();
}

TEST_F(SoundTest, ScriptRandomFollowsTheGameSeed) {
  write_script(events_script("snd <- 0") + "draws <- [game_rnd(), game_rnd()]\n");
  uint64_t seed = 0x123456789abcdefull;
  start_sound_script(seed);
  // The two draws the script made, then the next one here.
  for (int i = 0; i < 3; i++) seed = seed * 6364136223846793005ull + 1442695040888963407ull;
  EXPECT_EQ(sound_rnd(), (int)((seed >> 32) & 0x7FFFFFFF));
}

TEST_F(SoundTest, ScriptErrorsSilenceTheEventAndShowTheMessage) {
  write_script(events_script("snd <- load_sample(\"long.wav\", 8, 0)") +
               "events.player_hit = function() { return no_such_variable }\n");
  start_sound_script(1);
  testing::internal::CaptureStdout();
  EXPECT_EQ(play_sound_event("player_hit"), 0u);
  testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string(get_error_message()).find("Error in sound script:"), std::string::npos);
  EXPECT_NE(play_sound_event("use_portal"), 0u);  // other events go on
}

TEST_F(SoundTest, VolumeSlideReachesItsTarget) {
  unsigned s = load_sound_sample(dir.file("long.wav").c_str(), 1, 0, 0, 0, 0);
  unsigned ch = get_sound_sample_channel(s, false);
  ASSERT_TRUE(play_sound(ch, true));
  std::vector<float> full = listen(0.2f);
  ASSERT_TRUE(slide_sound_volume(ch, 0.25f, 500));
  std::vector<float> sliding = listen(1.0f);
  float v = 0;
  ASSERT_TRUE(get_sound_volume(ch, v));
  EXPECT_FLOAT_EQ(v, 0.25f);
  // Mid-slide it is between; after the slide at a quarter of the level.
  float before = rms_both(full, 0.05f, 0.2f);
  float middle = rms_both(sliding, 0.2f, 0.3f), after = rms_both(sliding, 0.7f, 1.0f);
  EXPECT_LT(middle, 0.9f * before);
  EXPECT_GT(middle, 0.35f * before);
  EXPECT_NEAR(after, 0.25f * before, 0.03f * before);
  // A fade-out slides to silence and then stops the channel, freeing it.
  ASSERT_TRUE(fade_out_and_stop_sound(ch, 100));
  EXPECT_TRUE(is_sound_playing(ch));
  std::vector<float> faded = listen(0.3f);
  EXPECT_FALSE(is_sound_playing(ch));
  EXPECT_LT(rms_both(faded, 0.2f, 0.3f), 1e-4f);
}

TEST_F(SoundTest, ScriptReloadsAfterAnEdit) {
  write_script(events_script("snd <- load_sample(\"long.wav\", 8, 0)"));
  start_sound_script(1);
  EXPECT_FALSE(reload_sound_script_if_changed());
  EXPECT_NE(get_sound_event_channel("bird_hit"), 0u);
  int samples = num_loaded_sound_samples();
  EXPECT_EQ(samples, 1);
  // The edit: bird_hit goes silent; the file time moves on.
  write_script(events_script("snd <- load_sample(\"tone.wav\", 8, 0)", {"bird_hit"}));
  struct timespec times[2] = {{0, UTIME_NOW}, {time(nullptr) + 5, 0}};
  utimensat(AT_FDCWD, dir.file("sound/sound.nut").c_str(), times, 0);
  testing::internal::CaptureStdout();
  EXPECT_TRUE(reload_sound_script_if_changed());
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(get_sound_event_channel("bird_hit"), 0u);
  EXPECT_NE(get_sound_event_channel("use_portal"), 0u);
  EXPECT_EQ(num_loaded_sound_samples(), 1);  // the old sample was freed
}

TEST_F(SoundTest, BadSoundFilesAreRefusedAndListed) {
  std::string good = wav_bytes(8000, 1, 0.5f, tone);
  const char* game_dir = getenv("QV_GAME_DIR");
  std::string ogg;
  ASSERT_TRUE(read_file(std::string(game_dir ? game_dir : ".") + "/sounds/menu.ogg", ogg));
  std::string random(4000, '\0');
  for (size_t i = 0; i < random.size(); i++) random[i] = (char)((i * 2654435761u) >> 13);
  std::string wav_huge_chunk = good;
  wav_huge_chunk[40] = (char)0xff;  // the data chunk claims more than is there
  wav_huge_chunk[41] = (char)0xff;
  wav_huge_chunk[42] = (char)0xff;
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty.wav", ""},
      {"truncated.wav", good.substr(0, good.size() / 2)},
      {"header_only.wav", good.substr(0, 30)},
      {"random.wav", random},
      {"long_chunk.wav", wav_huge_chunk},
      {"empty.ogg", ""},
      {"truncated.ogg", ogg.substr(0, 3000)},
      {"random.ogg", "OggS" + random},
  };
  std::string script = events_script("snd <- 0");
  for (const Case& c : cases) {
    write_file(dir.file(c.name), c.bytes);
    script += std::string("load_sample(\"") + c.name + "\", 1, 0)\n";
    script += std::string("load_music(\"") + c.name + "\", -1)\n";
  }
  write_script(script);
  testing::internal::CaptureStdout();
  start_sound_script(1);
  testing::internal::GetCapturedStdout();
  std::string missing = sound_missing_files_text();
  EXPECT_EQ(missing.rfind("Can't load sound files:\n", 0), 0u) << missing;
  for (const Case& c : cases) {
    // Each refused twice, as a sample and as a stream.
    std::string line = dir.file(c.name) + "\n";
    size_t first = missing.find(line);
    ASSERT_NE(first, std::string::npos) << c.name;
    EXPECT_NE(missing.find(line, first + 1), std::string::npos) << c.name;
  }
  EXPECT_NE(std::string(get_error_message()).find("Error in sound script:\nCan't load sound files:"), std::string::npos);
  EXPECT_EQ(num_loaded_sound_samples(), 0);
  EXPECT_EQ(num_loaded_sound_streams(), 0);
}

TEST_F(SoundTest, CaptureWritesWhatTheClockMixes) {
  std::string path = dir.file("capture.wav");
  ASSERT_TRUE(start_sound_capture(path.c_str()));
  EXPECT_FALSE(start_sound_capture(path.c_str()));  // one capture at a time
  unsigned s = load_sound_sample(dir.file("long.wav").c_str(), 1, 0, 0, 0, 0);
  unsigned ch = get_sound_sample_channel(s, false);
  ASSERT_TRUE(play_sound(ch, true));
  for (int i = 0; i < 10; i++) advance_sound_clock(0.05f);
  sound_end();
  std::string wav;
  ASSERT_TRUE(read_file(path, wav));
  ASSERT_EQ(wav.size(), 44u + (size_t)(SOUND_MIX_RATE / 2) * 4);
  uint32_t data_bytes;
  memcpy(&data_bytes, wav.data() + 40, 4);
  EXPECT_EQ(data_bytes, wav.size() - 44);
  double energy = 0;
  for (size_t i = 44; i + 1 < wav.size(); i += 2) {
    int16_t v;
    memcpy(&v, wav.data() + i, 2);
    energy += (double)v * v;
  }
  EXPECT_GT(energy, 0.0);
}

// ---- without an output

TEST(SoundWithoutOutput, LogicalStateRunsSilently) {
  TempDir dir;
  write_file(dir.file("tone.wav"), wav_bytes(22050, 1, 1.0f, tone));
  testing::internal::CaptureStdout();
  EXPECT_FALSE(sound_start(true, SOUND_OUTPUT_NONE));
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("sound runs silently"), std::string::npos);
  EXPECT_FALSE(sound_has_output());
  float buf[64];
  EXPECT_FALSE(sound_render_loopback(buf, 32));
  unsigned s = load_sound_sample(dir.file("tone.wav").c_str(), 1, SNDF_3D, 1, 0, 0);
  ASSERT_NE(s, 0u);
  unsigned ch = get_sound_sample_channel(s, false);
  ASSERT_TRUE(play_sound(ch, true));
  EXPECT_TRUE(set_sound_3d_pos(ch, v_make(1, 2, 3, 1), v_zero()));
  advance_sound_clock(0.5f);
  EXPECT_TRUE(is_sound_playing(ch));
  advance_sound_clock(0.6f);
  EXPECT_FALSE(is_sound_playing(ch));  // finished by its length
  unsigned looped = load_sound_stream(dir.file("tone.wav").c_str(), 0.25, 0, 0, 0);
  ASSERT_TRUE(play_sound(looped, true));
  advance_sound_clock(1.5f);
  double pos = 0;
  ASSERT_TRUE(get_sound_position(looped, pos));
  EXPECT_TRUE(is_sound_playing(looped));
  EXPECT_NEAR(pos, 0.75, 1e-3);  // 1.0 s to the end, then 0.5 s on from 0.25
  sound_end();
}

}  // namespace
