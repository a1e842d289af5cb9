// The world script machine: its start with every binding, the generation
// functions and constants offered to scripts, the two generation
// sequences, the palette file and the reload of the generation scripts.
#include "world/worldGen.h"
#include <sys/stat.h>
#include <cmath>
#include <cstring>
#include "base/log.h"
#include "fx/sqRamps.h"
#include "fx/trailFx.h"
#include "lib/check.h"
#include "lib/utils.h"
#include "platform/paths.h"
#include "world/hmErosion.h"
#include "world/heightmap.h"
#include "world/hmGen.h"
#include "world/noise.h"
#include "world/hmGenScript.h"

using namespace sqbind;
using namespace HeightmapData;

SqReloadableVM world_script;
WorldScriptFuncs world_script_funcs;
WorldScriptGameCalls world_script_game_calls;
String game_mode_id;
bool game_mode_has_saves = false;
bool game_mode_has_universe = false;
float world_sim_after_leave_time = 0.0f;
vec4f player_start_pos = v_make(0, 0, 0, 1);
vec4f world_sun_dir = v_make(0, 1, 0, 0);
TempString<64> world_sky_name;

static PathString palette_path;  // the palette file loaded last
// The world script's main.nut failed to load (or no mode is started yet):
// the follow-on "No 'generate_world'" error then goes to the log only.
static bool world_script_load_failed = false;
static int64_t palette_mtime = 0;

HSQUIRRELVM get_world_script_vm() { return world_script.vm; }

bool game_mode_exists(const char* id) {
  if (!id || !*id || strchr(id, '/') || strlen(id) > 100) return false;
  PathString folder;
  folder.printf("gameModes/%s", id);
  struct stat st;
  return stat(make_full_path(folder), &st) == 0 && S_ISDIR(st.st_mode);
}

PathString world_gen_file(const char* name) {
  PathString own;
  own.printf("gameModes/%s/gen/%s", game_mode_id.c_str(), name);
  PathString p = make_full_path(own);
  if (get_file_time(p) != 0) return p;
  PathString shared;
  shared.printf("gen/%s", name);
  return make_full_path(shared);
}

// ---- checks before a generator, whose own checks stop the program

static void require(bool ok, const char* what, const char* fn) {
  if (ok) return;
  TempString<256> msg;
  msg.printf("%s: %s", fn, what);
  throw SquirrelError(msg.c_str());
}
static bool power_of_two(int t) { return t > 0 && (t & (t - 1)) == 0; }
static const ColorRamp* ramp_of(Nullable<SqColorRamp> r) { return r.p ? &r.p->ramp : nullptr; }
static const FloatRamp* ramp_of(Nullable<SqFloatRamp> r) { return r.p ? &r.p->ramp : nullptr; }

// ---- generation functions

static void sq_place_house(int x, int z, int type) { placeHouse(x, z, type, hmap, false); }

static void sq_add_fast_noise(float min_ht, float max_ht, Nullable<SqColorRamp> ramp, int ground, int alpha,
                              float persistence) {
  require(min_ht <= max_ht, "min_ht must not be above max_ht", "add_fast_noise()");
  require(min_ht >= 0, "min_ht must not be negative", "add_fast_noise()");
  addFastNoise(min_ht, max_ht, ramp_of(ramp), ground, alpha, persistence);
}

static void sq_add_simplex_noise(float min_ht, float max_ht, int tile, int octaves, float gain) {
  require(min_ht <= max_ht, "min_ht must not be above max_ht", "add_simplex_noise()");
  require(min_ht >= 0, "min_ht must not be negative", "add_simplex_noise()");
  require(power_of_two(tile), "tile must be a power of 2", "add_simplex_noise()");
  addSimplexNoise(min_ht, max_ht, tile, octaves, gain);
}

static void sq_gen_fault(float cx, float cz, float dir_x, float dir_z, float height, float level, float wobble,
                         Nullable<SqColorRamp> ramp, int ground) {
  genFault(Point2(cx, cz), Point2(dir_x, dir_z), height, level, wobble, ramp_of(ramp), ground, 255, hmap);
}

static void sq_gen_crater(float cx, float cz, float radius, float depth) {
  genCrater(Point2(cx, cz), radius, depth, hmap);
}

// Erosion parameters from a script table; the period operation calls the
// script's onPeriod.
struct SqErosionParams : ErosionParams {
  SqFunc<void> onPeriod;
  void runPeriod() override {
    if (onPeriod.isValid()) onPeriod();
  }
};

static void sq_gen_droplet_erosion(int count, SqObject params) {
  SqErosionParams p;
  if (!params.isNull()) {
    struct Key {
      const char* name;
      float* field;
    } keys[] = {{"Kq", &p.Kq},
                {"Kr", &p.Kr},
                {"Kd", &p.Kd},
                {"Kw", &p.Kw},
                {"Ki", &p.Ki},
                {"minSlope", &p.minSlope},
                {"g", &p.g},
                {"depositBlend", &p.depositBlend},
                {"reactionTime", &p.reactionTime}};
    for (const Key& k : keys)
      if (hasSlot(params, k.name)) *k.field = getSlotFloat(params, k.name);
    if (hasSlot(params, "periodStep")) p.periodStep = getSlotInt(params, "periodStep");
    if (hasSlot(params, "onPeriod")) p.onPeriod.setFunction(params.vm, SqObject::root(params.vm), getSlot(params, "onPeriod"));
    if (hasSlot(params, "reactions")) {
      HSQUIRRELVM v = params.vm;
      SqObject list = getSlot(params, "reactions");
      SQInteger top = sq_gettop(v);
      try {
        list.push(v);
        if (sq_gettype(v, -1) != OT_ARRAY) throw SquirrelError("sq_get*() failed (type error)");
        int n = (int)sq_getsize(v, -1);
        for (int i = 0; i < n; i++) {
          sq_pushinteger(v, i);
          if (SQ_FAILED(sq_get(v, -2))) throw SquirrelError(v);
          // [reactants, products, k]
          vec4f parts[2];
          for (int j = 0; j < 2; j++) {
            sq_pushinteger(v, j);
            if (SQ_FAILED(sq_get(v, -2))) throw SquirrelError(v);
            parts[j] = get_vector(v, -1);
            sq_poptop(v);
          }
          sq_pushinteger(v, 2);
          if (SQ_FAILED(sq_get(v, -2))) throw SquirrelError(v);
          float k = get_float(v, -1);
          sq_pop(v, 2);
          p.reactions.push_back(make_erosion_reaction(parts[0], parts[1], k));
        }
      } catch (...) {
        sq_settop(v, top);
        throw;
      }
      sq_settop(v, top);
    }
  }
  require(count >= 0, "count must not be negative", "gen_droplet_erosion()");
  genDropletErosion((unsigned)count, p);
}

static void sq_add_voronoi_hills(int tile, float min_h, float max_h, float radius) {
  require(power_of_two(tile), "tile must be a power of 2", "add_voronoi_hills()");
  addVoronoiHills(tile, min_h, max_h, radius);
}

static void sq_gen_voronoi_faults(int tile, float min_h, float max_h, float warp, int warp_scale, int octaves,
                                  float sharpness) {
  require(power_of_two(tile), "tile must be a power of 2", "gen_voronoi_faults()");
  genVoronoiFaults(tile, min_h, max_h, warp, warp_scale, octaves, sharpness);
}

static float sq_recenter_hmap() { return recenterHt(); }
static void sq_set_sun_dir(vec4f d) { world_sun_dir = d; }
static void sq_set_sky_name(const char* name) { world_sky_name.set(name, (int)strnlen(name, 63)); }

static void sq_flatten_circle(float cx, float cz, float r, float target, float strength, float power) {
  flatten_circle(cx, cz, r, target, strength, power, hmap);
}
static float sq_get_average_circle_height(float cx, float cz, float r) {
  return get_average_circle_height(cx, cz, r, hmap);
}
static void sq_mark_rect(int x0, int z0, int x1, int z1, int set, int clear) {
  mark_rect(x0, z0, x1, z1, (uint32_t)set, (uint32_t)clear);
}
static void sq_mark_circle(float cx, float cz, float r, int set, int clear) {
  mark_circle(cx, cz, r, (uint32_t)set, (uint32_t)clear);
}
static void sq_mark_water(float level, int set, int clear) { mark_water(level, (uint32_t)set, (uint32_t)clear); }
static bool sq_test_rect_mark(int x0, int z0, int x1, int z1, int mask, int value) {
  return test_rect_mark(x0, z0, x1, z1, (uint32_t)mask, (uint32_t)value);
}
static bool sq_test_circle_mark(float cx, float cz, float r, int mask, int value) {
  return test_circle_mark(cx, cz, r, (uint32_t)mask, (uint32_t)value);
}
static void sq_reseed_noise() { reseed_noise(); }
static float sq_noise1(float x) { return noise1(x); }
static float sq_fractal_noise1(float x, int octaves, Nullable<SqFloatRamp> ramp, float gain) {
  return fractal_noise1(x, octaves, ramp_of(ramp), gain);
}
static float sq_tiled_noise2(float x, float z, float period) { return tiled_noise2(x, z, period); }
static float sq_tiled_fractal_noise2(float x, float z, int period, int octaves, Nullable<SqFloatRamp> ramp,
                                     float gain) {
  return tiled_fractal_noise2(x, z, (float)period, octaves, ramp_of(ramp), gain);
}
static int sq_get_noise_hash1(int i) { return get_noise_hash1(i); }
static int sq_get_noise_hash2(int i, int j) { return get_noise_hash2(i, j); }
static void sq_set_player_pos(vec4f p) { player_start_pos = p; }

// ---- random and colour helpers

static int sq_hmrnd() { return hmrnd(); }
static float sq_hmfrnd() { return hmfrnd(); }
static float sq_hmsrnd() { return hmsrnd(); }
static int sq_irnd() { return irnd(); }
static float sq_frnd() { return frnd(); }
static float sq_srnd() { return srnd(); }
static float sq_rndf(float a, float b) { return rndf(a, b); }
static int sq_rndi(int a, int b) { return rndi(a, b); }
static void sq_set_rnd_seed(int seed) { set_rnd_seed(seed); }
static void sq_randomize_rnd_seed() { randomize_rnd_seed(); }
static float sq_wrap(float d) { return wrap_world_coord(d, 0.0f); }
static int sq_round(float x) { return nearest_int(x); }
static vec4f sq_hsv2rgba(float h, float s, float v, float a) { return hsv2rgba(h, s, v, a); }
static vec4f sq_lch2rgba(float L, float C, float h, float a) { return lch2rgba(L, C, h, a); }
static vec4f sq_lerpcolor(Color c0, Color c1, float t) {
  return v_add(c0.v, v_mul(v_sub(c1.v, c0.v), v_splat(t)));
}
static vec4f sq_mix3colors(Color c0, float w0, Color c1, float w1, Color c2, float w2) {
  return v_add(v_add(v_mul(c0.v, v_splat(w0)), v_mul(c1.v, v_splat(w1))), v_mul(c2.v, v_splat(w2)));
}
static vec4f sq_mix4colors(Color c0, float w0, Color c1, float w1, Color c2, float w2, Color c3, float w3) {
  return v_add(v_add(v_mul(c0.v, v_splat(w0)), v_mul(c1.v, v_splat(w1))),
               v_add(v_mul(c2.v, v_splat(w2)), v_mul(c3.v, v_splat(w3))));
}
static int sq_tocolor(D3dColor c) { return (int)c.u; }
static vec4f sq_make_dir_xz(float t) {
  float a = 6.2831855f * t;
  return v_make(cosf(a), 0.0f, sinf(a), 0.0f);
}
static vec4f sq_make_dir_2d(float t, vec4f a, vec4f b) {
  float ang = 6.2831855f * t;
  return v_add(v_mul(v_splat(cosf(ang)), a), v_mul(v_splat(sinf(ang)), b));
}

static void bind_generation(HSQUIRRELVM vm) {
  SqObject root = SqObject::root(vm);
  // random and colour helpers
  register_function(root, "hmrnd", sq_hmrnd);
  register_function(root, "hmfrnd", sq_hmfrnd);
  register_function(root, "hmsrnd", sq_hmsrnd);
  register_function(root, "irnd", sq_irnd);
  register_function(root, "frnd", sq_frnd);
  register_function(root, "srnd", sq_srnd);
  register_function(root, "rndf", sq_rndf);
  register_function(root, "rndi", sq_rndi);
  register_function(root, "set_rnd_seed", sq_set_rnd_seed);
  register_function(root, "randomize_rnd_seed", sq_randomize_rnd_seed);
  register_function(root, "wrap", sq_wrap);
  register_function(root, "round", sq_round);
  register_function(root, "hsv2rgba", sq_hsv2rgba);
  register_function(root, "lch2rgba", sq_lch2rgba);
  register_function(root, "lerpcolor", sq_lerpcolor);
  register_function(root, "mix3colors", sq_mix3colors);
  register_function(root, "mix4colors", sq_mix4colors);
  register_function(root, "tocolor", sq_tocolor);
  register_function(root, "make_dir_xz", sq_make_dir_xz);
  register_function(root, "make_dir_2d", sq_make_dir_2d);
  // generation
  register_function(root, "place_house", sq_place_house);
  register_function(root, "add_fast_noise", sq_add_fast_noise);
  register_function(root, "add_simplex_noise", sq_add_simplex_noise);
  register_function(root, "gen_fault", sq_gen_fault);
  register_function(root, "gen_crater", sq_gen_crater);
  register_function(root, "gen_droplet_erosion", sq_gen_droplet_erosion);
  register_function(root, "add_voronoi_hills", sq_add_voronoi_hills);
  register_function(root, "gen_voronoi_faults", sq_gen_voronoi_faults);
  register_function(root, "recenter_hmap", sq_recenter_hmap);
  register_function(root, "set_sun_dir", sq_set_sun_dir);
  register_function(root, "set_sky_name", sq_set_sky_name);
  register_function(root, "flatten_circle", sq_flatten_circle);
  register_function(root, "get_average_circle_height", sq_get_average_circle_height);
  register_function(root, "mark_rect", sq_mark_rect);
  register_function(root, "mark_circle", sq_mark_circle);
  register_function(root, "mark_water", sq_mark_water);
  register_function(root, "test_rect_mark", sq_test_rect_mark);
  register_function(root, "test_circle_mark", sq_test_circle_mark);
  register_function(root, "reseed_noise", sq_reseed_noise);
  register_function(root, "noise1", sq_noise1);
  register_function(root, "fractal_noise1", sq_fractal_noise1);
  register_function(root, "tiled_noise2", sq_tiled_noise2);
  register_function(root, "tiled_fractal_noise2", sq_tiled_fractal_noise2);
  register_function(root, "get_noise_hash1", sq_get_noise_hash1);
  register_function(root, "get_noise_hash2", sq_get_noise_hash2);
  register_function(root, "set_player_pos", sq_set_player_pos);
}

// The root table's delegate makes game_rnd_seed a script variable on the
// generator's state, so the logged line "game_rnd_seed=N;" set as a
// script's first statement starts the same random sequence again. Script
// integers have 32 bits; generation therefore starts from 32-bit states
// (see log_generation_seed).
static SQInteger root_get(HSQUIRRELVM v) {
  const SQChar* key = nullptr;
  if (SQ_SUCCEEDED(sq_getstring(v, 2, &key)) && strcmp(key, "game_rnd_seed") == 0) {
    sq_pushinteger(v, (SQInteger)(uint32_t)game_rnd_seed);
    return 1;
  }
  sq_pushnull(v);  // a missing slot, as without the delegate
  return sq_throwobject(v);
}
static SQInteger root_set(HSQUIRRELVM v) {
  const SQChar* key = nullptr;
  SQInteger value = 0;
  if (SQ_SUCCEEDED(sq_getstring(v, 2, &key)) && strcmp(key, "game_rnd_seed") == 0) {
    if (sq_gettype(v, 3) != OT_INTEGER || SQ_FAILED(sq_getinteger(v, 3, &value)))
      return sq_throwerror(v, "game_rnd_seed must be an integer");
    game_rnd_seed = (uint32_t)value;
    return 0;
  }
  sq_pushnull(v);
  return sq_throwobject(v);
}

static void bind_seed_variable(HSQUIRRELVM vm) {
  sq_pushroottable(vm);
  sq_newtable(vm);
  SqObject delegate = SqObject::fromStack(vm, -1);
  register_raw(delegate, "_get", root_get);
  register_raw(delegate, "_set", root_set);
  sq_setdelegate(vm, -2);
  sq_poptop(vm);
}

static void bind_constants(HSQUIRRELVM vm, const char* mode) {
  static const struct {
    const char* name;
    int value;
  } ints[] = {
      {"HMAP_SIZE", HMAP_SIZE},   {"HMAP_SIZE_SHIFT", HMAP_SIZE_SHIFT}, {"GT_NONE", GT_NONE},
      {"GT_HOUSE", GT_HOUSE},     {"GT_ROCK", GT_ROCK},                 {"GT_SAND", GT_SAND},
      {"GT_SOIL", GT_SOIL},       {"ST_OPEN", ST_OPEN},                 {"ST_NONE", ST_NONE},
      {"ST_GRASS", ST_GRASS},     {"ST_ASH", ST_ASH},                   {"ST_SNOW", ST_SNOW},
      {"ST_ROAD", ST_ROAD},       {"MARK_OBJ", MARK_OBJ},               {"MARK_PLACE", MARK_PLACE},
      {"MARK_HOUSE", MARK_HOUSE}, {"MARK_WATER", MARK_WATER},           {"MARK_PLACEMENT", MARK_PLACEMENT},
  };
  for (const auto& c : ints) set_root_int(vm, c.name, c.value);
  set_root_string(vm, "game_mode_id", mode);
}

// ---- palettes

void load_world_palettes(HSQUIRRELVM vm, const char* full_path) {
  FILE* f = fopen(full_path, "rb");
  TempString<512> msg;
  if (!f) {
    msg.printf("can't open %s", full_path);
    throw SquirrelError(msg.c_str());
  }
  // Fields are split at any run of separators; a line longer than the
  // buffer keeps its first 1,023 characters and the rest is skipped.
  char line[1024];
  auto read_line = [&]() -> bool {
    if (!fgets(line, sizeof(line), f)) return false;
    size_t n = strlen(line);
    if (n == sizeof(line) - 1 && line[n - 1] != '\n') {
      int c;
      while ((c = fgetc(f)) != EOF && c != '\n') {
      }
    }
    return true;
  };
  auto split = [](char* s, DynArray<char*>& fields) {
    fields.clear();
    for (char* tok = strtok(s, ",;\r\n"); tok; tok = strtok(nullptr, ",;\r\n")) fields.push_back(tok);
  };
  if (!read_line()) {
    fclose(f);
    msg.printf("error reading %s", full_path);
    throw SquirrelError(msg.c_str());
  }
  DynArray<char*> fields;
  split(line, fields);
  DynArray<TempString<260>> columns;
  for (char* c : fields) columns.push_back(TempString<260>(c, (int)strnlen(c, 259)));

  SQInteger top = sq_gettop(vm);
  sq_pushroottable(vm);
  sq_pushstring(vm, "world_palettes", -1);
  sq_newtable(vm);
  while (read_line()) {
    if (line[0] == '#') continue;
    split(line, fields);
    if (fields.empty() || line[0] == ',' || line[0] == ';' || line[0] == '\r' || line[0] == '\n') continue;
    sq_pushstring(vm, fields[0], -1);
    sq_newtable(vm);
    int n = fields.count() < columns.count() ? fields.count() : columns.count();
    for (int i = 0; i < n; i++) {
      const char* field = fields[i];
      if (i == 0) {
        sq_pushstring(vm, field, -1);
      } else {
        if (field[0] < '0' || field[0] > '9') continue;  // not a number: the column stays unset
        sq_pushinteger(vm, (SQInteger)(uint32_t)strtoul(field, nullptr, 0));
      }
      set_slot(vm, columns[i]);
    }
    sq_newslot(vm, -3, SQFalse);
  }
  fclose(f);
  sq_newslot(vm, -3, SQFalse);
  sq_settop(vm, top);
  palette_path = full_path;
  palette_mtime = get_file_time(full_path);
}

// ---- the machine

static void cache_script_funcs() {
  HSQUIRRELVM v = world_script.vm;
  SqObject root = SqObject::root(v);
  WorldScriptFuncs& f = world_script_funcs;
  f.generate_world.set(v, root, "generate_world");
  f.generate_universe.set(v, root, "generate_universe");
  f.get_world_tooltip.set(v, root, "get_world_tooltip");
  f.get_world_ctx_menu.set(v, root, "get_world_ctx_menu");
  f.process_event.set(v, root, "process_event");
  f.update_script.set(v, root, "update_script");
  f.activate_current_world.set(v, root, "activate_current_world");
  f.set_pal_color.set(v, root, "set_pal_color");
  f.get_cur_pal_color.set(v, root, "get_cur_pal_color");
  f.get_savegame_globals.set(v, root, "get_savegame_globals");
}

static void release_script_funcs() { world_script_funcs = WorldScriptFuncs(); }

// game_mode_info: the flags of the mode, defaults where a slot is missing.
static void read_game_mode_info() {
  SqObject root = SqObject::root(world_script.vm);
  game_mode_has_universe = false;
  game_mode_has_saves = true;
  world_sim_after_leave_time = 0.0f;
  if (!hasSlot(root, "game_mode_info")) return;
  SqObject info = getSlot(root, "game_mode_info");
  if (hasSlot(info, "hasUniverse")) game_mode_has_universe = getSlotBool(info, "hasUniverse");
  if (hasSlot(info, "noSavedGame")) game_mode_has_saves = !getSlotBool(info, "noSavedGame");
  if (hasSlot(info, "worldSimAfterLeaveTime"))
    world_sim_after_leave_time = getSlotFloat(info, "worldSimAfterLeaveTime");
}

void init_world_script(const char* mode) {
  debug("--- switching to gameplay mode <%s>", mode);
  close_world_script();
  // Mode names make file paths; one that cannot is refused (from -start, say).
  if (strlen(mode) > 100) throw SquirrelError("the gameplay mode's name is too long");
  world_script_load_failed = true;  // until main.nut has run
  if (!game_mode_exists(mode)) {
    TempString<256> msg;
    msg.printf("no gameplay mode \"%s\" in gameModes/", mode);
    throw SquirrelError(msg.c_str());
  }
  if (!world_script.init(1024)) fatal("error creating world gen script VM");
  HSQUIRRELVM vm = world_script.vm;
  game_mode_id = mode;
  bind_ramps(vm);
  bind_hmap_mask(vm);
  bind_int_map(vm);
  bind_bit_map(vm);
  if (world_script_game_calls.bind) world_script_game_calls.bind(vm);
  bind_vec4f(vm);
  bind_generation(vm);
  bind_constants(vm, mode);
  bind_seed_variable(vm);
  if (!world_script.include(world_gen_file("main.nut"))) throw SquirrelError(vm);
  world_script_load_failed = false;
  cache_script_funcs();
  load_world_palettes(vm, world_gen_file("palettes.csv"));
  read_game_mode_info();
}

void close_world_script() {
  if (world_script_game_calls.release) world_script_game_calls.release();
  release_script_funcs();
  world_script.close();
  game_mode_id = "";
  game_mode_has_universe = false;
  game_mode_has_saves = false;
  world_sim_after_leave_time = 0.0f;
  palette_path = "";
  palette_mtime = 0;
  reset_common_fx();
}

// ---- generation

void log_generation_seed() {
  game_rnd_seed = (uint32_t)game_rnd_seed;
  debug("game_rnd_seed=%llu;", (unsigned long long)game_rnd_seed);
}

void show_world_script_error(const char* format, const SquirrelError& e) {
  String text = script_error_text(e, world_script.vm);
  // The error that started it all is shown; what followed from it is logged.
  String first = take_first_script_error(world_script.vm);
  if (!first.empty() && strcmp(first.c_str(), text.c_str()) != 0) {
    debug("follow-on script error: %s", text.c_str());
    text = first;
  }
  TempString<4096> msg;
  msg.printf(format, text.c_str());
  set_error_message(msg);
}

void show_world_gen_error(const SquirrelError& e) { show_world_script_error("Error in world gen script:\n%.4000s", e); }

// The generated world is where the land morphs from and the fluids start.
static void finish_generation() {
  memcpy(target_hmap, hmap, HMAP_CELLS * sizeof(float));
  memcpy(tmpw, water, HMAP_CELLS * sizeof(Water));
  world_time = 0;
}

void generate_world_grids(const char* name) {
  reset();
  player_start_pos = v_make(0, 0, 0, 1);
  log_generation_seed();
  try {
    if (!world_script_funcs.generate_world.isValid()) {
      // A script that did not load has shown its own error already.
      if (world_script_load_failed) {
        debug("No 'generate_world' function in script (it did not load)");
        return finish_generation();
      }
      throw SquirrelError("No 'generate_world' function in script");
    }
    world_script_funcs.generate_world(name);
    sq_collectgarbage(world_script.vm);
  } catch (const SquirrelError& e) {
    show_world_gen_error(e);
  }
  finish_generation();
}

bool reload_world_gen_scripts() {
  if (!world_script.vm) return false;
  bool sources = world_script.needsReload();
  bool palettes = !palette_path.empty() && get_file_time(palette_path) != palette_mtime;
  if (!sources && !palettes) return false;
  set_error_message(nullptr);
  try {
    if (sources) {
      if (!world_script.reload(true)) throw SquirrelError(world_script.vm);
      cache_script_funcs();
    }
    if (palettes) load_world_palettes(world_script.vm, palette_path);
  } catch (const SquirrelError& e) {
    // The world stays as it was until the scripts load again.
    show_world_gen_error(e);
    return false;
  }
  return true;
}
