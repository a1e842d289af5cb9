// The wrapper over OpenAL Soft.
//
// Samples, their playbacks (channels) and streams live in one fixed table of
// objects; a handle is the object's generation above its slot number, so a
// handle of a freed or ended channel stops answering. Each object's logical
// state (playing or not, position, volume and its slide, 3-D place) is the
// truth; OpenAL sources, when an output is open, are set from it.
//
// Streams decode their file's bytes (held in memory) into a short queue of
// OpenAL buffers. A streaming thread refills the queues of the device; with
// the loopback device, the mixing call refills them before each chunk it
// renders, so tests hear exactly what the device would play.
#include <AL/al.h>
#include <AL/alc.h>
#define AL_ALEXT_PROTOTYPES
#include <AL/alext.h>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include "base/log.h"
#include "lib/dynArray.h"
#include "lib/heap.h"
#include "platform/paths.h"
#include "sound/sound.h"
#include "sound/sound_decode.h"

namespace {

constexpr int MAX_SOUND_OBJECTS = 1023;
constexpr int STREAM_BUFFERS = 4;
constexpr int STREAM_CHUNK_FRAMES = 2048;  // 46 ms per buffer at 44.1 kHz
constexpr int LOOPBACK_CHUNK_FRAMES = 1024;

enum ObjectKind : uint8_t { OBJ_FREE, OBJ_SAMPLE, OBJ_CHANNEL, OBJ_STREAM };
enum ChannelState : uint8_t { CH_READY, CH_PLAYING, CH_PAUSED };

struct SoundObject {
  ObjectKind kind = OBJ_FREE;
  uint32_t gen = 1;

  // Sample: decoded audio and what new playbacks start with.
  PcmData pcm;
  int max_playbacks = 1;
  int flags = 0;
  int override_kind = 0;
  float sample_volume = 1.0f;
  float sample_min_dist = 1.0f, sample_max_dist = 1e9f;
  ALuint buffer = 0;

  // Channel of a sample, or a stream.
  int sample_slot = -1;  // the owning sample (channels only)
  ChannelState state = CH_READY;
  uint64_t started_order = 0;  // when it last started (longest playing = smallest)
  double pos = 0;              // seconds
  double length = 0;           // seconds
  bool loop = false;
  double loop_start = -1;      // streams: seconds, < 0 none
  bool chained = false;
  bool is_3d = false;
  float volume = 1.0f;
  float slide_from = 1.0f, slide_to = 1.0f;
  double slide_elapsed = 0, slide_total = 0;  // total 0: no slide
  bool stop_after_slide = false;
  float pan = 0.0f;
  float pos3d[3] = {0, 0, 0}, vel3d[3] = {0, 0, 0};
  float min_dist = 1.0f, max_dist = 1e9f;
  ALuint source = 0;

  // Stream: the file's bytes (shared heap), its decoder, the decode position.
  uint8_t* file_bytes = nullptr;
  OggReader* ogg = nullptr;
  PcmData wav;  // a WAV stream is decoded whole
  int channels = 0, rate = 0;
  int64_t total_frames = 0;
  int64_t decode_frame = 0;
  int64_t loop_frame = -1;
  bool decode_ended = false;
  ALuint stream_buffers[STREAM_BUFFERS] = {};
  int ring_next = 0;  // the buffer to fill next
};

SoundObject objects[MAX_SOUND_OBJECTS];
uint64_t start_counter = 0;

// Output.
ALCdevice* al_device = nullptr;
ALCcontext* al_context = nullptr;
bool output_is_loopback = false;
bool library_started = false;
bool sound_mode_3d = true;

// Global settings (kept even without output).
float master_volume = 1.0f;
int global_sample_volume = 10000, global_stream_volume = 10000;
float listener_pos[3] = {0, 0, 0};
float rolloff_factor = 1.0f;

DynArray<unsigned> loaded_samples, loaded_streams;
FILE* capture_file = nullptr;
int64_t capture_frames = 0;
double capture_owed = 0;  // frames of clock time not yet mixed
DynArray<char> missing_files;  // zero-terminated when not empty

// The streaming side: the lock guards stream decoding against the main
// thread's stream calls. The chain record is handed over in one atomic word.
std::mutex stream_lock;
std::atomic<unsigned> chained_end{0};
std::thread stream_thread;
std::atomic<bool> stream_thread_quit{false};

unsigned handle_of(int slot) { return (objects[slot].gen << 10) | (unsigned)(slot + 1); }

SoundObject* lookup(unsigned h, ObjectKind kind) {
  int slot = (int)(h & 1023) - 1;
  if (slot < 0 || slot >= MAX_SOUND_OBJECTS) return nullptr;
  SoundObject& o = objects[slot];
  if (o.kind != kind || o.gen != (h >> 10)) return nullptr;
  return &o;
}

// A channel or a stream: both are played, positioned and faded alike.
SoundObject* lookup_playable(unsigned h) {
  SoundObject* o = lookup(h, OBJ_CHANNEL);
  return o ? o : lookup(h, OBJ_STREAM);
}

int alloc_slot(ObjectKind kind) {
  for (int i = 0; i < MAX_SOUND_OBJECTS; i++)
    if (objects[i].kind == OBJ_FREE) {
      uint32_t gen = objects[i].gen;
      objects[i] = SoundObject();
      objects[i].gen = gen;
      objects[i].kind = kind;
      return i;
    }
  return -1;
}

void release_slot(SoundObject& o) {
  uint32_t gen = o.gen + 1;
  if (gen >= (1u << 22)) gen = 1;
  o = SoundObject();
  o.gen = gen;
}

bool has_output() { return al_context != nullptr; }

float effective_gain(const SoundObject& o) {
  float global = (o.kind == OBJ_STREAM ? global_stream_volume : global_sample_volume) / 10000.0f;
  float v = o.volume < 0 ? 0 : o.volume;
  return v * global;
}

void push_gain(const SoundObject& o) {
  if (o.source) alSourcef(o.source, AL_GAIN, effective_gain(o));
}

// OpenAL is right-handed, the game left-handed: z flips.
void push_placement(const SoundObject& o) {
  if (!o.source) return;
  if (o.is_3d && sound_mode_3d) {
    alSourcei(o.source, AL_SOURCE_RELATIVE, AL_FALSE);
    alSource3f(o.source, AL_POSITION, o.pos3d[0], o.pos3d[1], -o.pos3d[2]);
    alSource3f(o.source, AL_VELOCITY, o.vel3d[0], o.vel3d[1], -o.vel3d[2]);
    alSourcef(o.source, AL_REFERENCE_DISTANCE, o.min_dist);
    alSourcef(o.source, AL_MAX_DISTANCE, o.max_dist);
    alSourcef(o.source, AL_ROLLOFF_FACTOR, rolloff_factor);
  } else {
    // A 2-D sound sits on a unit circle around the listener's head; pan
    // moves it from left to right.
    alSourcei(o.source, AL_SOURCE_RELATIVE, AL_TRUE);
    float p = o.pan < -1 ? -1 : (o.pan > 1 ? 1 : o.pan);
    alSource3f(o.source, AL_POSITION, p, 0.0f, -sqrtf(1.0f - p * p));
    alSource3f(o.source, AL_VELOCITY, 0, 0, 0);
    alSourcef(o.source, AL_ROLLOFF_FACTOR, 0.0f);
  }
}

ALenum al_format(int channels) { return channels == 2 ? AL_FORMAT_STEREO_FLOAT32 : AL_FORMAT_MONO_FLOAT32; }

void make_source(SoundObject& o) {
  if (!has_output()) return;
  alGetError();
  alGenSources(1, &o.source);
  if (alGetError() != AL_NO_ERROR) {
    o.source = 0;  // out of voices: the channel still runs logically, unheard
    return;
  }
  push_gain(o);
  push_placement(o);
}

void delete_source(SoundObject& o) {
  if (!o.source) return;
  alSourceStop(o.source);
  alSourcei(o.source, AL_BUFFER, 0);
  alDeleteSources(1, &o.source);
  o.source = 0;
}

// ---- streams

// Decodes up to `frames` frames at the decode position into out; loops to
// the loop start and reports the end of a chained stream as it passes it.
int decode_stream(SoundObject& o, unsigned handle, float* out, int frames) {
  int done = 0;
  while (done < frames && !o.decode_ended) {
    int got = 0;
    int want = frames - done;
    if (o.ogg) {
      got = ogg_reader_read(o.ogg, out + done * o.channels, want);
    } else {
      int64_t left = o.wav.frames - o.decode_frame;
      got = (int)(left < want ? left : want);
      if (got > 0)
        memcpy(out + done * o.channels, o.wav.samples + o.decode_frame * o.channels,
               (size_t)got * o.channels * sizeof(float));
    }
    if (got > 0) {
      done += got;
      o.decode_frame += got;
      continue;
    }
    // The end of the data, heard a queue's length later.
    if (o.chained) chained_end.store(handle);
    if (o.loop_frame >= 0 && o.loop_frame < o.total_frames) {
      if (o.ogg && !ogg_reader_seek(o.ogg, o.loop_frame)) {
        o.decode_ended = true;
        break;
      }
      o.decode_frame = o.loop_frame;
    } else {
      o.decode_ended = true;
    }
  }
  return done;
}

// Refills the processed buffers of every playing stream. Called with the lock held.
void service_streams_locked() {
  static float chunk[STREAM_CHUNK_FRAMES * 2];
  for (int i = 0; i < MAX_SOUND_OBJECTS; i++) {
    SoundObject& o = objects[i];
    if (o.kind != OBJ_STREAM || !o.source || o.state != CH_PLAYING) continue;
    ALint processed = 0, queued = 0, st = 0;
    alGetSourcei(o.source, AL_BUFFERS_PROCESSED, &processed);
    while (processed-- > 0) {
      ALuint b = 0;
      alSourceUnqueueBuffers(o.source, 1, &b);
    }
    alGetSourcei(o.source, AL_BUFFERS_QUEUED, &queued);
    // Buffers are queued round robin and come back in the same order, so
    // the next free one follows the last one queued.
    while (queued < STREAM_BUFFERS && !o.decode_ended) {
      int n = decode_stream(o, handle_of(i), chunk, STREAM_CHUNK_FRAMES);
      if (n <= 0) break;
      ALuint next = o.stream_buffers[o.ring_next];
      o.ring_next = (o.ring_next + 1) % STREAM_BUFFERS;
      alBufferData(next, al_format(o.channels), chunk, n * o.channels * (int)sizeof(float), o.rate);
      alSourceQueueBuffers(o.source, 1, &next);
      queued++;
    }
    alGetSourcei(o.source, AL_SOURCE_STATE, &st);
    alGetSourcei(o.source, AL_BUFFERS_QUEUED, &queued);
    if (st != AL_PLAYING && queued > 0) alSourcePlay(o.source);  // starting, or caught up after a stall
    if (queued == 0 && o.decode_ended) o.state = CH_READY;       // played out
  }
}

void stream_thread_main() {
  while (!stream_thread_quit.load()) {
    {
      std::lock_guard<std::mutex> lock(stream_lock);
      service_streams_locked();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Empties the stream's queue and sets the decoder to the frame.
void reset_stream_locked(SoundObject& o, int64_t frame) {
  if (o.source) {
    alSourceStop(o.source);
    alSourcei(o.source, AL_BUFFER, 0);
  }
  if (frame < 0) frame = 0;
  if (frame > o.total_frames) frame = o.total_frames;
  if (o.ogg) ogg_reader_seek(o.ogg, frame);
  o.decode_frame = frame;
  o.decode_ended = false;
  o.ring_next = 0;  // the queue is empty again
}

// ---- logical clock

void stop_object(SoundObject& o);

void advance_object(SoundObject& o, double dt) {
  if (o.slide_total > 0) {
    o.slide_elapsed += dt;
    double f = o.slide_elapsed / o.slide_total;
    if (f >= 1.0) {
      o.volume = o.slide_to;
      o.slide_total = 0;
      push_gain(o);
      if (o.stop_after_slide) {
        stop_object(o);
        return;
      }
    } else {
      o.volume = (float)(o.slide_from + (o.slide_to - o.slide_from) * f);
      push_gain(o);
    }
  }
  if (o.kind == OBJ_STREAM && has_output()) {
    // The device plays the stream; its position follows the decoder, which
    // the streaming thread moves.
    std::lock_guard<std::mutex> lock(stream_lock);
    if (o.state == CH_PLAYING) o.pos = o.rate ? (double)o.decode_frame / o.rate : 0;
    return;
  }
  if (o.state != CH_PLAYING) return;
  o.pos += dt;
  if (o.pos < o.length) return;
  if (o.kind == OBJ_STREAM) {
    if (o.chained) chained_end.store(handle_of((int)(&o - objects)));
    if (o.loop_start >= 0 && o.loop_start < o.length) {
      double span = o.length - o.loop_start;
      o.pos = o.loop_start + fmod(o.pos - o.length, span);
      return;
    }
    o.state = CH_READY;
    o.pos = 0;
    return;
  }
  if (o.loop && o.length > 0) {
    o.pos = fmod(o.pos, o.length);
    return;
  }
  stop_object(o);  // a finished playback frees its channel
}

// Stops a channel (freeing it: its handle stops answering) or a stream
// (which stays, ready to play again).
void stop_object(SoundObject& o) {
  if (o.kind == OBJ_CHANNEL) {
    delete_source(o);
    release_slot(o);
    return;
  }
  if (o.kind == OBJ_STREAM) {
    std::lock_guard<std::mutex> lock(stream_lock);
    o.state = CH_READY;
    o.slide_total = 0;
    o.stop_after_slide = false;
    reset_stream_locked(o, 0);
    o.pos = 0;
  }
}

void free_object(SoundObject& o);

float distance_to_listener(const SoundObject& o) {
  float dx = o.pos3d[0] - listener_pos[0], dy = o.pos3d[1] - listener_pos[1], dz = o.pos3d[2] - listener_pos[2];
  return sqrtf(dx * dx + dy * dy + dz * dz);
}

void add_missing_file(const char* path) {
  if (missing_files.empty()) {
    const char* head = "Can't load sound files:\n";
    missing_files.append(head, (int)strlen(head));
  } else {
    missing_files.pop_back();  // the terminating zero
  }
  missing_files.append(path, (int)strlen(path));
  missing_files.push_back('\n');
  missing_files.push_back('\0');
}

// Reads `length` bytes from `offset` of the file onto the shared heap
// (length <= 0: to the end). Null with a logged reason on failure.
uint8_t* read_file_bytes(const char* path, int offset, int length, int64_t& size_out, const char* what) {
  FILE* f = fopen(path, "rb");
  if (!f) {
    debug("failed to open %s file '%s'", what, path);
    return nullptr;
  }
  fseek(f, 0, SEEK_END);
  int64_t file_size = ftell(f);
  if (offset < 0 || offset > file_size) {
    debug("invalid offset %d for '%s'", offset, path);
    fclose(f);
    return nullptr;
  }
  int64_t size = length > 0 ? length : file_size - offset;
  if (size <= 0 || offset + size > file_size) {
    debug("invalid offset %d for '%s'", offset, path);
    fclose(f);
    return nullptr;
  }
  uint8_t* bytes = (uint8_t*)dlmalloc((size_t)size);
  if (!bytes) {
    debug("not enough memory for '%s'", path);
    fclose(f);
    return nullptr;
  }
  fseek(f, offset, SEEK_SET);
  bool ok = fread(bytes, 1, (size_t)size, f) == (size_t)size;
  fclose(f);
  if (!ok) {
    debug("error reading %s file '%s'", what, path);
    dlfree(bytes);
    return nullptr;
  }
  size_out = size;
  return bytes;
}

}  // namespace

// ---- start and end

static void write_capture_header();

bool sound_start(bool mode_3d, SoundOutput output) {
  sound_end();
  sound_mode_3d = mode_3d;
  library_started = true;
  if (output == SOUND_OUTPUT_NONE) {
    debug("BASS init failed: no audio output; sound runs silently");
    return false;
  }
  if (output == SOUND_OUTPUT_LOOPBACK) {
    al_device = alcLoopbackOpenDeviceSOFT(nullptr);
    if (al_device) {
      ALCint attrs[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                        ALC_FREQUENCY, SOUND_MIX_RATE, ALC_HRTF_SOFT, ALC_FALSE, 0};
      al_context = alcCreateContext(al_device, attrs);
    }
  } else {
    al_device = alcOpenDevice(nullptr);
    if (al_device) {
      ALCint attrs[] = {ALC_FREQUENCY, SOUND_MIX_RATE, 0};
      al_context = alcCreateContext(al_device, attrs);
    }
  }
  if (!al_context || !alcMakeContextCurrent(al_context)) {
    if (al_context) alcDestroyContext(al_context);
    if (al_device) alcCloseDevice(al_device);
    al_context = nullptr;
    al_device = nullptr;
    debug("BASS init failed: no audio device; sound runs silently");
    return false;
  }
  output_is_loopback = output == SOUND_OUTPUT_LOOPBACK;
  alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
  alListenerf(AL_GAIN, master_volume);
  debug("BASS init OK, %s mode", mode_3d ? "3d" : "2d");
  if (!output_is_loopback) {
    stream_thread_quit = false;
    stream_thread = std::thread(stream_thread_main);
  }
  return true;
}

void sound_end() {
  if (!library_started) return;
  debug("closing BASS");
  if (capture_file) {
    write_capture_header();
    fclose(capture_file);
    capture_file = nullptr;
  }
  if (stream_thread.joinable()) {
    stream_thread_quit = true;
    stream_thread.join();
  }
  for (SoundObject& o : objects)
    if (o.kind != OBJ_FREE) free_object(o);
  loaded_samples.clear();
  loaded_streams.clear();
  chained_end.store(0);
  if (al_context) {
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(al_context);
  }
  if (al_device) alcCloseDevice(al_device);
  al_context = nullptr;
  al_device = nullptr;
  output_is_loopback = false;
  library_started = false;
}

bool sound_has_output() { return has_output(); }

bool sound_render_loopback(float* out, int frames) {
  if (!has_output() || !output_is_loopback || frames < 0) return false;
  while (frames > 0) {
    int n = frames < LOOPBACK_CHUNK_FRAMES ? frames : LOOPBACK_CHUNK_FRAMES;
    {
      std::lock_guard<std::mutex> lock(stream_lock);
      service_streams_locked();
    }
    alcRenderSamplesSOFT(al_device, out, n);
    out += n * 2;
    frames -= n;
  }
  return true;
}

static void put_le(FILE* f, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; i++) fputc((int)((v >> (8 * i)) & 255), f);
}

static void write_capture_header() {
  uint32_t data = (uint32_t)(capture_frames * 4);
  fseek(capture_file, 0, SEEK_SET);
  fwrite("RIFF", 1, 4, capture_file);
  put_le(capture_file, 36 + data, 4);
  fwrite("WAVEfmt ", 1, 8, capture_file);
  put_le(capture_file, 16, 4);
  put_le(capture_file, 1, 2);
  put_le(capture_file, 2, 2);
  put_le(capture_file, SOUND_MIX_RATE, 4);
  put_le(capture_file, SOUND_MIX_RATE * 4, 4);
  put_le(capture_file, 4, 2);
  put_le(capture_file, 16, 2);
  fwrite("data", 1, 4, capture_file);
  put_le(capture_file, data, 4);
  fseek(capture_file, 0, SEEK_END);
}

bool start_sound_capture(const char* wav_path) {
  if (!has_output() || !output_is_loopback || capture_file) return false;
  capture_file = fopen(wav_path, "wb");
  if (!capture_file) return false;
  capture_frames = 0;
  capture_owed = 0;
  write_capture_header();
  return true;
}

// Mixes the audio of `seconds` of clock time into the capture file.
static void capture_audio(float seconds) {
  static float mix[2048 * 2];
  capture_owed += seconds * SOUND_MIX_RATE;
  while (capture_owed >= 1.0) {
    int n = capture_owed < 2048 ? (int)capture_owed : 2048;
    sound_render_loopback(mix, n);
    for (int i = 0; i < n * 2; i++) {
      float x = mix[i] < -1 ? -1 : (mix[i] > 1 ? 1 : mix[i]);
      put_le(capture_file, (uint32_t)(uint16_t)(int16_t)lrintf(x * 32767.0f), 2);
    }
    capture_frames += n;
    capture_owed -= n;
  }
}

void advance_sound_clock(float seconds) {
  if (seconds <= 0) return;
  if (capture_file) capture_audio(seconds);
  for (SoundObject& o : objects)
    if (o.kind == OBJ_CHANNEL || o.kind == OBJ_STREAM) advance_object(o, seconds);
}

// ---- volumes

float get_master_volume() { return master_volume; }
bool set_master_volume(float volume) {
  if (!library_started || volume < 0 || volume > 1) return false;
  master_volume = volume;
  if (has_output()) alListenerf(AL_GAIN, volume);
  return true;
}

static void push_all_gains() {
  for (SoundObject& o : objects)
    if (o.kind == OBJ_CHANNEL || o.kind == OBJ_STREAM) push_gain(o);
}

bool set_global_sample_volume(int volume) {
  if (volume < 0 || volume > 10000) return false;
  global_sample_volume = volume;
  push_all_gains();
  return true;
}
int get_global_sample_volume() { return global_sample_volume; }
bool set_global_stream_volume(int volume) {
  if (volume < 0 || volume > 10000) return false;
  global_stream_volume = volume;
  push_all_gains();
  return true;
}
int get_global_stream_volume() { return global_stream_volume; }

// ---- samples

unsigned load_sound_sample(const char* path, int max_playbacks, int flags, int override_kind, int offset,
                           int length) {
  int64_t size = 0;
  uint8_t* bytes = library_started ? read_file_bytes(path, offset, length, size, "sample") : nullptr;
  if (!bytes) {
    debug("error loading sample from '%s'", path);
    return 0;
  }
  PcmData pcm;
  char error[128];
  bool ok = decode_sound_file(bytes, size, pcm, error);
  dlfree(bytes);
  if (!ok) {
    debug("error loading sample from '%s': %s", path, error);
    return 0;
  }
  if (max_playbacks < 1 || max_playbacks > 65535) max_playbacks = 1;
  // Sounds placed in 3-D are mixed from one channel.
  if ((flags & SNDF_3D) && pcm.channels == 2) {
    for (int i = 0; i < pcm.frames; i++) pcm.samples[i] = 0.5f * (pcm.samples[2 * i] + pcm.samples[2 * i + 1]);
    pcm.channels = 1;
  }
  int slot = alloc_slot(OBJ_SAMPLE);
  if (slot < 0) {
    free_pcm(pcm);
    debug("error loading sample from '%s': too many sounds", path);
    return 0;
  }
  SoundObject& s = objects[slot];
  s.pcm = pcm;
  s.max_playbacks = max_playbacks;
  s.flags = flags & (SNDF_3D | SNDF_LOOP);
  s.override_kind = override_kind;
  if (has_output()) {
    alGetError();
    alGenBuffers(1, &s.buffer);
    alBufferData(s.buffer, al_format(pcm.channels), pcm.samples, pcm.frames * pcm.channels * (int)sizeof(float),
                 pcm.rate);
    if (alGetError() != AL_NO_ERROR) s.buffer = 0;
  }
  unsigned h = handle_of(slot);
  loaded_samples.push_back(h);
  return h;
}

namespace {
void free_object(SoundObject& o) {
  if (o.kind == OBJ_SAMPLE) {
    int slot = (int)(&o - objects);
    for (SoundObject& c : objects)
      if (c.kind == OBJ_CHANNEL && c.sample_slot == slot) {
        delete_source(c);
        release_slot(c);
      }
    if (o.buffer) alDeleteBuffers(1, &o.buffer);
    free_pcm(o.pcm);
  } else if (o.kind == OBJ_STREAM) {
    std::lock_guard<std::mutex> lock(stream_lock);
    delete_source(o);
    if (o.stream_buffers[0]) alDeleteBuffers(STREAM_BUFFERS, o.stream_buffers);
    close_ogg_reader(o.ogg);
    free_pcm(o.wav);
    dlfree(o.file_bytes);  // what the release callback frees
  } else if (o.kind == OBJ_CHANNEL) {
    delete_source(o);
  }
  release_slot(o);
}
}  // namespace

bool free_sound_sample(unsigned sample) {
  SoundObject* s = lookup(sample, OBJ_SAMPLE);
  if (!s) return false;
  free_object(*s);
  int i = loaded_samples.find(sample);
  if (i >= 0) loaded_samples.eraseFast(i);
  return true;
}

bool set_sound_sample_volume(unsigned sample, float volume) {
  SoundObject* s = lookup(sample, OBJ_SAMPLE);
  if (!s || volume < 0) return false;
  s->sample_volume = volume;
  return true;
}

bool set_sound_sample_dist(unsigned sample, float min_dist, float max_dist) {
  SoundObject* s = lookup(sample, OBJ_SAMPLE);
  if (!s || min_dist <= 0 || max_dist < min_dist) return false;
  s->sample_min_dist = min_dist;
  s->sample_max_dist = max_dist;
  return true;
}

unsigned get_sound_sample_channel(unsigned sample, bool only_new) {
  SoundObject* s = lookup(sample, OBJ_SAMPLE);
  if (!s) return 0;
  int sample_slot = (int)(s - objects);
  int in_use = 0, idle = -1;
  for (int i = 0; i < MAX_SOUND_OBJECTS; i++) {
    SoundObject& c = objects[i];
    if (c.kind != OBJ_CHANNEL || c.sample_slot != sample_slot) continue;
    in_use++;
    if (c.state == CH_READY && idle < 0) idle = i;
  }
  int reuse = -1;
  if (in_use >= s->max_playbacks) {
    // All playbacks are taken: one that never started is given out again,
    // else the override kind picks the one to give up.
    if (idle >= 0) {
      reuse = idle;
    } else if (!only_new) {
      int kind = s->override_kind;
      if (kind == SOUND_OVER_DEFAULT) kind = (s->flags & SNDF_3D) ? SOUND_OVER_DISTANCE : SOUND_OVER_POSITION;
      float best = 0;
      for (int i = 0; i < MAX_SOUND_OBJECTS; i++) {
        SoundObject& c = objects[i];
        if (c.kind != OBJ_CHANNEL || c.sample_slot != sample_slot) continue;
        float score;
        if (kind == SOUND_OVER_POSITION) score = -(float)c.started_order;  // longest playing
        else if (kind == SOUND_OVER_VOLUME) score = -c.volume;             // quietest
        else if (kind == SOUND_OVER_DISTANCE) score = distance_to_listener(c);  // farthest
        else break;
        if (reuse < 0 || score > best) {
          reuse = i;
          best = score;
        }
      }
    }
    if (reuse < 0) return 0;
    delete_source(objects[reuse]);
    release_slot(objects[reuse]);
  }
  int slot = reuse >= 0 ? reuse : alloc_slot(OBJ_CHANNEL);
  if (slot < 0) return 0;
  if (reuse >= 0) objects[slot].kind = OBJ_CHANNEL;
  s = &objects[sample_slot];
  SoundObject& c = objects[slot];
  c.sample_slot = sample_slot;
  c.length = s->pcm.rate ? (double)s->pcm.frames / s->pcm.rate : 0;
  c.loop = (s->flags & SNDF_LOOP) != 0;
  c.is_3d = (s->flags & SNDF_3D) != 0;
  c.volume = c.slide_from = c.slide_to = s->sample_volume;
  c.min_dist = s->sample_min_dist;
  c.max_dist = s->sample_max_dist;
  make_source(c);
  if (c.source && s->buffer) {
    alSourcei(c.source, AL_BUFFER, (ALint)s->buffer);
    alSourcei(c.source, AL_LOOPING, c.loop ? AL_TRUE : AL_FALSE);
  }
  return handle_of(slot);
}

// ---- streams

unsigned load_sound_stream(const char* path, double loop_start, int flags, int offset, int length) {
  int64_t size = 0;
  uint8_t* bytes = library_started ? read_file_bytes(path, offset, length, size, "stream") : nullptr;
  if (!bytes) return 0;
  char error[128];
  OggReader* ogg = nullptr;
  PcmData wav;
  if (size >= 4 && memcmp(bytes, "OggS", 4) == 0) {
    ogg = open_ogg_reader(bytes, size, error);
  } else if (!decode_wav(bytes, size, wav, error)) {
    wav = PcmData();
  }
  if (!ogg && !wav.samples) {
    debug("error creating stream from '%s': %s", path, error);
    dlfree(bytes);
    return 0;
  }
  int slot = alloc_slot(OBJ_STREAM);
  if (slot < 0) {
    close_ogg_reader(ogg);
    free_pcm(wav);
    dlfree(bytes);
    debug("error creating stream from '%s'", path);
    return 0;
  }
  SoundObject& o = objects[slot];
  o.file_bytes = bytes;
  o.ogg = ogg;
  o.wav = wav;
  o.channels = ogg ? ogg_reader_channels(ogg) : wav.channels;
  o.rate = ogg ? ogg_reader_rate(ogg) : wav.rate;
  o.total_frames = ogg ? ogg_reader_frames(ogg) : wav.frames;
  o.length = (double)o.total_frames / o.rate;
  o.is_3d = (flags & SNDF_3D) != 0 && o.channels == 1;
  o.chained = (flags & SNDF_CHAINED) != 0;
  if (loop_start < 0 && (flags & SNDF_LOOP)) loop_start = 0;
  o.loop_start = loop_start;
  // Converted to frames once, when the stream is made.
  o.loop_frame = loop_start >= 0 ? (int64_t)(loop_start * o.rate + 0.5) : -1;
  if (o.loop_frame > o.total_frames) o.loop_frame = 0;
  o.volume = o.slide_from = o.slide_to = 1.0f;
  if (has_output()) {
    make_source(o);
    alGetError();
    alGenBuffers(STREAM_BUFFERS, o.stream_buffers);
    if (alGetError() != AL_NO_ERROR) {
      memset(o.stream_buffers, 0, sizeof(o.stream_buffers));
      delete_source(o);
    }
  }
  unsigned h = handle_of(slot);
  loaded_streams.push_back(h);
  return h;
}

bool free_sound_stream(unsigned stream) {
  SoundObject* o = lookup(stream, OBJ_STREAM);
  if (!o) return false;
  free_object(*o);
  int i = loaded_streams.find(stream);
  if (i >= 0) loaded_streams.eraseFast(i);
  return true;
}

int num_loaded_sound_samples() { return loaded_samples.count(); }
int num_loaded_sound_streams() { return loaded_streams.count(); }

// ---- channels

bool play_sound(unsigned channel, bool restart) {
  SoundObject* o = lookup_playable(channel);
  if (!o) return false;
  if (o->state == CH_PLAYING && !restart) return true;
  if (restart) o->pos = 0;
  o->state = CH_PLAYING;
  o->started_order = ++start_counter;
  if (o->kind == OBJ_STREAM) {
    std::lock_guard<std::mutex> lock(stream_lock);
    if (restart || o->decode_ended) reset_stream_locked(*o, restart ? 0 : (int64_t)(o->pos * o->rate));
    if (o->source) {
      ALint st = 0;
      alGetSourcei(o->source, AL_SOURCE_STATE, &st);
      if (st == AL_PAUSED) alSourcePlay(o->source);
      // Otherwise the stream service queues audio and starts the source.
    }
    return true;
  }
  if (o->source) {
    alSourceStop(o->source);
    alSourcef(o->source, AL_SEC_OFFSET, (float)o->pos);
    alSourcePlay(o->source);
  }
  return true;
}

bool pause_sound(unsigned channel) {
  SoundObject* o = lookup_playable(channel);
  if (!o || o->state != CH_PLAYING) return false;
  o->state = CH_PAUSED;
  if (o->source) alSourcePause(o->source);
  return true;
}

bool stop_sound(unsigned channel) {
  SoundObject* o = lookup_playable(channel);
  if (!o) return false;
  stop_object(*o);
  return true;
}

bool is_sound_playing(unsigned channel) {
  SoundObject* o = lookup_playable(channel);
  if (!o) return false;
  if (o->kind == OBJ_STREAM) {
    std::lock_guard<std::mutex> lock(stream_lock);
    return o->state == CH_PLAYING;
  }
  return o->state == CH_PLAYING;
}

bool set_sound_volume(unsigned channel, float volume) {
  SoundObject* o = lookup_playable(channel);
  if (!o || volume < 0) return false;
  o->volume = volume;
  o->slide_total = 0;
  o->stop_after_slide = false;
  push_gain(*o);
  return true;
}

bool set_sound_pan(unsigned channel, float pan) {
  SoundObject* o = lookup_playable(channel);
  if (!o || pan < -1 || pan > 1) return false;
  o->pan = pan;
  push_placement(*o);
  return true;
}

bool slide_sound_volume(unsigned channel, float volume, int ms) {
  SoundObject* o = lookup_playable(channel);
  if (!o) return false;
  if (ms <= 0) return set_sound_volume(channel, volume);
  o->slide_from = o->volume;
  o->slide_to = volume < 0 ? 0.0f : volume;
  o->stop_after_slide = volume < 0;
  o->slide_elapsed = 0;
  o->slide_total = ms / 1000.0;
  return true;
}

bool fade_out_and_stop_sound(unsigned channel, int ms) {
  SoundObject* o = lookup_playable(channel);
  if (!o) return false;
  if (ms > 0) return slide_sound_volume(channel, -1.0f, ms);
  o->volume = 0;
  push_gain(*o);
  stop_object(*o);
  return true;
}

bool set_relative_sound_pos(unsigned channel, float fraction) {
  SoundObject* o = lookup_playable(channel);
  if (!o || fraction < 0 || fraction > 1) return false;
  double seconds = fraction * o->length;
  if (seconds >= o->length) seconds = 0;
  o->pos = seconds;
  if (o->kind == OBJ_STREAM) {
    // The queue empties; a playing stream is refilled from the new place
    // and restarted by the stream service.
    std::lock_guard<std::mutex> lock(stream_lock);
    reset_stream_locked(*o, (int64_t)(seconds * o->rate));
  } else if (o->source) {
    alSourcef(o->source, AL_SEC_OFFSET, (float)seconds);
  }
  return true;
}

bool get_sound_volume(unsigned channel, float& volume) {
  SoundObject* o = lookup_playable(channel);
  if (!o) return false;
  volume = o->volume;
  return true;
}

bool get_sound_position(unsigned channel, double& seconds) {
  SoundObject* o = lookup_playable(channel);
  if (!o) return false;
  seconds = o->pos;
  return true;
}

// ---- 3-D

bool set_listener_3d_factors(float distance, float rolloff, float doppler) {
  if (!library_started) return false;
  if (rolloff >= 0) rolloff_factor = rolloff;
  if (has_output()) {
    if (distance > 0) alSpeedOfSound(343.3f / distance);
    if (doppler >= 0) alDopplerFactor(doppler);
    for (SoundObject& o : objects)
      if ((o.kind == OBJ_CHANNEL || o.kind == OBJ_STREAM) && o.source && o.is_3d)
        alSourcef(o.source, AL_ROLLOFF_FACTOR, rolloff_factor);
  }
  return true;
}

bool set_sound_3d_params(unsigned channel, float min_dist, float max_dist) {
  SoundObject* o = lookup_playable(channel);
  if (!o || !o->is_3d) return false;
  if (min_dist > 0) o->min_dist = min_dist;
  if (max_dist > 0) o->max_dist = max_dist;
  if (o->max_dist < o->min_dist) o->max_dist = o->min_dist;
  push_placement(*o);
  return true;
}

bool set_listener_pos(vec4f pos, vec4f vel, vec4f front, vec4f top) {
  if (!library_started) return false;
  listener_pos[0] = v_x(pos);
  listener_pos[1] = v_y(pos);
  listener_pos[2] = v_z(pos);
  if (has_output()) {
    alListener3f(AL_POSITION, v_x(pos), v_y(pos), -v_z(pos));
    alListener3f(AL_VELOCITY, v_x(vel), v_y(vel), -v_z(vel));
    ALfloat orient[6] = {v_x(front), v_y(front), -v_z(front), v_x(top), v_y(top), -v_z(top)};
    alListenerfv(AL_ORIENTATION, orient);
  }
  return true;
}

bool set_sound_3d_pos(unsigned channel, vec4f pos, vec4f vel) {
  SoundObject* o = lookup_playable(channel);
  if (!o || !o->is_3d) return false;
  o->pos3d[0] = v_x(pos);
  o->pos3d[1] = v_y(pos);
  o->pos3d[2] = v_z(pos);
  o->vel3d[0] = v_x(vel);
  o->vel3d[1] = v_y(vel);
  o->vel3d[2] = v_z(vel);
  push_placement(*o);
  return true;
}

bool set_sound_3d_pos(unsigned channel, vec4f pos) {
  SoundObject* o = lookup_playable(channel);
  if (!o) return false;
  return set_sound_3d_pos(channel, pos, v_make(o->vel3d[0], o->vel3d[1], o->vel3d[2], 0));
}

bool get_sound_3d_pos(unsigned channel, vec4f& pos) {
  SoundObject* o = lookup_playable(channel);
  if (!o || !o->is_3d) return false;
  pos = v_make(o->pos3d[0], o->pos3d[1], o->pos3d[2], 1.0f);
  return true;
}

bool apply_3d_sound() { return library_started; }

unsigned poll_chained_music_end() { return chained_end.exchange(0); }

const char* sound_missing_files_text() { return missing_files.empty() ? "" : missing_files.data(); }

// Used by the sound script's loaders.
void note_missing_sound_file(const char* path) { add_missing_file(path); }
void clear_missing_sound_files() { missing_files.clear(); }
void free_loaded_sounds() {
  while (!loaded_samples.empty()) free_sound_sample(loaded_samples[loaded_samples.count() - 1]);
  while (!loaded_streams.empty()) free_sound_stream(loaded_streams[loaded_streams.count() - 1]);
}
