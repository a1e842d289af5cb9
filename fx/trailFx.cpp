// The common effects' state and their per-step update.
#include "fx/trailFx.h"
#include <cmath>
#include "base/timing.h"
#include "lib/check.h"
#include "lib/utils.h"

ParticlePool blend_particles;
ParticlePool glow_particles;
Trail trails[MAX_TRAILS];
static int trail_first_free = -1;
DynArray<Bolt> bolts;
DynArray<BoltPoint> bolt_points;
FxWorldCalls fx_world_calls;

static vec4f xyz_only(vec4f v) { return v_make(v_x(v), v_y(v), v_z(v), 0.0f); }

// Semi-implicit step by s: the velocity first, then the position with the new velocity.
static void step_particle(Particle& p, float s) {
  p.prev = p.pos;
  float drag = v_w(p.vel);
  vec4f v = xyz_only(p.vel);
  v = v_add(v, v_mul(v_sub(xyz_only(p.acc), v_mul(v, v_splat(drag))), v_splat(s)));
  p.pos = v_add(p.pos, v_mul(v, v_splat(s)));
  p.vel = v_make(v_x(v), v_y(v), v_z(v), drag);
}

static void reset_pool(ParticlePool& pool) {
  pool.recs.clear();
  pool.recs.reserve(PARTICLE_RESERVE);
  pool.first_free = -1;
  pool.live = 0;
}

static void reset_trail(Trail& t) {
  t.count = 0;
  t.newest = 0;
  t.head_size = 0;
  t.color = 0xFFFFFFFFu;
  t.ramp = &trail_default_ramp;
  t.u_step = 1.0f;
  t.u_speed = 0.0f;
  t.u_offset = 0.0f;
  t.v0 = 0.0f;
  t.v1 = 0.25f;
  t.stop = false;
}

static void free_trail(int idx) {
  reset_trail(trails[idx]);
  trails[idx].next_free = trail_first_free;
  trail_first_free = idx;
}

void reset_common_fx() {
  reset_pool(blend_particles);
  reset_pool(glow_particles);
  for (int i = 0; i < MAX_TRAILS; i++) {
    reset_trail(trails[i]);
    trails[i].next_free = i + 1 < MAX_TRAILS ? i + 1 : -1;
  }
  trail_first_free = 0;
  bolts.clear();
  bolt_points.clear();
}

int add_particle(ParticlePool& pool, const ParticleParams& in) {
  int idx = pool.first_free;
  if (idx >= 0) {
    pool.first_free = pool.recs[idx].next_free;
  } else {
    if (pool.recs.count() >= PARTICLE_POOL_LIMIT) return -1;
    idx = pool.recs.count();
    pool.recs.push_back(Particle{});
  }
  Particle& p = pool.recs[idx];
  // A delay that is not a number would leave the age undefined and the record
  // never freed; it counts as none.
  float delay = std::isfinite(in.delay) ? in.delay : 0.0f;
  p.pos = in.pos;
  p.prev = in.pos;
  p.vel = in.vel;
  p.acc = in.acc;
  p.life = in.life;
  p.age = -delay;
  p.size = in.size;
  p.color = in.color;
  p.tc_u = (in.map_u + in.map_size * 0.5f) / 512.0f;
  p.tc_v = (in.map_v + in.map_size * 0.5f) / 256.0f;
  p.tc_half = in.map_size * 0.5f;
  p.roll = in.roll;
  p.roll_scale = in.roll_scale;
  p.color_ramp = in.color_ramp;
  p.size_ramp = in.size_ramp;
  p.roll_ramp = in.roll_ramp;
  p.next_free = -1;
  pool.live++;
  // A particle with no delay is a step old at once; one delayed by less than a
  // step moves by what remains of that step, so bursts do not line up in rows.
  if (delay <= 0)
    step_particle(p, FX_STEP);
  else if (-delay + FX_STEP > 0)
    step_particle(p, FX_STEP - delay);
  // A life of 0 or less would mark the record free while it is not on the
  // free list; such a particle ends at the next step instead.
  if (!(p.life > 0)) p.life = 1e-6f;
  return idx;
}

int add_blend_particle(const ParticleParams& p) { return add_particle(blend_particles, p); }
int add_glow_particle(const ParticleParams& p) { return add_particle(glow_particles, p); }

static void update_pool(ParticlePool& pool, float dt) {
  for (int i = 0; i < pool.recs.count(); i++) {
    Particle& p = pool.recs[i];
    if (!(p.life > 0)) continue;
    p.age += dt;
    if (p.age >= p.life) {
      p.life = -1;
      p.next_free = pool.first_free;
      pool.first_free = i;
      pool.live--;
    } else if (p.age < 0) {
      if (p.age + dt > 0) step_particle(p, p.age + dt);
    } else {
      step_particle(p, dt);
    }
  }
}

static bool trail_index_ok(int idx) { return idx >= 0 && idx < MAX_TRAILS; }

int add_trail_fx(vec4f pos, vec4f drift, vec4f side, float head_size, D3dColor color) {
  int idx = trail_first_free;
  if (idx < 0) return -1;
  Trail& t = trails[idx];
  ASSERT(!t.isAlive());
  trail_first_free = t.next_free;
  t.next_free = -1;
  t.color = color;
  t.head_size = head_size;
  t.stop = false;
  add_trail_point(idx, pos, drift, side);
  return idx;
}

void add_trail_point(int idx, vec4f pos, vec4f drift, vec4f side) {
  if (!trail_index_ok(idx)) return;
  Trail& t = trails[idx];
  const TrailPoint former = t.pts[t.newest];
  bool first = t.count == 0;
  t.newest = (t.newest + TRAIL_POINTS - 1) & (TRAIL_POINTS - 1);
  if (t.count < TRAIL_POINTS) t.count++;
  TrailPoint& np = t.pts[t.newest];
  if (first) {
    np.pos = pos;
    np.prev = pos;
  } else {
    // The head glides from where it stood at the last step; the new position
    // is taken on the same side of the world's seam as that point.
    float fx = v_x(former.prev), fz = v_z(former.prev);
    np.pos = v_make(wrap_world_coord(v_x(pos), fx), v_y(pos), wrap_world_coord(v_z(pos), fz), v_w(pos));
    np.prev = former.prev;
  }
  np.side = side;
  np.drift = drift;
  np.color = t.color;
}

void set_trail_color(int idx, D3dColor color) {
  if (trail_index_ok(idx)) trails[idx].color = color;
}
void set_trail_ramp(int idx, const ColorRamp* ramp) {
  if (trail_index_ok(idx)) trails[idx].ramp = ramp ? ramp : &trail_default_ramp;
}
void set_trail_tc(int idx, float u_step, float u_speed, float u_offset, float v0, float v1) {
  if (!trail_index_ok(idx)) return;
  Trail& t = trails[idx];
  t.u_step = u_step, t.u_speed = u_speed, t.u_offset = u_offset, t.v0 = v0, t.v1 = v1;
}
void stop_trail_fx(int idx) {
  if (trail_index_ok(idx) && trails[idx].isAlive()) trails[idx].stop = true;
}
void kill_trail_fx(int idx) {
  if (trail_index_ok(idx) && trails[idx].isAlive()) free_trail(idx);
}

int count_live_trails() {
  int n = 0;
  for (const Trail& t : trails) n += t.isAlive();
  return n;
}

static float frac(float v) { return v - floorf(v); }

static void update_trail(int idx, float dt) {
  Trail& t = trails[idx];
  if (t.count == 0) return;
  if (t.stop) {
    t.count--;  // the oldest point goes
    if (t.count == 0) free_trail(idx);
    return;
  }
  t.u_offset += t.u_speed * dt;
  // Move the whole trail by one multiple of 256 so that its head lies in
  // 0..256: the points keep their distances and the ribbon never jumps.
  const TrailPoint& head = t.pts[t.newest];
  float hx = v_x(head.pos), hz = v_z(head.pos);
  float sx = frac(hx / 256.0f + 16.0f) * 256.0f - hx;
  float sz = frac(hz / 256.0f + 16.0f) * 256.0f - hz;
  vec4f shift = v_make(sx, 0.0f, sz, 0.0f);
  vec4f sdt = v_splat(dt);
  for (int k = 0; k < t.count; k++) {
    TrailPoint& p = t.pts[(t.newest + k) & (TRAIL_POINTS - 1)];
    vec4f moved = v_add(p.pos, shift);
    p.prev = moved;
    p.pos = v_add(moved, v_mul(xyz_only(p.drift), sdt));
  }
}

static float octave_noise(float x) {
  float sum = 0, amp = 1;
  for (int i = 0; i < 4; i++) {
    sum += amp * fx_world_calls.noise1(x);
    amp *= 0.5f;
    x = x * 2.0f + 0.5f;
  }
  return sum;
}

static float unit_draw() { return (float)((double)fx_world_calls.random_step() * (1.0 / 4294967296.0)); }

int add_lightning_fx(vec4f from, vec4f to, vec4f tangent, float width, float wavelength,
                     float amplitude, float life, D3dColor color, int point_count) {
  if (!fx_world_calls.noise1 || !fx_world_calls.random_step) return -1;
  if (point_count > LIGHTNING_MAX_POINTS) return -1;
  int n = point_count < 3 ? 3 : point_count;
  to = v_make(wrap_world_coord(v_x(to), v_x(from)), v_y(to), wrap_world_coord(v_z(to), v_z(from)), v_w(to));
  float r1 = unit_draw();
  float sx = (2 * unit_draw() - 1) * 1000;
  float sy = (2 * unit_draw() - 1) * 1000;
  float sz = (2 * unit_draw() - 1) * 1000;
  float w = 0.0625f / width;
  float k = 1.0f / (w * wavelength);
  float u = r1;
  Bolt b;
  b.first_point = bolt_points.count();
  b.num_points = n;
  b.age = 0;
  b.life = life;
  b.width = width;
  vec4f bend = v_sub(v_sub(to, from), tangent);
  vec4f last = from;
  for (int i = 0; i < n; i++) {
    float s = (float)i / (float)(n - 1);
    vec4f base = v_add(v_add(from, v_mul(tangent, v_splat(s))), v_mul(bend, v_splat(s * s)));
    float m = u * k;
    float a = 4 * amplitude * s * (1 - s);
    vec4f off = v_make(octave_noise(m + sx) * a, octave_noise(m + sy) * a, octave_noise(m + sz) * a, 0.0f);
    vec4f p = v_add(base, off);
    if (i > 0) u += w * v_length3(v_sub(p, last));
    last = p;
    BoltPoint bp;
    bp.pos = p;
    bp.color = (i == 0 || i == n - 1) ? D3dColor(0u) : color;  // transparent ends
    bp.u = u;
    bolt_points.push_back(bp);
  }
  bolts.push_back(b);
  return bolts.count() - 1;
}

static void update_bolts(float dt) {
  int i = 0;
  while (i < bolts.count()) {
    Bolt& b = bolts[i];
    b.age += dt;
    if (b.age >= b.life) {
      int first = b.first_point, n = b.num_points;
      bolt_points.erase(first, n);
      bolts.erase(i, 1);
      for (int j = i; j < bolts.count(); j++) bolts[j].first_point -= n;
    } else {
      i++;
    }
  }
}

static UpdateStatsTracker fx_update_timing("fx");

void update_common_fx(float dt) {
  UpdateStatsSection timed(fx_update_timing);
  update_pool(blend_particles, dt);
  update_pool(glow_particles, dt);
  for (int i = 0; i < MAX_TRAILS; i++) update_trail(i, dt);
  update_bolts(dt);
}

// ---- per-frame geometry

static vec4f wrap_near_camera(vec4f p, vec4f camera) {
  return v_make(wrap_world_coord(v_x(p), v_x(camera)), v_y(p), wrap_world_coord(v_z(p), v_z(camera)), 0.0f);
}

static D3dColor ramp_color(const ColorRamp* ramp, float x, D3dColor c) {
  if (!ramp) return c;
  vec4f v = v_mul(ramp->get(x), unpack_color(c));
  return pack_color(v_min(v_max(v, v_zero()), v_splat(1.0f)));
}

int build_particle_instances(const ParticlePool& pool, float t, float f, vec4f camera, ParticleInstance* out, int max) {
  int from = 0;
  return build_particle_instances_from(pool, from, t, f, camera, out, max);
}

int build_particle_instances_from(const ParticlePool& pool, int& from, float t, float f, vec4f camera,
                                  ParticleInstance* out, int max) {
  int n = 0;
  int i = from;
  for (; i < pool.recs.count() && n < max; i++) {
    const Particle& p = pool.recs[i];
    if (!(p.life > 0)) continue;
    float life_frac = (p.age + t) / p.life;
    if (!(life_frac >= 0 && life_frac <= 1)) continue;
    // A particle whose delay ends within this step moved only for the part of
    // the step after its start. The step length is FX_STEP (= t / f), used as
    // such so that f = 0 does not divide by zero.
    float e = f;
    if (p.age < 0) {
      float span = FX_STEP + p.age;
      e = span > 0 ? (p.age + t) / span : 0.0f;
    }
    vec4f pos = wrap_near_camera(v_add(p.prev, v_mul(v_sub(p.pos, p.prev), v_splat(e))), camera);
    ParticleInstance& o = out[n++];
    o.x = v_x(pos), o.y = v_y(pos), o.z = v_z(pos);
    o.size = p.size_ramp ? p.size * p.size_ramp->get(life_frac) : p.size;
    o.roll = p.roll_ramp ? p.roll + p.roll_scale * p.roll_ramp->get(life_frac) : p.roll;
    o.color = ramp_color(p.color_ramp, life_frac, p.color);
    o.tc_u = p.tc_u, o.tc_v = p.tc_v;
    o.tc_half_u = p.tc_half / 512.0f;
    o.tc_half_v = -(p.tc_half / 256.0f);
  }
  from = i;
  return n;
}

static FxVertex fx_vertex(vec4f p, D3dColor c, float u, float v) {
  FxVertex o;
  o.x = v_x(p), o.y = v_y(p), o.z = v_z(p);
  o.color = c;
  o.u = u, o.v = v;
  return o;
}

int build_trail_vertices(const Trail& tr, float f, vec4f camera, vec4f cam_right, vec4f cam_up, FxVertex* out) {
  if (tr.count == 0) return 0;
  int n = 0;
  const TrailPoint& head = tr.point(0);
  vec4f h = v_add(head.prev, v_mul(v_sub(head.pos, head.prev), v_splat(f)));
  h = v_make(v_x(h), v_y(h), v_z(h), 0.0f);
  vec4f hw = wrap_near_camera(h, camera);
  vec4f shift = v_sub(hw, h);  // the whole trail moves with its head
  if (tr.head_size > 0) {
    vec4f r = v_mul(cam_right, v_splat(tr.head_size)), u = v_mul(cam_up, v_splat(tr.head_size));
    FxVertex q[4] = {
        fx_vertex(v_sub(v_sub(hw, r), u), head.color, 0.0f, 0.5f),
        fx_vertex(v_sub(v_add(hw, r), u), head.color, 0.125f, 0.5f),
        fx_vertex(v_add(v_sub(hw, r), u), head.color, 0.0f, 0.25f),
        fx_vertex(v_add(v_add(hw, r), u), head.color, 0.125f, 0.25f),
    };
    out[n++] = q[0], out[n++] = q[1], out[n++] = q[2];
    out[n++] = q[2], out[n++] = q[1], out[n++] = q[3];
  }
  int c = tr.count;
  if (c < 2) return n;
  float du = tr.u_step * 0.0625f;
  float u = (tr.u_speed * FX_STEP + du) * f + tr.u_offset;
  FxVertex prev_a, prev_b;
  for (int k = 0; k < c; k++) {
    const TrailPoint& p = tr.point(k);
    vec4f at = k == 0 ? hw : v_add(v_make(v_x(p.pos), v_y(p.pos), v_z(p.pos), 0.0f), shift);
    D3dColor col = 0u;  // head and oldest edges fade out
    if (k > 0 && k < c - 1) col = ramp_color(tr.ramp, (float)(c - k) / (float)(c - 1), p.color);
    vec4f side = v_make(v_x(p.side), v_y(p.side), v_z(p.side), 0.0f);
    FxVertex a = fx_vertex(v_add(at, side), col, u, tr.v0);
    FxVertex b = fx_vertex(v_sub(at, side), col, u, tr.v1);
    if (k > 0) {
      out[n++] = prev_a, out[n++] = prev_b, out[n++] = a;
      out[n++] = a, out[n++] = prev_b, out[n++] = b;
    }
    prev_a = a, prev_b = b;
    u += du;
  }
  return n;
}

static float smooth_step01(float u) { return u * u * (3 - 2 * u); }

int build_bolt_vertices(const Bolt& b, float t, vec4f camera, FxVertex* out) {
  int n = b.num_points;
  if (n < 2) return 0;
  const BoltPoint* pts = &bolt_points[b.first_point];
  float a = (b.age + t) / b.life;
  if (!(a < 1)) a = 1;
  // One shift for the whole bolt, so it stays in one piece across the seam.
  vec4f p0 = v_make(v_x(pts[0].pos), v_y(pts[0].pos), v_z(pts[0].pos), 0.0f);
  vec4f shift = v_sub(wrap_near_camera(p0, camera), p0);
  int count = 0;
  FxVertex prev_a, prev_b;
  for (int j = 0; j < n; j++) {
    vec4f p = v_add(v_make(v_x(pts[j].pos), v_y(pts[j].pos), v_z(pts[j].pos), 0.0f), shift);
    int k = j + 1 < n ? j + 1 : j;  // the segment's direction: to the next point, the last's from its previous
    int l = j + 1 < n ? j : j - 1;
    vec4f dir = v_sub(pts[k].pos, pts[l].pos);
    vec4f side = v_mul(v_norm3(v_cross3(v_sub(p, camera), dir)), v_splat(b.width));
    // A bright band runs from the start to the end during the bolt's life.
    float pos_in_bolt = (float)j / (float)(n - 1);
    float band = (0.5f - fabsf(2 * a - pos_in_bolt - 0.5f)) * 20;
    band = smooth_step01(band < 0 ? 0 : band > 1 ? 1 : band);
    D3dColor col = pack_color(v_mul(unpack_color(pts[j].color), v_splat(band)));
    FxVertex va = fx_vertex(v_add(p, side), col, pts[j].u, 0.0f);
    FxVertex vb = fx_vertex(v_sub(p, side), col, pts[j].u, 1.0f);
    if (j > 0) {
      out[count++] = prev_a, out[count++] = prev_b, out[count++] = va;
      out[count++] = va, out[count++] = prev_b, out[count++] = vb;
    }
    prev_a = va, prev_b = vb;
  }
  return count;
}
