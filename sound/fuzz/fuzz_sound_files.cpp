// Fuzz target over the sound file readers: the whole-file WAV and Ogg
// Vorbis decoders that samples use, and the incremental Ogg reader of music
// streams with its seeks (a loop start jumps back while decoding).
#include <cstddef>
#include <cstdint>
#include "sound/sound_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  char error[128];
  PcmData pcm;
  if (decode_sound_file(data, (int64_t)size, pcm, error)) free_pcm(pcm);
  OggReader* r = open_ogg_reader(data, (int64_t)size, error);
  if (r) {
    static float buf[4096 * 2];
    int64_t total = 0;
    for (int pass = 0; pass < 2; pass++) {
      while (total < ogg_reader_frames(r) * 2) {
        int n = ogg_reader_read(r, buf, 4096);
        if (n <= 0) break;
        total += n;
      }
      ogg_reader_seek(r, ogg_reader_frames(r) / 2);
    }
    close_ogg_reader(r);
  }
  return 0;
}
