// WAV and Ogg Vorbis readers over bytes in memory.
#include "sound/sound_decode.h"
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// stb_vorbis's implementation lives in this one file.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-value"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wold-style-cast"
#pragma GCC diagnostic ignored "-Wcast-qual"
#define STB_VORBIS_NO_STDIO
#define STB_VORBIS_NO_PUSHDATA_API
#include <stb/stb_vorbis.h>
#pragma GCC diagnostic pop

// Longest sound the game takes: ten minutes at 48 kHz. Bigger counts are
// refused before anything is allocated from them.
static const int64_t MAX_SOUND_FRAMES = 48000LL * 600;

void free_pcm(PcmData& pcm) {
  free(pcm.samples);
  pcm = PcmData();
}

static uint32_t read_u32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t)p[3] << 24); }
static uint16_t read_u16(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }

static bool fail(char* error, const char* text) {
  snprintf(error, 128, "%s", text);
  return false;
}

bool decode_wav(const uint8_t* data, int64_t size, PcmData& out, char* error) {
  out = PcmData();
  if (size < 12 || memcmp(data, "RIFF", 4) != 0 || memcmp(data + 8, "WAVE", 4) != 0)
    return fail(error, "not a RIFF WAVE file");
  int format = 0, channels = 0, rate = 0, bits = 0, block = 0;
  const uint8_t* pcm = nullptr;
  int64_t pcm_bytes = 0;
  int64_t at = 12;
  // Chunks: an 8-byte header (id, size) and the body, padded to even length.
  while (at + 8 <= size) {
    const uint8_t* id = data + at;
    int64_t len = read_u32(data + at + 4);
    int64_t body = at + 8;
    if (len > size - body) {
      // A data chunk cut short is refused; trailing junk after it is not read.
      return fail(error, "chunk runs past the end of the file");
    }
    if (memcmp(id, "fmt ", 4) == 0) {
      if (len < 16) return fail(error, "format chunk too short");
      format = read_u16(data + body);
      channels = read_u16(data + body + 2);
      rate = (int)read_u32(data + body + 4);
      block = read_u16(data + body + 12);
      bits = read_u16(data + body + 14);
      // WAVE_FORMAT_EXTENSIBLE carries the real format in its sub-format.
      if (format == 0xFFFE && len >= 26) format = read_u16(data + body + 24);
    } else if (memcmp(id, "data", 4) == 0) {
      pcm = data + body;
      pcm_bytes = len;
    }
    at = body + len + (len & 1);
  }
  if (!format) return fail(error, "no format chunk");
  if (!pcm) return fail(error, "no data chunk");
  if (channels < 1 || channels > 2) return fail(error, "only mono and stereo are supported");
  if (rate < 1000 || rate > 192000) return fail(error, "sample rate out of range");
  bool is_float = format == 3 && bits == 32;
  bool is_int = format == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
  if (!is_float && !is_int) return fail(error, "unsupported sample format");
  int bytes = bits / 8;
  if (block != bytes * channels) return fail(error, "block size does not match the format");
  int64_t frames = pcm_bytes / block;
  if (frames < 1) return fail(error, "no samples");
  if (frames > MAX_SOUND_FRAMES) return fail(error, "sound too long");
  float* samples = (float*)malloc((size_t)(frames * channels) * sizeof(float));
  if (!samples) return fail(error, "out of memory");
  int64_t n = frames * channels;
  for (int64_t i = 0; i < n; i++) {
    const uint8_t* s = pcm + i * bytes;
    float v;
    if (is_float) {
      uint32_t u = read_u32(s);
      memcpy(&v, &u, 4);
      if (!(v == v)) v = 0.0f;  // NaN would poison the mix
    } else if (bits == 8) {
      v = ((int)s[0] - 128) / 128.0f;
    } else if (bits == 16) {
      v = (int16_t)read_u16(s) / 32768.0f;
    } else if (bits == 24) {
      int32_t x = (int32_t)((uint32_t)s[0] << 8 | (uint32_t)s[1] << 16 | (uint32_t)s[2] << 24) >> 8;
      v = x / 8388608.0f;
    } else {
      v = (float)((int32_t)read_u32(s) / 2147483648.0);
    }
    samples[i] = v;
  }
  out.samples = samples;
  out.frames = (int)frames;
  out.channels = channels;
  out.rate = rate;
  return true;
}

struct OggReader {
  stb_vorbis* v;
  char* arena;  // all of the decoder's memory
  int channels, rate;
  int64_t frames;
};

// Checks the Vorbis comment header (the stream's second packet) before the
// decoder sees it: the decoder trusts its length fields, and a length near
// 2^32 there makes it write past its own buffer. Each length must fit in the
// packet that holds it.
static bool check_comment_header(const uint8_t* data, int64_t size, char* error) {
  // Gather the first two packets from the pages' segment tables.
  static const int64_t MAX_HEADER = 1 << 20;
  uint8_t* packet = nullptr;
  int64_t packet_len = 0, cap = 0;
  int packet_index = 0;
  int64_t at = 0;
  bool done = false;
  while (!done) {
    if (at + 27 > size || memcmp(data + at, "OggS", 4) != 0) break;
    int segments = data[at + 26];
    if (at + 27 + segments > size) break;
    const uint8_t* table = data + at + 27;
    int64_t body = at + 27 + segments;
    for (int k = 0; k < segments && !done; k++) {
      int len = table[k];
      if (body + len > size) {
        done = true;
        break;
      }
      if (packet_index == 1 && len > 0) {
        if (packet_len + len > MAX_HEADER) {
          free(packet);
          return fail(error, "Ogg Vorbis comment header too large");
        }
        if (packet_len + len > cap) {
          cap = (packet_len + len) * 2;
          uint8_t* grown = (uint8_t*)realloc(packet, (size_t)cap);
          if (!grown) {
            free(packet);
            return fail(error, "out of memory");
          }
          packet = grown;
        }
        memcpy(packet + packet_len, data + body, (size_t)len);
        packet_len += len;
      }
      body += len;
      if (len < 255) {  // a packet ends
        if (packet_index == 1) done = true;
        packet_index++;
      }
    }
    at = body;
  }
  bool ok = false;
  if (packet_index >= 2 && packet_len >= 7 && packet[0] == 3 && memcmp(packet + 1, "vorbis", 6) == 0) {
    int64_t p = 7;
    ok = true;
    if (p + 4 > packet_len) ok = false;
    int64_t vendor = ok ? read_u32(packet + p) : 0;
    p += 4;
    if (ok && vendor > packet_len - p) ok = false;
    p += vendor;
    if (ok && p + 4 > packet_len) ok = false;
    int64_t count = ok ? read_u32(packet + p) : 0;
    p += 4;
    if (ok && count > (packet_len - p) / 4) ok = false;
    for (int64_t i = 0; ok && i < count; i++) {
      int64_t len = read_u32(packet + p);
      p += 4;
      if (len > packet_len - p) ok = false;
      p += len;
      if (ok && i + 1 < count && p + 4 > packet_len) ok = false;
    }
  } else if (packet_index < 1) {
    // The identification header cut short: the decoder refuses it cleanly.
    ok = true;
  }
  free(packet);
  if (!ok) return fail(error, "damaged Ogg Vorbis comment header");
  return true;
}

// The decoder works inside one block we hand it, never calling malloc
// itself: a damaged header then cannot leak the decoder's scratch memory,
// and no file makes it take more than the largest block tried.
static stb_vorbis* open_in_arena(const uint8_t* data, int size, char*& arena, int& err) {
  static const int sizes[] = {256 << 10, 1 << 20, 4 << 20, 16 << 20};
  for (int s : sizes) {
    arena = (char*)malloc((size_t)s);
    if (!arena) {
      err = VORBIS_outofmem;
      return nullptr;
    }
    stb_vorbis_alloc a;
    a.alloc_buffer = arena;
    a.alloc_buffer_length_in_bytes = s;
    err = 0;
    stb_vorbis* v = stb_vorbis_open_memory(data, size, &err, &a);
    if (v) return v;
    free(arena);
    arena = nullptr;
    if (err != VORBIS_outofmem) return nullptr;
  }
  return nullptr;
}

OggReader* open_ogg_reader(const uint8_t* data, int64_t size, char* error) {
  if (size < 4 || memcmp(data, "OggS", 4) != 0) {
    fail(error, "not an Ogg file");
    return nullptr;
  }
  if (size > INT_MAX) {
    fail(error, "file too large");
    return nullptr;
  }
  if (!check_comment_header(data, size, error)) return nullptr;
  int err = 0;
  char* arena = nullptr;
  stb_vorbis* v = open_in_arena(data, (int)size, arena, err);
  if (!v) {
    snprintf(error, 128, "not a valid Ogg Vorbis stream (decoder error %d)", err);
    return nullptr;
  }
  stb_vorbis_info info = stb_vorbis_get_info(v);
  int64_t frames = stb_vorbis_stream_length_in_samples(v);
  if (info.channels < 1 || info.channels > 2 || info.sample_rate < 1000 || info.sample_rate > 192000 ||
      frames < 1 || frames > MAX_SOUND_FRAMES) {
    stb_vorbis_close(v);
    free(arena);
    fail(error, "unsupported Ogg Vorbis layout (channels, rate or length)");
    return nullptr;
  }
  OggReader* r = (OggReader*)malloc(sizeof(OggReader));
  if (!r) {
    stb_vorbis_close(v);
    free(arena);
    fail(error, "out of memory");
    return nullptr;
  }
  r->v = v;
  r->arena = arena;
  r->channels = info.channels;
  r->rate = (int)info.sample_rate;
  r->frames = frames;
  return r;
}

void close_ogg_reader(OggReader* r) {
  if (!r) return;
  stb_vorbis_close(r->v);
  free(r->arena);
  free(r);
}

int ogg_reader_channels(const OggReader* r) { return r->channels; }
int ogg_reader_rate(const OggReader* r) { return r->rate; }
int64_t ogg_reader_frames(const OggReader* r) { return r->frames; }

int ogg_reader_read(OggReader* r, float* out, int max_frames) {
  int got = stb_vorbis_get_samples_float_interleaved(r->v, r->channels, out, max_frames * r->channels);
  return got < 0 ? 0 : got;
}

bool ogg_reader_seek(OggReader* r, int64_t frame) {
  if (frame < 0 || frame > r->frames) return false;
  return stb_vorbis_seek(r->v, (unsigned)frame) != 0;
}

bool decode_ogg(const uint8_t* data, int64_t size, PcmData& out, char* error) {
  out = PcmData();
  OggReader* r = open_ogg_reader(data, size, error);
  if (!r) return false;
  // The header's length is a claim; the decoder may deliver fewer frames.
  int64_t cap = r->frames;
  float* samples = (float*)malloc((size_t)(cap * r->channels) * sizeof(float));
  if (!samples) {
    close_ogg_reader(r);
    return fail(error, "out of memory");
  }
  int64_t got = 0;
  while (got < cap) {
    int want = (int)((cap - got) < 4096 ? (cap - got) : 4096);
    int n = ogg_reader_read(r, samples + got * r->channels, want);
    if (n <= 0) break;
    got += n;
  }
  out.channels = r->channels;
  out.rate = r->rate;
  close_ogg_reader(r);
  if (got < 1) {
    free(samples);
    return fail(error, "no audio in the Ogg Vorbis stream");
  }
  out.samples = samples;
  out.frames = (int)got;
  return true;
}

bool decode_sound_file(const uint8_t* data, int64_t size, PcmData& out, char* error) {
  if (size >= 4 && memcmp(data, "OggS", 4) == 0) return decode_ogg(data, size, out, error);
  if (size >= 4 && memcmp(data, "RIFF", 4) == 0) return decode_wav(data, size, out, error);
  out = PcmData();
  return fail(error, size == 0 ? "empty file" : "neither WAV nor Ogg Vorbis");
}
