// The game's sound events, answered by the sound script in its own
// reloadable machine, and the world sounds that follow the listener.
#include <cstring>
#include "base/log.h"
#include "lib/dynArray.h"
#include "lib/strings.h"
#include "platform/paths.h"
#include "script/sqVMReload.h"
#include "script/sqbind.h"
#include "sound/sound.h"

using sqbind::SqFunc;
using sqbind::SqObject;
using sqbind::SquirrelError;

// From the wrapper: the missing-files text and the loaded sounds.
void note_missing_sound_file(const char* path);
void clear_missing_sound_files();
void free_loaded_sounds();

bool log_sound_events = false;

namespace {

SqReloadableVM sound_vm;
SqFunc<int> event_funcs[NUM_SOUND_EVENTS];
uint64_t sound_rnd_state = 0;
DynArray<unsigned> world_sounds;

void show_sound_script_error(const SquirrelError& e) {
  String text = sqbind::script_error_text(e, sound_vm.vm);
  TempString<4096> msg;
  msg.printf("Error in sound script:\n%.4000s", text.c_str());
  set_error_message(msg);
}

// ---- the script's functions

int sq_load_sample(const char* path, int max_playbacks, int flags) {
  PathString full = make_full_path(path);
  unsigned s = load_sound_sample(full, max_playbacks, flags, SOUND_OVER_DEFAULT, 0, 0);
  if (!s) note_missing_sound_file(full);
  return (int)s;
}
int sq_get_channel(int sample) { return (int)get_sound_sample_channel((unsigned)sample, false); }
bool sq_set_channel_volume(int ch, float v) { return set_sound_volume((unsigned)ch, v); }
bool sq_set_channel_3d_params(int ch, float mn, float mx) { return set_sound_3d_params((unsigned)ch, mn, mx); }
bool sq_play_channel(int ch, bool restart) { return play_sound((unsigned)ch, restart); }
bool sq_stop_channel(int ch) { return stop_sound((unsigned)ch); }
bool sq_fade_out_and_stop(int ch, int ms) { return fade_out_and_stop_sound((unsigned)ch, ms); }
bool sq_set_sample_volume(int s, float v) { return set_sound_sample_volume((unsigned)s, v); }
bool sq_set_sample_dist(int s, float mn, float mx) { return set_sound_sample_dist((unsigned)s, mn, mx); }
int sq_game_rnd() { return sound_rnd(); }
int sq_load_music(const char* path, float loop_start) {
  PathString full = make_full_path(path);
  unsigned s = load_sound_stream(full, loop_start, 0, 0, 0);
  if (!s) note_missing_sound_file(full);
  return (int)s;
}
int sq_load_chained_music(const char* path) {
  PathString full = make_full_path(path);
  unsigned s = load_sound_stream(full, -1.0, SNDF_CHAINED, 0, 0);
  if (!s) note_missing_sound_file(full);
  return (int)s;
}

void set_const_int(HSQUIRRELVM v, const char* name, int value) {
  sq_pushconsttable(v);
  sq_pushstring(v, name, -1);
  sq_pushinteger(v, value);
  sq_newslot(v, -3, SQFalse);
  sq_pop(v, 1);
}

void bind_sound_script(HSQUIRRELVM v) {
  SqObject root = SqObject::root(v);
  sqbind::register_function(root, "load_sample", sq_load_sample);
  sqbind::register_function(root, "get_channel", sq_get_channel);
  sqbind::register_function(root, "set_channel_volume", sq_set_channel_volume);
  sqbind::register_function(root, "set_channel_3d_params", sq_set_channel_3d_params);
  sqbind::register_function(root, "play_channel", sq_play_channel);
  sqbind::register_function(root, "stop_channel", sq_stop_channel);
  sqbind::register_function(root, "fade_out_and_stop", sq_fade_out_and_stop);
  sqbind::register_function(root, "set_sample_volume", sq_set_sample_volume);
  sqbind::register_function(root, "set_sample_dist", sq_set_sample_dist);
  sqbind::register_function(root, "game_rnd", sq_game_rnd);
  sqbind::register_function(root, "load_music", sq_load_music);
  sqbind::register_function(root, "load_chained_music", sq_load_chained_music);
  set_const_int(v, "SNDF_3D", SNDF_3D);
  set_const_int(v, "SNDF_LOOP", SNDF_LOOP);
}

// Takes each event's function from the script's "events" table.
void fetch_event_funcs() {
  for (SqFunc<int>& f : event_funcs) f.release();
  HSQUIRRELVM v = sound_vm.vm;
  SqObject events;
  if (sqbind::hasSlot(SqObject::root(v), "events")) events = sqbind::getGlobal(v, "events");
  for (int i = 0; i < NUM_SOUND_EVENTS; i++) {
    if (events.type() == OT_TABLE) event_funcs[i].set(v, events, sound_event_name[i]);
    if (event_funcs[i].func.isNull()) {
      event_funcs[i].release();
      debug("warning: no sound for event '%s'", sound_event_name[i]);
    }
  }
}

void report_missing_files() {
  const char* text = sound_missing_files_text();
  if (*text) throw SquirrelError(text);
}

int event_index(const char* name) {
  for (int i = 0; i < NUM_SOUND_EVENTS; i++)
    if (strcmp(sound_event_name[i], name) == 0) return i;
  return -1;
}

void place_listener(const Matrix44& camera, vec4f velocity) {
  vec4f pos = v_make(camera.m[3][0], camera.m[3][1], camera.m[3][2], 1.0f);
  vec4f front = v_make(camera.m[2][0], camera.m[2][1], camera.m[2][2], 0.0f);
  vec4f top = v_make(camera.m[1][0], camera.m[1][1], camera.m[1][2], 0.0f);
  set_listener_pos(pos, velocity, front, top);
}

}  // namespace

// ---- the script's lifetime

void start_sound_script(uint64_t seed) {
  sound_rnd_state = seed;
  if (!sound_vm.init(1024)) fatal("error creating sound script VM");
  bind_sound_script(sound_vm.vm);
  clear_missing_sound_files();
  try {
    if (!sound_vm.include("sound/sound.nut")) throw SquirrelError(sound_vm.vm);
    fetch_event_funcs();
    report_missing_files();
  } catch (const SquirrelError& e) {
    show_sound_script_error(e);
  }
}

void close_sound_script() {
  for (SqFunc<int>& f : event_funcs) f.release();
  free_loaded_sounds();
  world_sounds.clear();
  sound_vm.close();
}

bool reload_sound_script_if_changed() {
  if (!sound_vm.vm || !sound_vm.needsReload()) return false;
  set_error_message(nullptr);
  for (SqFunc<int>& f : event_funcs) f.release();
  free_loaded_sounds();
  world_sounds.clear();
  clear_missing_sound_files();
  try {
    if (!sound_vm.reload(true)) throw SquirrelError(sound_vm.vm);
    fetch_event_funcs();
    report_missing_files();
  } catch (const SquirrelError& e) {
    show_sound_script_error(e);
  }
  return true;
}

int sound_rnd() {
  sound_rnd_state = sound_rnd_state * 6364136223846793005ull + 1442695040888963407ull;
  return (int)((sound_rnd_state >> 32) & 0x7FFFFFFF);
}

// ---- events

unsigned get_sound_event_channel(int index) {
  if (index < 0 || index >= NUM_SOUND_EVENTS) return 0;
  if (log_sound_events) {
    debug("sound event '%s'", sound_event_name[index]);
    visual_log("sound event '%s'", sound_event_name[index]);
  }
  SqFunc<int>& f = event_funcs[index];
  if (!f.isValid()) return 0;
  try {
    return (unsigned)f();
  } catch (const SquirrelError& e) {
    show_sound_script_error(e);
    return 0;
  }
}

unsigned get_sound_event_channel(const char* name) {
  int i = event_index(name);
  return i < 0 ? 0 : get_sound_event_channel(i);
}

unsigned play_sound_event(int index) {
  unsigned ch = get_sound_event_channel(index);
  if (ch) play_sound(ch, true);
  return ch;
}

unsigned play_sound_event(const char* name) {
  int i = event_index(name);
  return i < 0 ? 0 : play_sound_event(i);
}

// World positions are wrapped around the listener's reference, the previous
// camera target, which the per-step update keeps here.
static vec4f world_sound_ref = v_make(0, 0, 0, 1);

unsigned play_sound_event(int index, vec4f pos, vec4f vel) {
  unsigned ch = get_sound_event_channel(index);
  if (!ch) return 0;
  if (world_sounds.find(ch) < 0) world_sounds.push_back(ch);
  set_sound_3d_pos(ch, wrap_sound_pos(pos, world_sound_ref), vel);
  play_sound(ch, true);
  return ch;
}

void update_3d_sound(unsigned channel, vec4f pos, vec4f vel) {
  if (channel) set_sound_3d_pos(channel, wrap_sound_pos(pos, world_sound_ref), vel);
}

void stop_world_sounds() {
  for (unsigned ch : world_sounds) fade_out_and_stop_sound(ch, 10);
  world_sounds.clear();
}

int num_world_sounds() { return world_sounds.count(); }

static float wrap_coord(float p, float c) {
  float d = p - c;
  d = (d / 256.0f - truncf(d / 256.0f)) * 256.0f;
  if (d > 128.0f) d -= 256.0f;
  if (d <= -128.0f) d += 256.0f;
  return c + d;
}

vec4f wrap_sound_pos(vec4f p, vec4f ref) {
  return v_make(wrap_coord(v_x(p), v_x(ref)), v_y(p), wrap_coord(v_z(p), v_z(ref)), v_w(p));
}

// ---- per step and per frame

void check_music_chaining() {
  unsigned ended = poll_chained_music_end();
  if (!ended || !sound_vm.vm) return;
  try {
    SqObject root = SqObject::root(sound_vm.vm);
    if (!sqbind::hasSlot(root, "do_music_chaining")) return;
    SqFunc<void> f(sound_vm.vm, root, "do_music_chaining");
    f((int)ended);
  } catch (const SquirrelError& e) {
    show_sound_script_error(e);
  }
}

void update_sound_step(float dt, const Matrix44& camera, vec4f velocity, vec4f wrap_ref) {
  place_listener(camera, velocity);
  world_sound_ref = wrap_ref;
  for (int i = 0; i < world_sounds.count();) {
    unsigned ch = world_sounds[i];
    vec4f p;
    if (!get_sound_3d_pos(ch, p)) {
      world_sounds.eraseFast(i);  // the channel no longer answers
      continue;
    }
    vec4f w = wrap_sound_pos(p, wrap_ref);
    if (v_x(w) != v_x(p) || v_z(w) != v_z(p)) set_sound_3d_pos(ch, w);
    i++;
  }
  advance_sound_clock(dt);
  check_music_chaining();
  apply_3d_sound();
}

void update_sound_frame(const Matrix44& camera, vec4f velocity) {
  place_listener(camera, velocity);
  check_music_chaining();
  apply_3d_sound();
}
