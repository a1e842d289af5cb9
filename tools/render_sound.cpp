// Plays one sound file through the mixer's loopback device and writes what
// a listener hears to a stereo WAV file, for listening to the game's sounds
// and looking at their spectra.
//
//   render_sound <sound file> <seconds> <out.wav> [x z | loop start]
//
// With x and z the sound is placed in 3-D at (x, 0, z) around a listener at
// the origin looking along +z; without them it plays as it is. Ogg files
// play as a music stream, looping from the loop start when one is given; a
// WAV file given a loop start (any value) loops whole, as the game's loops do.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "sound/sound.h"

static void put_u32(FILE* f, unsigned v) {
  unsigned char b[4] = {(unsigned char)v, (unsigned char)(v >> 8), (unsigned char)(v >> 16), (unsigned char)(v >> 24)};
  fwrite(b, 1, 4, f);
}
static void put_u16(FILE* f, unsigned v) {
  unsigned char b[2] = {(unsigned char)v, (unsigned char)(v >> 8)};
  fwrite(b, 1, 2, f);
}

int main(int argc, char** argv) {
  if (argc < 4 || argc > 6) {
    fprintf(stderr, "usage: render_sound <sound file> <seconds> <out.wav> [x z | loop start]\n");
    return 2;
  }
  const char* path = argv[1];
  float seconds = (float)atof(argv[2]);
  bool placed = argc == 6;
  if (!sound_start(true, SOUND_OUTPUT_LOOPBACK)) return 1;
  size_t n = strlen(path);
  bool music = n > 4 && strcmp(path + n - 4, ".ogg") == 0;
  unsigned ch = 0;
  if (music) {
    ch = load_sound_stream(path, argc == 5 ? atof(argv[4]) : -1.0, 0, 0, 0);
  } else {
    int flags = (placed ? SNDF_3D : 0) | (argc == 5 ? SNDF_LOOP : 0);
    unsigned s = load_sound_sample(path, 1, flags, 0, 0, 0);
    if (s) ch = get_sound_sample_channel(s, false);
  }
  if (!ch) {
    fprintf(stderr, "render_sound: can't load %s\n", path);
    return 1;
  }
  set_listener_pos(v_make(0, 0, 0, 1), v_zero(), v_make(0, 0, 1, 0), v_make(0, 1, 0, 0));
  if (placed) {
    set_sound_3d_params(ch, 5.0f, 256.0f);
    set_sound_3d_pos(ch, v_make((float)atof(argv[4]), 0, (float)atof(argv[5]), 1), v_zero());
  }
  play_sound(ch, true);
  int frames = (int)(seconds * SOUND_MIX_RATE);
  std::vector<float> mix((size_t)frames * 2);
  const int step = SOUND_MIX_RATE / 20;
  for (int at = 0; at < frames; at += step) {
    int k = frames - at < step ? frames - at : step;
    sound_render_loopback(mix.data() + (size_t)at * 2, k);
    advance_sound_clock((float)k / SOUND_MIX_RATE);
  }
  FILE* f = fopen(argv[3], "wb");
  if (!f) return 1;
  fwrite("RIFF", 1, 4, f);
  put_u32(f, 36 + frames * 4);
  fwrite("WAVEfmt ", 1, 8, f);
  put_u32(f, 16);
  put_u16(f, 1);
  put_u16(f, 2);
  put_u32(f, SOUND_MIX_RATE);
  put_u32(f, SOUND_MIX_RATE * 4);
  put_u16(f, 4);
  put_u16(f, 16);
  fwrite("data", 1, 4, f);
  put_u32(f, frames * 4);
  for (float x : mix) put_u16(f, (unsigned)(short)lrintf(fmaxf(-1, fminf(1, x)) * 32767));
  fclose(f);
  sound_end();
  return 0;
}
