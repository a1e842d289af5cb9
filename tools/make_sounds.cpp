// Makes the game's sounds by synthesis: effects as 16-bit mono WAV files,
// music as Ogg Vorbis (libvorbisenc). Everything is computed from fixed
// seeds, so each build writes the same files.
//
//   make_sounds <output folder>
//
// Effects: filtered noise for the land rumble, wind and fire loops; pitched
// sweeps and impacts for casts, missiles and hits; creature calls from
// oscillators shaped by formant filters. Music: slow pad chords with a
// plucked melody in a small reverb, one piece with an intro and a loop
// start for the main menu, two chained pieces for the universe map.
#include <vorbis/vorbisenc.h>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const int RATE = 44100;
const float PI = 3.14159265358979f;
std::string out_dir;

typedef std::vector<float> Buf;

// ---- building blocks

struct Rng {
  uint32_t s;
  explicit Rng(uint32_t seed) : s(seed ? seed : 1) {}
  float next() {  // -1 .. 1
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return (float)(s & 0xFFFFFF) / 8388608.0f - 1.0f;
  }
};

// Two-pole state-variable filter (low, band and high pass at once).
struct Svf {
  float low = 0, band = 0;
  float lp, bp, hp;
  void run(float x, float cutoff, float q) {
    float f = 2.0f * sinf(PI * fminf(cutoff, RATE / 6.0f) / RATE);
    float damp = 1.0f / q;
    hp = x - low - damp * band;
    band += f * hp;
    low += f * band;
    lp = low;
    bp = band;
  }
};

struct OnePole {
  float y = 0;
  float lowpass(float x, float cutoff) {
    float a = 1.0f - expf(-2.0f * PI * cutoff / RATE);
    y += a * (x - y);
    return y;
  }
};

int frames_of(float seconds) { return (int)(seconds * RATE); }

// Attack-then-exponential-decay envelope.
float env_ad(float t, float attack, float decay) {
  if (t < 0) return 0;
  if (t < attack) return t / attack;
  return expf(-(t - attack) / decay);
}

// Fade in and out at both ends so nothing clicks.
void edge_fades(Buf& b, float in_s, float out_s) {
  int n = (int)b.size(), fi = frames_of(in_s), fo = frames_of(out_s);
  for (int i = 0; i < fi && i < n; i++) b[i] *= (float)i / fi;
  for (int i = 0; i < fo && i < n; i++) b[n - 1 - i] *= (float)i / fo;
}

void normalize(Buf& b, float peak) {
  float m = 0;
  for (float x : b) m = fmaxf(m, fabsf(x));
  if (m > 0)
    for (float& x : b) x *= peak / m;
}

// A loop: the last `overlap` seconds are cross-faded into the start, then
// cut off, so the end flows into the beginning without a seam.
void make_loop(Buf& b, float overlap) {
  int x = frames_of(overlap), n = (int)b.size() - x;
  for (int i = 0; i < x; i++) {
    float w = (float)i / x;
    b[i] = b[i] * w + b[n + i] * (1.0f - w);
  }
  b.resize(n);
}

// ---- writers

void put_u32(FILE* f, uint32_t v) {
  uint8_t b[4] = {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)};
  fwrite(b, 1, 4, f);
}
void put_u16(FILE* f, uint16_t v) {
  uint8_t b[2] = {(uint8_t)v, (uint8_t)(v >> 8)};
  fwrite(b, 1, 2, f);
}

bool write_wav(const char* name, const Buf& b) {
  std::string path = out_dir + "/" + name;
  std::string tmp = path + ".tmp";
  FILE* f = fopen(tmp.c_str(), "wb");
  if (!f) return false;
  uint32_t data_bytes = (uint32_t)b.size() * 2;
  fwrite("RIFF", 1, 4, f);
  put_u32(f, 36 + data_bytes);
  fwrite("WAVEfmt ", 1, 8, f);
  put_u32(f, 16);
  put_u16(f, 1);  // PCM
  put_u16(f, 1);  // mono
  put_u32(f, RATE);
  put_u32(f, RATE * 2);
  put_u16(f, 2);
  put_u16(f, 16);
  fwrite("data", 1, 4, f);
  put_u32(f, data_bytes);
  for (float x : b) {
    float c = fmaxf(-1.0f, fminf(1.0f, x));
    put_u16(f, (uint16_t)(int16_t)lrintf(c * 32767.0f));
  }
  bool ok = fclose(f) == 0;
  return ok && rename(tmp.c_str(), path.c_str()) == 0;
}

// Stereo music through libvorbisenc at quality 0.4 (about 128 kbit/s).
bool write_ogg(const char* name, const Buf& left, const Buf& right) {
  std::string path = out_dir + "/" + name;
  std::string tmp = path + ".tmp";
  FILE* f = fopen(tmp.c_str(), "wb");
  if (!f) return false;
  vorbis_info vi;
  vorbis_info_init(&vi);
  if (vorbis_encode_init_vbr(&vi, 2, RATE, 0.4f) != 0) {
    fclose(f);
    return false;
  }
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_comment_add_tag(&vc, "ENCODER", "quorvale make_sounds");
  vorbis_dsp_state vd;
  vorbis_block vb;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, 20240607);
  ogg_packet header, header_comm, header_code;
  vorbis_analysis_headerout(&vd, &vc, &header, &header_comm, &header_code);
  ogg_stream_packetin(&os, &header);
  ogg_stream_packetin(&os, &header_comm);
  ogg_stream_packetin(&os, &header_code);
  ogg_page og;
  while (ogg_stream_flush(&os, &og)) {
    fwrite(og.header, 1, og.header_len, f);
    fwrite(og.body, 1, og.body_len, f);
  }
  size_t at = 0, n = left.size();
  bool eos = false;
  while (!eos) {
    int chunk = (int)(n - at < 4096 ? n - at : 4096);
    if (chunk > 0) {
      float** in = vorbis_analysis_buffer(&vd, chunk);
      for (int i = 0; i < chunk; i++) {
        in[0][i] = left[at + i];
        in[1][i] = right[at + i];
      }
      vorbis_analysis_wrote(&vd, chunk);
      at += chunk;
    } else {
      vorbis_analysis_wrote(&vd, 0);  // end of stream
    }
    ogg_packet op;
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      while (vorbis_bitrate_flushpacket(&vd, &op)) {
        ogg_stream_packetin(&os, &op);
        while (ogg_stream_pageout(&os, &og)) {
          fwrite(og.header, 1, og.header_len, f);
          fwrite(og.body, 1, og.body_len, f);
          if (ogg_page_eos(&og)) eos = true;
        }
      }
    }
  }
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  bool ok = fclose(f) == 0;
  return ok && rename(tmp.c_str(), path.c_str()) == 0;
}

// ---- noise textures

// Deep rumble: noise through two low-pass stages, slowly swelling.
Buf land_rumble() {
  Rng r(11);
  Buf b(frames_of(4.5f));
  OnePole a, c;
  Svf body;
  for (size_t i = 0; i < b.size(); i++) {
    float t = (float)i / RATE;
    float x = c.lowpass(a.lowpass(r.next(), 180.0f), 120.0f);
    body.run(r.next(), 55.0f + 10.0f * sinf(t * 1.3f), 2.0f);
    float swell = 0.75f + 0.25f * sinf(2 * PI * t / 1.5f) * sinf(2 * PI * t / 4.5f * 2);
    b[i] = (x * 6.0f + body.bp * 0.6f) * swell;
  }
  // The low-passed noise wanders below hearing; a high-pass at 25 Hz takes
  // that drift (a DC offset) out so it does not eat headroom.
  OnePole drift;
  for (float& v : b) v -= drift.lowpass(v, 25.0f);
  normalize(b, 0.85f);
  make_loop(b, 0.5f);
  return b;
}

// Wind: band-passed noise whose centre and loudness drift.
Buf wind_loop(uint32_t seed, float centre, float spread) {
  Rng r(seed);
  Buf b(frames_of(5.0f));
  Svf f;
  for (size_t i = 0; i < b.size(); i++) {
    float t = (float)i / RATE;
    float drift = sinf(2 * PI * t * 0.31f) + 0.5f * sinf(2 * PI * t * 0.83f + 1.0f);
    f.run(r.next(), centre + spread * drift, 3.0f);
    b[i] = f.bp * (0.6f + 0.25f * drift);
  }
  normalize(b, 0.7f);
  make_loop(b, 0.6f);
  return b;
}

// Fire: a low roar with random crackles.
Buf fire_loop() {
  Rng r(23);
  Buf b(frames_of(4.0f));
  OnePole roar, top1, top2;
  Svf crack;
  float crackle = 0;
  for (size_t i = 0; i < b.size(); i++) {
    float n = r.next();
    if (r.next() > 0.9993f) crackle = 0.8f + 0.4f * r.next();
    crackle *= 0.992f;
    crack.run(n * crackle, 2500.0f, 2.0f);
    float base = roar.lowpass(n, 400.0f) * 2.5f;
    // Two low-pass stages keep the crackles from spreading a steady hiss
    // over the whole top of the spectrum.
    b[i] = top2.lowpass(top1.lowpass(base + crack.bp * 1.2f, 5000.0f), 5000.0f);
  }
  normalize(b, 0.75f);
  make_loop(b, 0.4f);
  return b;
}

// ---- pitched effects

// A tone sweep with harmonics, optional noise, shaped by an envelope.
Buf sweep(float seconds, float f0, float f1, float curve, float bright, float noise, float attack, float decay,
          uint32_t seed) {
  Rng r(seed);
  Buf b(frames_of(seconds));
  Svf nf;
  OnePole top1, top2;
  float phase = 0;
  for (size_t i = 0; i < b.size(); i++) {
    float t = (float)i / RATE, u = t / seconds;
    float f = f0 * powf(f1 / f0, powf(u, curve));
    phase += f / RATE;
    phase -= floorf(phase);
    float s = sinf(2 * PI * phase) + bright * 0.5f * sinf(4 * PI * phase) + bright * 0.25f * sinf(6 * PI * phase);
    nf.run(r.next(), f * 2.0f, 2.0f);
    // The band-passed noise's skirts reach the top of the spectrum; two
    // low-pass stages at 7 kHz keep the whoosh from hissing.
    float x = (s * (1.0f - noise) + nf.bp * noise * 3.0f) * env_ad(t, attack, decay);
    b[i] = top2.lowpass(top1.lowpass(x, 7000.0f), 7000.0f);
  }
  edge_fades(b, 0.002f, 0.03f);
  normalize(b, 0.8f);
  return b;
}

// An impact: a thump whose pitch drops, plus a noise burst that darkens.
Buf impact(float seconds, float thump_hz, float noise_cut, float decay, uint32_t seed) {
  Rng r(seed);
  Buf b(frames_of(seconds));
  Svf nf;
  float phase = 0;
  for (size_t i = 0; i < b.size(); i++) {
    float t = (float)i / RATE;
    float f = thump_hz * (1.0f + 2.0f * expf(-t / 0.03f));
    phase += f / RATE;
    float thump = sinf(2 * PI * phase) * expf(-t / (decay * 0.5f));
    nf.run(r.next(), noise_cut * expf(-t / decay) + 80.0f, 0.8f);
    b[i] = thump * 0.9f + nf.lp * 1.4f * env_ad(t, 0.002f, decay);
  }
  edge_fades(b, 0.001f, 0.05f);
  normalize(b, 0.9f);
  return b;
}

// Thunder: a bright crack, then low rolls arriving one after another from
// farther parts of the bolt.
Buf thunder(uint32_t seed) {
  Rng r(seed);
  Buf b(frames_of(3.0f));
  float roll_at[5], roll_gain[5];
  for (int k = 0; k < 5; k++) {
    roll_at[k] = 0.05f + 0.45f * k + 0.15f * r.next();
    roll_gain[k] = 1.0f - 0.15f * k;
  }
  OnePole low1, low2;
  Svf crack;
  for (size_t i = 0; i < b.size(); i++) {
    float t = (float)i / RATE;
    float n = r.next();
    crack.run(n, 3500.0f, 0.7f);
    float c = (crack.bp + crack.hp * 0.5f) * expf(-t / 0.06f);
    float e = 0;
    for (int k = 0; k < 5; k++) e += roll_gain[k] * env_ad(t - roll_at[k], 0.06f, 0.45f);
    float roll = low2.lowpass(low1.lowpass(n, 260.0f), 180.0f) * 9.0f;
    b[i] = c * 0.9f + roll * e;
  }
  edge_fades(b, 0.001f, 0.2f);
  normalize(b, 0.9f);
  return b;
}

// Notes with a soft bell timbre (a few inharmonic partials).
Buf bells(const float* freqs, const float* times, int n, float seconds, float decay) {
  Buf b(frames_of(seconds));
  for (int k = 0; k < n; k++) {
    int start = frames_of(times[k]);
    for (size_t i = start; i < b.size(); i++) {
      float t = (float)(i - start) / RATE;
      float e = env_ad(t, 0.004f, decay);
      float f = freqs[k];
      b[i] += e * (sinf(2 * PI * f * t) + 0.4f * sinf(2 * PI * f * 2.76f * t) * expf(-t / 0.15f) +
                   0.2f * sinf(2 * PI * f * 5.4f * t) * expf(-t / 0.06f));
    }
  }
  edge_fades(b, 0.001f, 0.05f);
  normalize(b, 0.7f);
  return b;
}

// A shimmering tone loop: detuned sines beating slowly.
Buf shimmer_loop(float base, float seconds, uint32_t seed) {
  Rng r(seed);
  Buf b(frames_of(seconds + 0.5f));
  float ratios[4] = {1.0f, 1.5f, 2.0f, 3.0f};
  for (size_t i = 0; i < b.size(); i++) {
    float t = (float)i / RATE;
    float s = 0;
    for (int k = 0; k < 4; k++) {
      float f = base * ratios[k];
      s += (sinf(2 * PI * f * t) + sinf(2 * PI * (f + 0.7f + k * 0.3f) * t)) / (1.0f + k);
    }
    b[i] = s * (0.7f + 0.3f * sinf(2 * PI * t * 0.5f)) + 0.02f * r.next();
  }
  normalize(b, 0.5f);
  make_loop(b, 0.5f);
  return b;
}

// ---- creature calls

// A voice: a sawtooth with a pitch contour and vibrato through three
// band-pass formant filters that glide from one vowel to another.
struct Vowel {
  float f1, f2, f3;
};
Buf creature(float seconds, float p0, float p1, float p2, Vowel v0, Vowel v1, float vibrato, float rough,
             float tremolo_hz, uint32_t seed) {
  Rng r(seed);
  Buf b(frames_of(seconds));
  Svf a, c, d;
  float phase = 0;
  for (size_t i = 0; i < b.size(); i++) {
    float t = (float)i / RATE, u = t / seconds;
    // Pitch: p0 to p1 over the first third, then towards p2.
    float p = u < 0.33f ? p0 + (p1 - p0) * (u / 0.33f) : p1 + (p2 - p1) * ((u - 0.33f) / 0.67f);
    p *= 1.0f + vibrato * sinf(2 * PI * 6.0f * t) + rough * 0.05f * r.next();
    phase += p / RATE;
    phase -= floorf(phase);
    float src = 2.0f * phase - 1.0f + rough * 0.3f * r.next();
    float f1 = v0.f1 + (v1.f1 - v0.f1) * u, f2 = v0.f2 + (v1.f2 - v0.f2) * u, f3 = v0.f3 + (v1.f3 - v0.f3) * u;
    a.run(src, f1, 6.0f);
    c.run(src, f2, 8.0f);
    d.run(src, f3, 10.0f);
    float voice = a.bp + 0.7f * c.bp + 0.35f * d.bp;
    float trem = tremolo_hz > 0 ? 0.6f + 0.4f * sinf(2 * PI * tremolo_hz * t) : 1.0f;
    b[i] = voice * trem * env_ad(t, 0.03f, seconds * 0.45f);
  }
  edge_fades(b, 0.005f, 0.06f);
  normalize(b, 0.8f);
  return b;
}

// Bird chirps: quick sine sweeps.
Buf chirps(int count, float seconds, float lo, float hi, uint32_t seed) {
  Rng r(seed);
  Buf b(frames_of(seconds));
  for (int k = 0; k < count; k++) {
    float start = (seconds - 0.15f) * (k + 0.3f * (r.next() + 1.0f) * 0.5f) / count;
    float len = 0.06f + 0.04f * (r.next() + 1.0f);
    float f0 = lo + (hi - lo) * 0.5f * (r.next() + 1.0f);
    // Rising and falling calls in turn, as a small bird's song goes.
    float f1 = (k & 1) ? f0 * (0.7f + 0.1f * r.next()) : f0 * (1.2f + 0.15f * r.next());
    int s0 = frames_of(start), n = frames_of(len);
    float phase = 0;
    for (int i = 0; i < n && s0 + i < (int)b.size(); i++) {
      float u = (float)i / n;
      phase += (f0 + (f1 - f0) * u) / RATE;
      b[s0 + i] += sinf(2 * PI * phase) * sinf(PI * u);
    }
  }
  edge_fades(b, 0.002f, 0.02f);
  normalize(b, 0.6f);
  return b;
}

// ---- music

// A small reverb: four feedback combs in parallel, then two all-passes.
struct Reverb {
  std::vector<float> comb[4], ap[2];
  size_t ci[4] = {}, ai[2] = {};
  float lp[4] = {};
  explicit Reverb(int offset) {
    int cl[4] = {1557, 1617, 1491, 1422}, al[2] = {556, 441};
    for (int k = 0; k < 4; k++) comb[k].assign(cl[k] + offset, 0.0f);
    for (int k = 0; k < 2; k++) ap[k].assign(al[k] + offset / 2, 0.0f);
  }
  float run(float x) {
    float y = 0;
    for (int k = 0; k < 4; k++) {
      float out = comb[k][ci[k]];
      lp[k] = out * 0.6f + lp[k] * 0.4f;
      comb[k][ci[k]] = x + lp[k] * 0.82f;
      ci[k] = (ci[k] + 1) % comb[k].size();
      y += out;
    }
    y *= 0.25f;
    for (int k = 0; k < 2; k++) {
      float buf = ap[k][ai[k]];
      float out = -y + buf;
      ap[k][ai[k]] = y + buf * 0.5f;
      ai[k] = (ai[k] + 1) % ap[k].size();
      y = out;
    }
    return y;
  }
};

float midi_hz(float note) { return 440.0f * powf(2.0f, (note - 69.0f) / 12.0f); }

struct Piece {
  Buf l, r;
};

// Adds to the piece; what would sound past its end is dropped. A looping
// piece repeats its last bar just before its loop start, so what is cut at
// the end is exactly what follows the loop start.
void add_sample(Piece& p, long i, float l, float r) {
  if (i < 0 || i >= (long)p.l.size()) return;
  p.l[i] += l;
  p.r[i] += r;
}

// A pad chord: detuned saw pairs through a slowly opening low-pass.
void pad(Piece& p, const int* notes, int count, float start, float length, float gain, float pan) {
  long s0 = frames_of(start), n = frames_of(length + 2.0f);
  for (int k = 0; k < count; k++) {
    float f = midi_hz((float)notes[k]);
    float ph1 = 0.13f * k, ph2 = 0.61f * k;
    Svf filt;
    for (long i = 0; i < n; i++) {
      float t = (float)i / RATE;
      float e = t < 1.5f ? t / 1.5f : (t < length ? 1.0f : expf(-(t - length) / 0.6f));
      ph1 += f * 1.003f / RATE;
      ph2 += f * 0.997f / RATE;
      ph1 -= floorf(ph1);
      ph2 -= floorf(ph2);
      float saw = (2 * ph1 - 1) + (2 * ph2 - 1);
      filt.run(saw, 500.0f + 700.0f * (0.5f + 0.5f * sinf(2 * PI * t / length)), 0.9f);
      float v = filt.lp * e * gain;
      add_sample(p, s0 + i, v * (1.0f - pan), v * (1.0f + pan));
    }
  }
}

// A plucked note: a decaying sine with a touch of its octave.
void pluck(Piece& p, int note, float start, float gain, float pan) {
  long s0 = frames_of(start), n = frames_of(2.5f);
  float f = midi_hz((float)note);
  for (long i = 0; i < n; i++) {
    float t = (float)i / RATE;
    float e = env_ad(t, 0.005f, 0.55f);
    float v = (sinf(2 * PI * f * t) + 0.3f * sinf(4 * PI * f * t) * expf(-t / 0.2f)) * e * gain;
    add_sample(p, s0 + i, v * (1.0f - pan), v * (1.0f + pan));
  }
}

void finish_piece(Piece& p, int reverb_offset, bool fade_end) {
  Reverb rl(0), rr(reverb_offset);
  long n = (long)p.l.size();
  Buf wl(n), wr(n);
  for (long i = 0; i < n; i++) {
    wl[i] = rl.run(p.l[i] * 0.5f);
    wr[i] = rr.run(p.r[i] * 0.5f);
  }
  for (long i = 0; i < n; i++) {
    p.l[i] += wl[i] * 0.45f;
    p.r[i] += wr[i] * 0.45f;
  }
  float m = 0;
  for (long i = 0; i < n; i++) m = fmaxf(m, fmaxf(fabsf(p.l[i]), fabsf(p.r[i])));
  for (long i = 0; i < n; i++) {
    p.l[i] *= 0.7f / m;
    p.r[i] *= 0.7f / m;
  }
  long fi = frames_of(0.05f);
  for (long i = 0; i < fi; i++) {
    p.l[i] *= (float)i / fi;
    p.r[i] *= (float)i / fi;
  }
  if (fade_end) {
    long fo = frames_of(1.5f);
    for (long i = 0; i < fo; i++) {
      float w = (float)i / fo;
      p.l[n - 1 - i] *= w;
      p.r[n - 1 - i] *= w;
    }
  }
}

// The main menu: four chords in D major (D, B minor, G, A) with a slow
// plucked melody, after an intro of one D chord and a copy of the last bar.
// The copy makes the loop seamless: the loop starts where the copy ends, so
// the notes and echoes cut at the end go on there unchanged.
const float MENU_BAR = 4.0f;
const float MENU_LOOP_START = 2 * MENU_BAR;

void menu_bar(Piece& p, int k, float at) {
  static const int chords[4][4] = {{38, 50, 54, 57}, {35, 50, 54, 59}, {43, 50, 55, 59}, {45, 49, 52, 57}};
  static const int melody[16] = {74, 76, 78, 81, 78, 76, 74, 71, 71, 74, 79, 78, 76, 73, 76, 69};
  pad(p, chords[k], 4, at, MENU_BAR, 0.12f, (k & 1) ? 0.2f : -0.2f);
  for (int j = 0; j < 4; j++) pluck(p, melody[k * 4 + j], at + j * 1.0f, 0.34f, ((k * 4 + j) % 3 - 1) * 0.3f);
}

Piece menu_music() {
  Piece p;
  int len = frames_of(MENU_LOOP_START + 4 * MENU_BAR);
  p.l.assign(len, 0.0f);
  p.r.assign(len, 0.0f);
  int intro[3] = {50, 57, 62};
  pad(p, intro, 3, 0.0f, MENU_BAR, 0.18f, 0.0f);
  int intro_notes[3] = {69, 74, 76};
  for (int k = 0; k < 3; k++) pluck(p, intro_notes[k], 0.8f + k * 1.0f, 0.18f, 0.0f);
  menu_bar(p, 3, MENU_BAR);
  for (int k = 0; k < 4; k++) menu_bar(p, k, MENU_LOOP_START + k * MENU_BAR);
  finish_piece(p, 23, false);
  return p;
}

// The universe map: two chained pieces in A minor, each ending quietly so
// the next can follow.
Piece universe_music(int which) {
  Piece p;
  float bar = 4.5f;
  int len = frames_of(4 * bar);
  p.l.assign(len, 0.0f);
  p.r.assign(len, 0.0f);
  int a[4][4] = {{45, 57, 60, 64}, {41, 57, 60, 65}, {43, 55, 59, 62}, {40, 56, 59, 64}};
  int b[4][4] = {{41, 53, 57, 60}, {43, 55, 59, 62}, {45, 57, 60, 64}, {40, 52, 56, 59}};
  for (int k = 0; k < 4; k++) pad(p, which ? b[k] : a[k], 4, k * bar, bar, 0.16f, which ? 0.15f : -0.15f);
  int ma[12] = {76, 72, 69, 77, 72, 69, 74, 71, 67, 76, 71, 68};
  int mb[12] = {72, 69, 65, 74, 71, 67, 76, 72, 69, 71, 68, 64};
  for (int k = 0; k < 12; k++) pluck(p, which ? mb[k] : ma[k], 0.5f + k * 1.5f, 0.2f, (k % 2 ? 0.25f : -0.25f));
  finish_piece(p, 31, true);
  return p;
}

bool write_piece(const char* name, const Piece& p) { return write_ogg(name, p.l, p.r); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: make_sounds <output folder>\n");
    return 2;
  }
  out_dir = argv[1];
  bool ok = true;
  auto wav = [&](const char* name, const Buf& b) {
    if (!write_wav(name, b)) {
      fprintf(stderr, "make_sounds: can't write %s/%s\n", out_dir.c_str(), name);
      ok = false;
    }
  };
  // Loops.
  wav("land_rumble.wav", land_rumble());
  wav("wind_loop.wav", wind_loop(31, 700.0f, 350.0f));
  wav("missile_loop.wav", wind_loop(37, 1600.0f, 500.0f));
  wav("fire_loop.wav", fire_loop());
  wav("portal_loop.wav", shimmer_loop(110.0f, 4.0f, 41));
  wav("spell_loop.wav", shimmer_loop(330.0f, 3.0f, 43));
  wav("res_loop.wav", shimmer_loop(220.0f, 3.0f, 47));
  wav("mana_idle.wav", shimmer_loop(440.0f, 4.0f, 53));
  // Casts, missiles, impacts.
  wav("portal_use.wav", sweep(1.6f, 200.0f, 1600.0f, 0.7f, 0.6f, 0.3f, 0.3f, 0.9f, 61));
  wav("portal_appears.wav", sweep(1.2f, 120.0f, 600.0f, 0.5f, 0.8f, 0.4f, 0.2f, 0.7f, 62));
  wav("generic_cast.wav", sweep(0.5f, 300.0f, 900.0f, 0.6f, 0.5f, 0.25f, 0.02f, 0.25f, 63));
  wav("fireball_cast.wav", sweep(0.7f, 180.0f, 700.0f, 0.5f, 0.9f, 0.55f, 0.03f, 0.3f, 64));
  wav("meteor_cast.wav", sweep(1.2f, 400.0f, 90.0f, 0.8f, 0.9f, 0.45f, 0.05f, 0.6f, 65));
  wav("lightning_cast.wav", sweep(0.45f, 1800.0f, 300.0f, 0.4f, 1.0f, 0.7f, 0.005f, 0.18f, 66));
  wav("thstorm_cast.wav", sweep(1.5f, 80.0f, 240.0f, 0.7f, 0.7f, 0.6f, 0.4f, 0.7f, 67));
  wav("spell_discharge.wav", sweep(0.6f, 900.0f, 200.0f, 0.5f, 0.6f, 0.2f, 0.01f, 0.3f, 68));
  wav("summon.wav", sweep(1.0f, 150.0f, 450.0f, 0.6f, 0.7f, 0.1f, 0.15f, 0.5f, 69));
  wav("explosion.wav", impact(1.6f, 55.0f, 3500.0f, 0.45f, 71));
  wav("small_hit.wav", impact(0.5f, 110.0f, 2500.0f, 0.12f, 72));
  wav("player_hit.wav", impact(0.4f, 80.0f, 1200.0f, 0.1f, 73));
  wav("thunder.wav", thunder(74));
  wav("volcano_eruption.wav", impact(3.5f, 35.0f, 1500.0f, 1.4f, 75));
  {
    Buf hiss = sweep(1.2f, 3000.0f, 1500.0f, 1.0f, 0.0f, 1.0f, 0.01f, 0.4f, 76);
    wav("hiss.wav", hiss);
  }
  // Bells and chords.
  float up2[2] = {784.0f, 1175.0f}, up2t[2] = {0.0f, 0.09f};
  wav("pickup.wav", bells(up2, up2t, 2, 0.9f, 0.3f));
  float up3[3] = {523.0f, 659.0f, 784.0f}, up3t[3] = {0.0f, 0.07f, 0.14f};
  wav("pickup_res.wav", bells(up3, up3t, 3, 1.0f, 0.3f));
  float enter[4] = {294.0f, 440.0f, 587.0f, 740.0f}, entert[4] = {0.0f, 0.12f, 0.24f, 0.36f};
  wav("enter_world.wav", bells(enter, entert, 4, 3.0f, 0.9f));
  float trig[2] = {660.0f, 990.0f}, trigt[2] = {0.0f, 0.0f};
  wav("trigger.wav", bells(trig, trigt, 2, 0.8f, 0.2f));
  float start[3] = {220.0f, 233.0f, 330.0f}, startt[3] = {0.0f, 0.0f, 0.2f};
  wav("combat_start.wav", bells(start, startt, 3, 1.6f, 0.5f));
  float end[3] = {392.0f, 494.0f, 587.0f}, endt[3] = {0.0f, 0.15f, 0.3f};
  wav("combat_end.wav", bells(end, endt, 3, 2.0f, 0.6f));
  float appear[3] = {1047.0f, 1319.0f, 1568.0f}, appeart[3] = {0.0f, 0.05f, 0.1f};
  wav("appears.wav", bells(appear, appeart, 3, 1.0f, 0.35f));
  float claim[4] = {587.0f, 740.0f, 880.0f, 1175.0f}, claimt[4] = {0.0f, 0.06f, 0.12f, 0.18f};
  wav("claim_mana.wav", bells(claim, claimt, 4, 1.4f, 0.45f));
  float grow[5] = {392.0f, 440.0f, 494.0f, 587.0f, 659.0f}, growt[5] = {0.0f, 0.1f, 0.2f, 0.3f, 0.4f};
  wav("tree_regrows.wav", bells(grow, growt, 5, 1.4f, 0.25f));
  // Creatures.
  Vowel A = {800, 1150, 2900}, E = {400, 2000, 2550}, I = {300, 2300, 3000}, O = {450, 800, 2830},
        U = {325, 700, 2530};
  wav("gatherer_death.wav", creature(1.1f, 260.0f, 220.0f, 120.0f, A, U, 0.02f, 0.1f, 0.0f, 81));
  wav("wyvern_call.wav", creature(1.2f, 320.0f, 520.0f, 300.0f, A, E, 0.03f, 0.5f, 0.0f, 82));
  wav("wyvern_attack.wav", creature(0.7f, 450.0f, 700.0f, 380.0f, E, A, 0.05f, 0.9f, 0.0f, 83));
  wav("wyvern_hit.wav", creature(0.45f, 600.0f, 400.0f, 250.0f, I, A, 0.04f, 0.6f, 0.0f, 84));
  wav("caterpillar_call.wav", creature(1.0f, 95.0f, 130.0f, 100.0f, U, O, 0.02f, 0.3f, 14.0f, 85));
  wav("caterpillar_attack.wav", creature(0.6f, 120.0f, 180.0f, 110.0f, O, A, 0.03f, 0.6f, 22.0f, 86));
  wav("caterpillar_hit.wav", creature(0.4f, 160.0f, 110.0f, 80.0f, A, U, 0.02f, 0.4f, 0.0f, 87));
  wav("bird_idle.wav", chirps(5, 1.4f, 2500.0f, 4200.0f, 91));
  wav("bird_hit.wav", creature(0.35f, 900.0f, 1300.0f, 700.0f, I, E, 0.05f, 0.7f, 0.0f, 92));
  // Music.
  if (!write_piece("menu.ogg", menu_music())) ok = false;
  if (!write_piece("universe_a.ogg", universe_music(0))) ok = false;
  if (!write_piece("universe_b.ogg", universe_music(1))) ok = false;
  if (!ok) return 1;
  printf("make_sounds: wrote the sounds to %s\n", out_dir.c_str());
  return 0;
}
