// Sound: the wrapper over the audio library (samples, streams, channels,
// volumes, 3-D positions), the game's 50 sound events answered by the sound
// script "sound/sound.nut", and the world sounds that follow the listener
// across the world's wrap-around.
//
// Handles of samples, streams and channels are 32-bit numbers; 0 means none.
// Every wrapper operation returns whether it succeeded.
//
// The wrapper keeps the playing state of every channel itself (started,
// paused, stopped, sliding, faded out, finished by its length), advanced by
// the simulation's clock, whether or not an audio device exists. The device,
// when there is one, follows that state. So what the game asks of sound
// ("is this channel still playing?") has the same answer on every machine,
// and the game's random draws that depend on it happen alike everywhere.
#pragma once
#include <cstdint>
#include "lib/vecmath.h"

constexpr int NUM_SOUND_EVENTS = 50;
constexpr int SE_land_moving = 33;
// The names of the sound events in table order (scripts see SE_<name> = index).
extern const char* const sound_event_name[NUM_SOUND_EVENTS];

// ---- starting and stopping the library

// Which output the library opens: the default audio device; the loopback
// device, which mixes only when asked (tests, benchmarks, listening tools);
// or none at all (as on a machine without audio hardware).
enum SoundOutput { SOUND_OUTPUT_DEVICE, SOUND_OUTPUT_LOOPBACK, SOUND_OUTPUT_NONE };
constexpr int SOUND_MIX_RATE = 44100;

// Opens the output. Without one it logs why and returns false; the wrapper
// then keeps running on its logical state alone, silently.
bool sound_start(bool mode_3d, SoundOutput output = SOUND_OUTPUT_DEVICE);
// Frees every sample and stream and closes the output.
void sound_end();
// Whether an output (device or loopback) is open.
bool sound_has_output();
// Loopback only: mixes `frames` stereo float frames into out (2 floats per
// frame), servicing the streams as the device's streaming thread would.
bool sound_render_loopback(float* out, int frames);
// Capture for listening to the game: with the loopback device open, every
// logical clock advance also mixes that much audio and appends it to a
// 16-bit stereo WAV file, finished by sound_end. False when it can't.
bool start_sound_capture(const char* wav_path);
// Advances the channels' logical clock: positions, slides, fades and ends.
void advance_sound_clock(float seconds);

// ---- the wrapper

float get_master_volume();
bool set_master_volume(float volume);
bool set_global_sample_volume(int volume);  // 0-10000
int get_global_sample_volume();
bool set_global_stream_volume(int volume);  // 0-10000
int get_global_stream_volume();

// Sample flags.
constexpr int SNDF_3D = 1;
constexpr int SNDF_LOOP = 2;
constexpr int SNDF_CHAINED = 4;  // streams only: the end is reported for chaining
// Override kinds when all playbacks of a sample are busy.
enum SoundOverride { SOUND_OVER_NONE = 0, SOUND_OVER_DEFAULT = 1, SOUND_OVER_VOLUME = 2,
                     SOUND_OVER_POSITION = 3, SOUND_OVER_DISTANCE = 4 };

// Loads a WAV or Ogg Vorbis sample from the file: `length` bytes from
// `offset` (length <= 0: to the end). 0 on failure ("error loading sample
// from '%s'" is logged).
unsigned load_sound_sample(const char* path, int max_playbacks, int flags, int override_kind, int offset,
                           int length);
bool free_sound_sample(unsigned sample);
// A stream over the file's bytes held in memory. loop_start >= 0: at the end
// it goes on from there (seconds). Flag SNDF_CHAINED: the end is recorded for
// poll_chained_music_end.
unsigned load_sound_stream(const char* path, double loop_start, int flags, int offset, int length);
bool free_sound_stream(unsigned stream);
// Every sample and stream made so far (freed together on a script reload).
int num_loaded_sound_samples();
int num_loaded_sound_streams();

bool set_sound_sample_volume(unsigned sample, float volume);
bool set_sound_sample_dist(unsigned sample, float min_dist, float max_dist);
// A channel of the sample: a free playback when there is one, else (unless
// only_new) the one its override kind gives up; 0 when none.
unsigned get_sound_sample_channel(unsigned sample, bool only_new);

bool play_sound(unsigned channel, bool restart);
bool pause_sound(unsigned channel);
bool stop_sound(unsigned channel);
bool is_sound_playing(unsigned channel);
bool set_sound_volume(unsigned channel, float volume);
bool set_sound_pan(unsigned channel, float pan);  // -1 left .. 1 right
// Slides the volume over ms milliseconds when ms > 0, else sets it at once.
bool slide_sound_volume(unsigned channel, float volume, int ms);
// Fades out over ms milliseconds and stops (ms <= 0: silence and stop at once).
bool fade_out_and_stop_sound(unsigned channel, int ms);
// Moves the play position to a fraction 0..1 of the channel's length.
bool set_relative_sound_pos(unsigned channel, float fraction);
// The channel's current volume (after slides), and its play position in seconds.
bool get_sound_volume(unsigned channel, float& volume);
bool get_sound_position(unsigned channel, double& seconds);

bool set_listener_3d_factors(float distance, float rolloff, float doppler);
bool set_sound_3d_params(unsigned channel, float min_dist, float max_dist);
bool set_listener_pos(vec4f pos, vec4f vel, vec4f front, vec4f top);
bool set_sound_3d_pos(unsigned channel, vec4f pos);
bool set_sound_3d_pos(unsigned channel, vec4f pos, vec4f vel);
// w of the result is 1.
bool get_sound_3d_pos(unsigned channel, vec4f& pos);
bool apply_3d_sound();

// The chained stream whose end was reached since the last call (0: none);
// the record is cleared. The streaming side hands it over in one atomic word.
unsigned poll_chained_music_end();

// Sound files that failed to load since the text was last emptied:
// "Can't load sound files:\n" and one path per line; empty when none failed.
const char* sound_missing_files_text();

// ---- events, the sound script and world sounds

// Starts the sound script: the random state from seed, then
// "sound/sound.nut" (errors go to the on-screen message).
void start_sound_script(uint64_t seed);
void close_sound_script();
// Reloads the script when one of its files changed; true when it reloaded.
bool reload_sound_script_if_changed();
// The script's random draw: 0 .. 2147483647.
int sound_rnd();

// The channel the sound script picks for the event (0 for an index outside
// 0-49 or an unknown name, an event without a script function, or when the
// script fails).
unsigned get_sound_event_channel(int index);
unsigned get_sound_event_channel(const char* name);
// Gets the event's channel and plays it from the start.
unsigned play_sound_event(int index);
unsigned play_sound_event(const char* name);
// The same at a world position (wrapped near the listener) with a velocity;
// the channel joins the world sounds.
unsigned play_sound_event(int index, vec4f pos, vec4f vel);
void update_3d_sound(unsigned channel, vec4f pos, vec4f vel);
// Fades out every world sound over 10 ms and empties the list (the land
// sounds are stopped by their owner).
void stop_world_sounds();
int num_world_sounds();
// Whether sound events are echoed to the log and the visual log (Ctrl+F3).
extern bool log_sound_events;

// Wraps x and z of p to within (-128, 128] of the reference; y and w stay.
vec4f wrap_sound_pos(vec4f p, vec4f ref);

// One simulation step, after the game mode's update: the listener at the
// camera matrix (rows right, up, forward, position) with its velocity, the
// world sounds re-wrapped around wrap_ref, the logical clock advanced by dt,
// the music chaining check and the 3-D update.
void update_sound_step(float dt, const Matrix44& camera, vec4f velocity, vec4f wrap_ref);
// One frame: the listener again, the chaining check and the 3-D update.
void update_sound_frame(const Matrix44& camera, vec4f velocity);
// The music chaining check alone: calls the script's do_music_chaining with
// the stream that has ended.
void check_music_chaining();
