// The common effects: two pools of camera-facing particles (blend and glow),
// ribbon trails that follow moving objects, and lightning bolts. They advance
// once per world step (update_common_fx) and hold what the per-frame drawing
// needs to interpolate within the step. Positions respect the world's wrap:
// x and z repeat every 256 units.
#pragma once
#include <cstdint>
#include "fx/ramps.h"
#include "lib/dynArray.h"
#include "lib/vecmath.h"

constexpr float FX_STEP = 0.05f;           // the world step
constexpr int PARTICLE_RESERVE = 10000;    // records reserved per pool at every reset
constexpr int PARTICLE_POOL_LIMIT = 65536; // a pool never grows past this; a request beyond gets -1
constexpr int TRAIL_POINTS = 16;
constexpr int MAX_TRAILS = 4000;
constexpr int LIGHTNING_MAX_POINTS = 1024; // bolts asking for more are refused

// One particle. velocity.w is a linear drag coefficient.
struct Particle {
  vec4f pos, vel, acc, prev;
  float life;       // seconds; <= 0 is a free record (-1 after expiry)
  float age;        // starts at -delay
  float size;
  D3dColor color;
  float tc_u, tc_v; // centre of the atlas square, 0..1
  float tc_half;    // half the square's side in pixels
  float roll, roll_scale;
  const ColorRamp* color_ramp;
  const FloatRamp* size_ramp;
  const FloatRamp* roll_ramp;
  int next_free;    // link of the free list while free, -1 at its end
};

struct ParticlePool {
  DynArray<Particle> recs;
  int first_free = -1;
  int live = 0;
};

extern ParticlePool blend_particles;
extern ParticlePool glow_particles;

struct ParticleParams {
  vec4f pos, vel, acc;  // vel.w: drag
  float life, delay;
  float size;           // half the side of the camera-facing square, world units
  D3dColor color;
  float map_u, map_v, map_size;  // atlas square in pixels of the 512 x 256 atlas
  float roll, roll_scale;
  const ColorRamp* color_ramp;
  const FloatRamp* size_ramp;
  const FloatRamp* roll_ramp;
};

struct TrailPoint {
  vec4f pos, prev;
  vec4f side;   // half the ribbon's width, as a vector
  vec4f drift;  // velocity the point keeps after it was laid
  D3dColor color;
};

struct Trail {
  TrailPoint pts[TRAIL_POINTS];  // a ring; pts[newest] is the head
  int count;                     // 0: slot not alive
  int newest;
  int next_free;
  float head_size;               // a flare at the head when above 0
  D3dColor color;
  const ColorRamp* ramp;
  float u_step, u_speed, u_offset, v0, v1;
  bool stop;

  bool isAlive() const { return count > 0; }
  // Index of the k-th point counting from the head (k = 0 is the head).
  const TrailPoint& point(int k) const { return pts[(newest + k) & (TRAIL_POINTS - 1)]; }
};

extern Trail trails[MAX_TRAILS];

struct BoltPoint {
  vec4f pos;
  D3dColor color;
  float u;
};

struct Bolt {
  int first_point, num_points;  // range in bolt_points
  float age, life, width;
};

extern DynArray<Bolt> bolts;
extern DynArray<BoltPoint> bolt_points;

// Lightning needs the world's noise and the game random generator, which live
// in a higher layer; the world fills this table when it is linked in.
struct FxWorldCalls {
  float (*noise1)(float x);
  uint32_t (*random_step)();  // one step of the game random generator, high 32 bits
};
extern FxWorldCalls fx_world_calls;

void reset_common_fx();
// Index of the started particle in its pool, or -1 when the pool is at its limit.
int add_blend_particle(const ParticleParams& p);
int add_glow_particle(const ParticleParams& p);
int add_particle(ParticlePool& pool, const ParticleParams& p);

// Trail index, or -1 when all slots are in use.
int add_trail_fx(vec4f pos, vec4f drift, vec4f side, float head_size, D3dColor color);
void add_trail_point(int idx, vec4f pos, vec4f drift, vec4f side);
void set_trail_color(int idx, D3dColor color);
void set_trail_ramp(int idx, const ColorRamp* ramp);
void set_trail_tc(int idx, float u_step, float u_speed, float u_offset, float v0, float v1);
void stop_trail_fx(int idx);
void kill_trail_fx(int idx);
int count_live_trails();

// Index of the new bolt, or -1 when the point count is over the limit or the
// world's calls are missing.
int add_lightning_fx(vec4f from, vec4f to, vec4f tangent, float width, float wavelength,
                     float amplitude, float life, D3dColor color, int point_count);

void update_common_fx(float dt);

// ---- per-frame geometry, interpolated within the step (t seconds since the
// last step, f = t * 20 its fraction) and moved to lie within 128 of the camera

// One particle as the instanced quad reads it (40 bytes).
struct ParticleInstance {
  float x, y, z, size, roll;
  D3dColor color;
  float tc_u, tc_v, tc_half_u, tc_half_v;  // half sizes: half / 512, -(half / 256)
};
static_assert(sizeof(ParticleInstance) == 40, "particle instances are 40 bytes");

// Fills out with the pool's visible particles (at most max); returns how many.
int build_particle_instances(const ParticlePool& pool, float t, float f, vec4f camera, ParticleInstance* out, int max);
// The same from record `from` on; from is left at the first record not yet
// looked at, so a caller filling fixed-size buffers can go on where it stopped.
int build_particle_instances_from(const ParticlePool& pool, int& from, float t, float f, vec4f camera,
                                  ParticleInstance* out, int max);

// One vertex of the trail and lightning ribbons (24 bytes).
struct FxVertex {
  float x, y, z;
  D3dColor color;
  float u, v;
};
static_assert(sizeof(FxVertex) == 24, "effect vertices are 24 bytes");

constexpr int TRAIL_MAX_VERTICES = 6 + (TRAIL_POINTS - 1) * 6;

// The triangle list of one trail: the head flare and the ribbon. out holds
// TRAIL_MAX_VERTICES; returns the vertex count.
int build_trail_vertices(const Trail& tr, float f, vec4f camera, vec4f cam_right, vec4f cam_up, FxVertex* out);

// The triangle list of one bolt (6 vertices per segment: out holds
// (num_points - 1) * 6), facing the camera; returns the vertex count.
int build_bolt_vertices(const Bolt& b, float t, vec4f camera, FxVertex* out);

// ---- drawing on the device

struct Texture;

// The screen textures the effects draw into and the scene image they are
// blended over. The scene layer, which owns them, points these at its role
// holders (the roles change texture during a frame, so they are read at
// each draw). With fp set, the effects go into that one floating-point
// target; otherwise into a and b at once: a holds the sum as far as 1, b
// the sum over 8, so bright overlaps keep their brightness.
struct FxRenderTargets {
  Texture** fp;
  Texture** a;
  Texture** b;
  Texture** scene_image;
  const Matrix44* view_proj;  // the scene's view x projection, to find the part of the screen drawn on
};
extern FxRenderTargets fx_render_targets;

// Loads the atlases and shaders and makes the particle quad; missing files
// are fatal. Resets the effects' state.
void init_common_fx();
void close_common_fx();
// Draws every effect into the effects target(s) at t seconds since the last
// world step (f = t * 20) with the scene's depth, then blends the result over
// the scene image, which is the render target (with depth) afterwards. The
// effects are built on the CPU first, so that only the part of the screen
// they cover is cleared and blended. Does nothing when no effect is alive
// or on screen.
//
// Reads the scene's vertex registers 0-3 (view x projection) and 4-7 (the
// camera matrix, whose rows right and up face the particles to the camera).
void render_common_fx(float t, float f);
