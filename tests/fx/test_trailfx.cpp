#include <gtest/gtest.h>
#include <cmath>
#include "fx/trailFx.h"
#include "world/noise.h"

namespace {

struct FxFixture : ::testing::Test {
  void SetUp() override { reset_common_fx(); }
  void TearDown() override { reset_common_fx(); }
};

ParticleParams moving_particle(float life, float delay) {
  ParticleParams p{};
  p.pos = v_make(10, 20, 30);
  p.vel = v_make(2, 0, 0, 0);  // no drag
  p.acc = v_zero();
  p.life = life;
  p.delay = delay;
  p.size = 1;
  p.color = 0xFFFFFFFFu;
  p.map_u = 64, p.map_v = 32, p.map_size = 32;
  return p;
}

}  // namespace

using Particles = FxFixture;

TEST_F(Particles, DelayDecidesTheFirstMove) {
  struct {
    float delay, moved_at_creation;
  } cases[] = {
      {0.0f, 0.05f * 2},   // a whole step at once
      {0.02f, 0.03f * 2},  // the rest of the step
      {0.2f, 0.0f},        // waits
  };
  for (auto& c : cases) {
    reset_common_fx();
    int i = add_blend_particle(moving_particle(5, c.delay));
    ASSERT_EQ(i, 0);
    const Particle& p = blend_particles.recs[i];
    EXPECT_NEAR(v_x(p.pos) - 10, c.moved_at_creation, 1e-5f) << "delay " << c.delay;
    EXPECT_FLOAT_EQ(p.age, -c.delay);
  }
  // The long-delayed one stays put until its age reaches 0 (three steps),
  // then moves by about one step.
  reset_common_fx();
  int i = add_glow_particle(moving_particle(5, 0.2f));
  for (int s = 0; s < 3; s++) update_common_fx(0.05f);
  EXPECT_FLOAT_EQ(v_x(glow_particles.recs[i].pos), 10.0f);
  update_common_fx(0.05f);
  EXPECT_NEAR(v_x(glow_particles.recs[i].pos), 10.0f + 0.05f * 2, 1e-4f);
}

TEST_F(Particles, StepAppliesAccelerationAndDragToTheVelocityFirst) {
  ParticleParams pp = moving_particle(5, 0.2f);
  pp.vel = v_make(4, 0, 0, 0.5f);
  pp.acc = v_make(0, -10, 0);
  int i = add_blend_particle(pp);
  for (int s = 0; s < 4; s++) update_common_fx(0.05f);  // past its delay
  const Particle& p = blend_particles.recs[i];
  vec4f before_pos = p.pos, before_vel = p.vel;
  update_common_fx(0.05f);
  float vx = v_x(before_vel) + (0 - v_x(before_vel) * 0.5f) * 0.05f;
  float vy = v_y(before_vel) + (-10 - v_y(before_vel) * 0.5f) * 0.05f;
  EXPECT_NEAR(v_x(p.vel), vx, 1e-5f);
  EXPECT_NEAR(v_y(p.vel), vy, 1e-5f);
  EXPECT_NEAR(v_w(p.vel), 0.5f, 0);
  EXPECT_NEAR(v_x(p.pos), v_x(before_pos) + vx * 0.05f, 1e-5f);
  EXPECT_NEAR(v_y(p.pos), v_y(before_pos) + vy * 0.05f, 1e-5f);
  EXPECT_FLOAT_EQ(v_x(p.prev), v_x(before_pos));
}

TEST_F(Particles, LifeEndsOnTimeAndTheRecordIsReused) {
  int i = add_blend_particle(moving_particle(1.0f, 0));
  int steps = 0;
  while (blend_particles.recs[i].life > 0 && steps < 100) {
    update_common_fx(0.05f);
    steps++;
  }
  // Twenty steps of 0.05 make a second; float sums may need one more.
  EXPECT_GE(steps, 20);
  EXPECT_LE(steps, 21);
  EXPECT_EQ(blend_particles.recs[i].life, -1.0f);
  EXPECT_EQ(blend_particles.live, 0);
  EXPECT_EQ(add_blend_particle(moving_particle(1, 0)), i);
  EXPECT_EQ(blend_particles.recs.count(), 1);
}

TEST_F(Particles, PoolsGrowToTheirLimitThenRefuse) {
  EXPECT_GE(blend_particles.recs.capacity(), PARTICLE_RESERVE);
  ParticleParams pp = moving_particle(10, 0);
  for (int i = 0; i < PARTICLE_POOL_LIMIT; i++) ASSERT_EQ(add_blend_particle(pp), i);
  EXPECT_EQ(add_blend_particle(pp), -1);
  EXPECT_EQ(blend_particles.live, PARTICLE_POOL_LIMIT);
  // The other pool is untouched and the full one still updates.
  EXPECT_EQ(add_glow_particle(pp), 0);
  update_common_fx(0.05f);
  EXPECT_EQ(blend_particles.live, PARTICLE_POOL_LIMIT);
  // Free lists are last in, first out.
  reset_common_fx();
  pp.life = 0.05f;
  add_blend_particle(pp);
  add_blend_particle(pp);
  update_common_fx(0.05f);
  EXPECT_EQ(blend_particles.first_free, 1);
  EXPECT_EQ(add_blend_particle(pp), 1);
  EXPECT_EQ(add_blend_particle(pp), 0);
  // A life of 0 would mark a record free without freeing it, and a delay that
  // is not a number would never let it end: the first ends at the next step,
  // the second lives its life as if undelayed.
  reset_common_fx();
  ParticleParams odd = moving_particle(0, 0);
  add_blend_particle(odd);
  odd.life = 1;
  odd.delay = NAN;
  add_blend_particle(odd);
  EXPECT_EQ(blend_particles.live, 2);
  for (int s = 0; s < 21; s++) update_common_fx(0.05f);
  EXPECT_EQ(blend_particles.live, 0);
  EXPECT_EQ(add_blend_particle(pp), 1);
  EXPECT_EQ(add_blend_particle(pp), 0);
}

TEST_F(Particles, AtlasSquareBecomesCentreAndHalfSize) {
  int i = add_blend_particle(moving_particle(1, 0));
  const Particle& p = blend_particles.recs[i];
  EXPECT_FLOAT_EQ(p.tc_u, (64 + 16) / 512.0f);
  EXPECT_FLOAT_EQ(p.tc_v, (32 + 16) / 256.0f);
  EXPECT_FLOAT_EQ(p.tc_half, 16);
}

using Trails = FxFixture;

static int new_trail(float x = 5, float z = 5) {
  return add_trail_fx(v_make(x, 1, z), v_zero(), v_make(0, 0.5f, 0), 1.0f, 0xFF8040FFu);
}

TEST_F(Trails, RingKeepsTheSixteenNewestPoints) {
  int t = new_trail(0);
  ASSERT_EQ(t, 0);
  for (int i = 1; i < 17; i++) add_trail_point(t, v_make((float)i, 1, 5), v_zero(), v_zero());
  const Trail& tr = trails[t];
  EXPECT_EQ(tr.count, 16);
  for (int k = 0; k < 16; k++) EXPECT_FLOAT_EQ(v_x(tr.point(k).pos), (float)(16 - k)) << k;
  // Points outside the slot range are ignored.
  add_trail_point(-1, v_zero(), v_zero(), v_zero());
  add_trail_point(MAX_TRAILS, v_zero(), v_zero(), v_zero());
  EXPECT_EQ(count_live_trails(), 1);
}

TEST_F(Trails, NewPointGlidesFromTheLastStepsHead) {
  int t = new_trail(10);
  update_common_fx(0.05f);
  add_trail_point(t, v_make(11, 1, 5), v_zero(), v_zero());
  const Trail& tr = trails[t];
  EXPECT_FLOAT_EQ(v_x(tr.point(0).pos), 11);
  EXPECT_FLOAT_EQ(v_x(tr.point(0).prev), 10);
  EXPECT_EQ(tr.point(0).color, 0xFF8040FFu);
}

TEST_F(Trails, StopFreesAfterOneStepPerPointKillAtOnce) {
  int t = new_trail();
  for (int i = 1; i < 16; i++) add_trail_point(t, v_make(5.0f + i, 1, 5), v_zero(), v_zero());
  stop_trail_fx(t);
  for (int s = 0; s < 15; s++) {
    update_common_fx(0.05f);
    ASSERT_TRUE(trails[t].isAlive()) << "step " << s;
    EXPECT_EQ(trails[t].count, 15 - s);
  }
  update_common_fx(0.05f);
  EXPECT_FALSE(trails[t].isAlive());
  EXPECT_EQ(new_trail(), t);  // freed slots go to the head of the list

  int u = new_trail();
  EXPECT_EQ(u, 1);
  kill_trail_fx(u);
  EXPECT_FALSE(trails[u].isAlive());
  EXPECT_EQ(trails[u].u_step, 1.0f);
  EXPECT_EQ(trails[u].v1, 0.25f);
  EXPECT_EQ(new_trail(), u);
  // Dead or out-of-range slots are ignored.
  kill_trail_fx(MAX_TRAILS + 3);
  stop_trail_fx(-2);
  kill_trail_fx(5);
  EXPECT_EQ(new_trail(), 2);
}

TEST_F(Trails, TheSlotAfterTheLastGetsMinusOne) {
  for (int i = 0; i < MAX_TRAILS; i++) ASSERT_EQ(new_trail(), i);
  EXPECT_EQ(new_trail(), -1);
  EXPECT_EQ(count_live_trails(), MAX_TRAILS);
  kill_trail_fx(1234);
  EXPECT_EQ(new_trail(), 1234);
  EXPECT_EQ(new_trail(), -1);
}

TEST_F(Trails, CrossingTheSeamMovesThePointsTogether) {
  // A head flying in +x through x = 256, laying a point every step.
  int t = new_trail(250);
  set_trail_tc(t, 1, 2.0f, 0, 0, 0.25f);
  float x = 250;
  for (int s = 0; s < 30; s++) {
    x += 0.5f;
    float given = fmodf(x, 256.0f);  // the mover's own position wraps
    update_common_fx(0.05f);
    add_trail_point(t, v_make(given, 1, 5), v_zero(), v_make(0, 0.5f, 0));
    const Trail& tr = trails[t];
    for (int k = 1; k < tr.count; k++) {
      float gap = v_x(tr.point(k - 1).pos) - v_x(tr.point(k).pos);
      ASSERT_NEAR(gap, 0.5f, 1e-3f) << "step " << s << " point " << k;
    }
    ASSERT_NEAR(v_x(tr.point(0).pos) - v_x(tr.point(0).prev), 0.5f, 1e-3f);
  }
  // The update keeps the head in 0..256.
  update_common_fx(0.05f);
  float hx = v_x(trails[t].point(0).pos);
  EXPECT_GE(hx, 0);
  EXPECT_LT(hx, 256);
  EXPECT_NEAR(trails[t].u_offset, 31 * 2.0f * 0.05f, 1e-4f);
}

TEST_F(Trails, DriftMovesEveryPointEachStep) {
  int t = add_trail_fx(v_make(5, 1, 5), v_make(0, 2, 0), v_zero(), 0, 0xFFFFFFFFu);
  add_trail_point(t, v_make(6, 1, 5), v_make(0, 4, 0), v_zero());
  update_common_fx(0.05f);
  EXPECT_NEAR(v_y(trails[t].point(0).pos), 1.2f, 1e-5f);
  EXPECT_NEAR(v_y(trails[t].point(1).pos), 1.1f, 1e-5f);
  EXPECT_NEAR(v_y(trails[t].point(0).prev), 1.0f, 1e-5f);
}

using Lightning = FxFixture;

TEST_F(Lightning, PointsFollowTheCurveWithTransparentEnds) {
  fx_world_calls.noise1 = noise1;
  fx_world_calls.random_step = game_rnd_step;
  struct {
    int asked, got;
  } cases[] = {{1, 3}, {0, 3}, {-5, 3}, {3, 3}, {12, 12}, {LIGHTNING_MAX_POINTS + 1, 0}};
  for (auto& c : cases) {
    reset_common_fx();
    int b = add_lightning_fx(v_make(10, 5, 10), v_make(20, 5, 10), v_make(0, 4, 0), 0.5f, 2.0f, 1.0f,
                             0.5f, 0xFFC0E0FFu, c.asked);
    if (c.got == 0) {
      EXPECT_EQ(b, -1);
      EXPECT_EQ(bolts.count(), 0);
      continue;
    }
    ASSERT_EQ(b, 0);
    ASSERT_EQ(bolts[0].num_points, c.got) << c.asked;
    const BoltPoint* pts = &bolt_points[bolts[0].first_point];
    // The offset vanishes at both ends: they sit exactly on from and to.
    EXPECT_FLOAT_EQ(v_x(pts[0].pos), 10);
    EXPECT_FLOAT_EQ(v_x(pts[c.got - 1].pos), 20);
    EXPECT_NEAR(v_y(pts[c.got - 1].pos), 5, 1e-4f);
    EXPECT_EQ(pts[0].color, 0u);
    EXPECT_EQ(pts[c.got - 1].color, 0u);
    for (int i = 1; i < c.got - 1; i++) EXPECT_EQ(pts[i].color, 0xFFC0E0FFu);
    for (int i = 1; i < c.got; i++) EXPECT_GT(pts[i].u, pts[i - 1].u);
  }
}

TEST_F(Lightning, EndAcrossTheSeamIsTakenNearTheStartAndBoltsExpireInOrder) {
  fx_world_calls.noise1 = noise1;
  fx_world_calls.random_step = game_rnd_step;
  add_lightning_fx(v_make(250, 0, 4), v_make(3, 0, 250), v_zero(), 1, 1, 0, 0.1f, 0xFFFFFFFFu, 4);
  const BoltPoint& end = bolt_points[bolts[0].num_points - 1];
  EXPECT_FLOAT_EQ(v_x(end.pos), 259);
  EXPECT_FLOAT_EQ(v_z(end.pos), -6);
  add_lightning_fx(v_zero(), v_make(1, 0, 0), v_zero(), 1, 1, 0, 0.3f, 0xFFFFFFFFu, 5);
  add_lightning_fx(v_zero(), v_make(1, 0, 0), v_zero(), 1, 1, 0, 0.2f, 0xFFFFFFFFu, 6);
  update_common_fx(0.05f);
  update_common_fx(0.05f);
  ASSERT_EQ(bolts.count(), 2);  // the first is gone; the others keep their order and points
  EXPECT_EQ(bolts[0].num_points, 5);
  EXPECT_EQ(bolts[0].first_point, 0);
  EXPECT_EQ(bolts[1].first_point, 5);
  EXPECT_EQ(bolt_points.count(), 11);
  for (int s = 0; s < 3; s++) update_common_fx(0.05f);
  EXPECT_EQ(bolts.count(), 1);
  EXPECT_EQ(bolts[0].num_points, 5);
}

using FrameGeometry = FxFixture;

TEST_F(FrameGeometry, ParticlesInterpolateWithinTheStepAndEndOnTime) {
  static ParticleInstance out[8];
  ParticleParams pp = moving_particle(1.0f, 0);
  pp.pos = v_make(100, 20, 30);
  pp.vel = v_make(20, 0, 0, 0);
  add_glow_particle(pp);  // prev 100, pos 101 after the first step
  vec4f camera = v_make(0, 0, 0);
  struct {
    float t, want_x;
  } cases[] = {{0.0f, 100.0f}, {0.025f, 100.5f}, {0.05f, 101.0f}};
  for (auto& c : cases) {
    ASSERT_EQ(build_particle_instances(glow_particles, c.t, c.t * 20, camera, out, 8), 1);
    EXPECT_NEAR(out[0].x, c.want_x, 1e-4f) << c.t;
  }
  EXPECT_FLOAT_EQ(out[0].tc_half_u, 16 / 512.0f);
  EXPECT_FLOAT_EQ(out[0].tc_half_v, -16 / 256.0f);
  // Moved around the camera: 100 lies more than 128 from a camera at 250.
  build_particle_instances(glow_particles, 0, 0, v_make(250, 0, 0), out, 8);
  EXPECT_NEAR(out[0].x, 356.0f, 1e-3f);
  // Life 1: drawn while age + t is within it, not after.
  for (int s = 0; s < 19; s++) update_common_fx(0.05f);
  ASSERT_GT(glow_particles.recs[0].life, 0);
  float age = glow_particles.recs[0].age;
  EXPECT_EQ(build_particle_instances(glow_particles, (1 - age) * 0.5f, 0.5f, camera, out, 8), 1);
  EXPECT_EQ(build_particle_instances(glow_particles, (1 - age) + 0.01f, 0.9f, camera, out, 8), 0);
}

TEST_F(FrameGeometry, DelayedParticleIsHiddenUntilItStartsAndRampsApply) {
  static ParticleInstance out[4];
  static ColorRamp half_red;
  static FloatRamp double_size;
  half_red.constRamp(v_make(0.5f, 1, 1, 1));
  double_size.constRamp(2);
  ParticleParams pp = moving_particle(1.0f, 0.2f);
  pp.color = 0xFFFFFFFFu;
  pp.color_ramp = &half_red;
  pp.size_ramp = &double_size;
  add_blend_particle(pp);
  EXPECT_EQ(build_particle_instances(blend_particles, 0.04f, 0.8f, v_zero(), out, 4), 0);
  for (int s = 0; s < 4; s++) update_common_fx(0.05f);
  ASSERT_EQ(build_particle_instances(blend_particles, 0.01f, 0.2f, v_zero(), out, 4), 1);
  EXPECT_EQ(out[0].color, 0xFF80FFFFu);
  EXPECT_FLOAT_EQ(out[0].size, 2);
  // The output never takes more than asked.
  for (int i = 0; i < 10; i++) add_blend_particle(moving_particle(1, 0));
  EXPECT_EQ(build_particle_instances(blend_particles, 0, 0, v_zero(), out, 4), 4);
}

TEST_F(FrameGeometry, TrailRibbonFadesAtBothEndsAndFollowsTheHeadAcrossTheSeam) {
  static FxVertex out[TRAIL_MAX_VERTICES];
  vec4f right = v_make(1, 0, 0), up = v_make(0, 1, 0);
  int t = new_trail(254);
  for (int i = 1; i < 4; i++) add_trail_point(t, v_make(254.0f + i, 1, 5), v_zero(), v_make(0, 0.5f, 0));
  update_common_fx(0.05f);  // moves the head (257) into 0..256: the whole trail shifts by -256
  ASSERT_NEAR(v_x(trails[t].point(0).pos), 1.0f, 1e-4f);
  // Seen from a camera on the other side of the seam, the ribbon stays one piece.
  int n = build_trail_vertices(trails[t], 0.5f, v_make(250, 0, 5), right, up, out);
  ASSERT_EQ(n, 6 + 3 * 6);
  EXPECT_NEAR(out[0].x, 257.0f - 1.0f, 1e-3f);  // head flare around 257, half size 1
  for (int i = 6; i < n; i++) {
    EXPECT_GT(out[i].x, 253.5f) << i;
    EXPECT_LT(out[i].x, 257.5f) << i;
  }
  // The head edge and the oldest are transparent; the default ramp lights the
  // middle of the trail (point 2 of 4).
  EXPECT_EQ(out[6].color, 0u);
  EXPECT_NE(out[6 + 6 + 2].color, 0u);
  EXPECT_EQ(out[n - 1].color, 0u);
  EXPECT_FLOAT_EQ(out[6].v, 0.0f);
  EXPECT_FLOAT_EQ(out[6 + 1].v, 0.25f);
  EXPECT_NEAR(out[6 + 2].u - out[6].u, 0.0625f, 1e-6f);
  // A one-point trail has only its flare; without a flare, nothing.
  int one = add_trail_fx(v_make(10, 1, 10), v_zero(), v_zero(), 0, 0xFFFFFFFFu);
  EXPECT_EQ(build_trail_vertices(trails[one], 0.3f, v_zero(), right, up, out), 0);
}

TEST_F(FrameGeometry, BoltRibbonFacesTheCameraAndItsBandRunsDuringItsLife) {
  fx_world_calls.noise1 = noise1;
  fx_world_calls.random_step = game_rnd_step;
  static FxVertex out[(8 - 1) * 6];
  // Straight along x (no amplitude), across the seam, seen from above.
  add_lightning_fx(v_make(252, 0, 10), v_make(4, 0, 10), v_zero(), 0.25f, 1, 0, 1.0f, 0xFFFFFFFFu, 8);
  vec4f camera = v_make(2, 50, 10);
  struct {
    float t;
    bool middle_lit;
  } cases[] = {{0.0f, false}, {0.5f, true}};
  for (auto& c : cases) {
    ASSERT_EQ(build_bolt_vertices(bolts[0], c.t, camera, out), 7 * 6);
    // Segment 3's far point (point 4 of 8) sits mid-bolt.
    EXPECT_EQ(out[3 * 6 + 2].color != 0u, c.middle_lit) << c.t;
  }
  for (int i = 0; i < 7 * 6; i++) {
    EXPECT_GT(out[i].x, -4.5f) << i;  // one piece from -4 to 4, beside the camera at 2
    EXPECT_LT(out[i].x, 4.5f) << i;
  }
  // Edges: the width on either side, across the bolt and level with the view.
  EXPECT_NEAR(out[0].z - out[1].z, 0.5f, 1e-4f);
  EXPECT_NEAR(out[0].y, out[1].y, 1e-4f);
  EXPECT_EQ(out[0].v, 0.0f);
  EXPECT_EQ(out[1].v, 1.0f);
}
