// Readers of the sound files the game loads: WAV (PCM 8, 16, 24 and 32-bit,
// 32-bit float) and Ogg Vorbis, from bytes in memory. Every length and count
// is checked against the bytes really there; bad input is refused with a
// reason and nothing is read past the end.
#pragma once
#include <cstdint>

// Decoded audio: interleaved float frames, 1 or 2 channels.
struct PcmData {
  float* samples = nullptr;  // frames * channels floats (malloc'd)
  int frames = 0;
  int channels = 0;
  int rate = 0;
};
void free_pcm(PcmData& pcm);

// Whole-file decoders; false with a reason in `error` (at most 128 chars).
bool decode_wav(const uint8_t* data, int64_t size, PcmData& out, char* error);
bool decode_ogg(const uint8_t* data, int64_t size, PcmData& out, char* error);
// Picks the reader by the file's first bytes ("RIFF" or "OggS").
bool decode_sound_file(const uint8_t* data, int64_t size, PcmData& out, char* error);

// An Ogg Vorbis decoder reading incrementally from memory (the streams).
struct OggReader;
OggReader* open_ogg_reader(const uint8_t* data, int64_t size, char* error);
void close_ogg_reader(OggReader* r);
int ogg_reader_channels(const OggReader* r);
int ogg_reader_rate(const OggReader* r);
int64_t ogg_reader_frames(const OggReader* r);  // total length in frames
// Up to max_frames interleaved frames into out; 0 at the end.
int ogg_reader_read(OggReader* r, float* out, int max_frames);
bool ogg_reader_seek(OggReader* r, int64_t frame);
