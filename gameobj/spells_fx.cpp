// The module's particle effects: bursts and puffs for casts, flights and
// hits, built on the common effects' particle pools. Effects draw their
// jitter from a random generator of their own, so how the world looks never
// changes the game's random sequence (and so the world itself).
#include <cmath>
#include "module.h"
#include "fx/trailFx.h"

namespace {

uint64_t fx_rnd_state = 0x2545F4914F6CDD1Dull;

// -1 .. 1
float fx_srnd() {
  fx_rnd_state = fx_rnd_state * 6364136223846793005ull + 1442695040888963407ull;
  return (float)((double)(uint32_t)(fx_rnd_state >> 32) * (2.0 / 4294967296.0) - 1.0);
}
float fx_frnd() { return fx_srnd() * 0.5f + 0.5f; }
vec4f fx_dir(float spread_y) { return v_make(fx_srnd(), fx_srnd() * spread_y, fx_srnd(), 0); }

// Squares of the two particle atlases (pixels; see the effect textures'
// generator for the layout).
struct AtlasSquare {
  float u, v, size;
};
const AtlasSquare GLOW_SOFT = {64, 64, 64}, GLOW_HARD = {128, 64, 64}, GLOW_RING = {192, 64, 64},
                  GLOW_SPARK = {256, 64, 64}, GLOW_DOT = {448, 64, 64}, GLOW_RUNE = {0, 128, 64},
                  GLOW_LARGE = {256, 128, 128};
const AtlasSquare SMOKE = {0, 0, 64}, FLAME = {256, 0, 64}, DUST = {0, 64, 64}, DROPLET = {256, 64, 64},
                  SMOKE_LARGE = {0, 128, 128}, FLAME_LARGE = {256, 128, 128};

// One particle; drag in vel.w.
void particle(bool glow, vec4f pos, vec4f vel, float drag, vec4f acc, float life, float size, D3dColor color,
              AtlasSquare sq, int variant, float delay = 0, const FloatRamp* size_ramp = &size_05_2_anim) {
  ParticleParams p = {};
  p.pos = v_make(v_x(pos), v_y(pos), v_z(pos), 1);
  p.vel = v_make(v_x(vel), v_y(vel), v_z(vel), drag);
  p.acc = acc;
  p.life = life;
  p.delay = delay;
  p.size = size;
  p.color = color;
  p.map_u = sq.u + sq.size * (float)variant;
  p.map_v = sq.v;
  p.map_size = sq.size;
  p.roll = fx_srnd() * 3.14159f;
  p.roll_scale = 0;
  p.color_ramp = glow ? &glow_std_fade_anim : &blend_std_fade_anim;
  p.size_ramp = size_ramp;
  if (glow)
    add_glow_particle(p);
  else
    add_blend_particle(p);
}

const vec4f RISE = v_make(0, 1.5f, 0, 0);
const vec4f FALL = v_make(0, -9.8f, 0, 0);

// A puff of smoke, tinted grey: the lighter puffs of the atlas (its darker
// ones read as soot), spreading from half to four times their size as they
// rise and fading over their life. Overlapping puffs sum their cover, so
// each is kept faint: a plume of them is a soft haze, not a solid ball.
void smoke(vec4f pos, vec4f vel, float drag, float life, float size, int grey, int alpha, bool large, int variant,
           float delay = 0) {
  D3dColor color(grey, grey, grey, alpha);
  particle(false, pos, vel, drag, RISE, life, size, color, large ? SMOKE_LARGE : SMOKE, large ? 0 : 2 + (variant & 1),
           delay, &size_05_4_anim);
}

// A burst of sparks and glow around pos.
void burst(vec4f pos, D3dColor color, int count, float speed, float size) {
  particle(true, pos, v_zero(), 0, v_zero(), 0.5f, size * 3.0f, color, GLOW_LARGE, 0);
  for (int i = 0; i < count; i++)
    particle(true, pos, v_mul(fx_dir(1.0f), v_splat(speed)), 2.0f, FALL, 0.4f + 0.4f * fx_frnd(), size,
             color, GLOW_SPARK, i % 3);
}

}  // namespace

namespace gameobj {

void init_fx_data() { fx_rnd_state = 0x2545F4914F6CDD1Dull; }

void gatherer_death_fx(vec4f pos) {
  burst(pos, D3dColor(255, 200, 120, 255), 14, 4.0f, 0.4f);
  for (int i = 0; i < 5; i++)
    smoke(pos, fx_dir(0.3f), 1.0f, 1.5f + 0.5f * fx_frnd(), 0.8f, 235, 90, false, i);
}

void gatherer_summon_fx(vec4f pos) {
  particle(true, pos, v_zero(), 0, v_zero(), 1.0f, 4.0f, D3dColor(140, 255, 220, 255), GLOW_RING, 0);
  for (int i = 0; i < 8; i++)
    particle(true, v_add(pos, v_make(0, 0.3f * (float)i, 0, 0)), v_make(0, 2.0f, 0, 0), 0.5f, v_zero(), 1.2f,
             1.2f, D3dColor(120, 255, 200, 255), GLOW_RUNE, i & 3, 0.05f * (float)i);
}

// Grey smoke rising: more and larger puffs for larger amounts, the more
// of them the fainter each, so that a big cloud stays see-through.
void spawn_volcano_smoke_fx(vec4f pos, float amount) {
  int n = 1 + (int)(amount * 2.0f);
  int alpha = n < 2 ? 70 : 140 / n;
  for (int i = 0; i < n; i++) {
    vec4f v = v_add(v_mul(fx_dir(0.2f), v_splat(1.5f)), v_make(0, 2.0f + 2.0f * fx_frnd(), 0, 0));
    smoke(pos, v, 0.6f, 2.5f + 1.5f * fx_frnd(), 1.0f + 0.8f * amount, 235, alpha, amount > 1.0f, i);
  }
}

void lightning_hit_fx(vec4f pos) {
  burst(pos, D3dColor(170, 200, 255, 255), 16, 6.0f, 0.35f);
  smoke(pos, v_make(0, 1, 0, 0), 0.5f, 1.2f, 1.6f, 235, 80, false, 1);
}

void spawn_resobj_fx(vec4f pos, int res_id) {
  static const D3dColor colors[NUM_GLOB_RES] = {D3dColor(120, 220, 255, 255), D3dColor(200, 120, 255, 255),
                                                D3dColor(255, 150, 60, 255), D3dColor(255, 245, 170, 255),
                                                D3dColor(140, 255, 120, 255)};
  D3dColor c = res_id >= 0 && res_id < NUM_GLOB_RES ? colors[res_id] : D3dColor(255, 255, 255, 255);
  particle(true, pos, v_make(0, 0.6f, 0, 0), 0.5f, v_zero(), 0.8f, 0.8f, c, GLOW_SOFT, 0);
  particle(true, pos, fx_dir(1.0f), 1.0f, v_zero(), 0.6f, 0.25f, c, GLOW_DOT, 0);
}

void spawn_spellobj_fx(vec4f pos, int spell_class_id) {
  D3dColor c = spell_class_id == CLS_HealingSpell ? D3dColor(140, 255, 150, 255) : D3dColor(255, 220, 140, 255);
  particle(true, pos, v_make(0, 0.8f, 0, 0), 0.5f, v_zero(), 1.0f, 1.5f, c, GLOW_RUNE, spell_class_id & 3);
  for (int i = 0; i < 6; i++)
    particle(true, pos, v_add(fx_dir(0.2f), v_make(0, 1.5f, 0, 0)), 1.0f, v_zero(), 0.9f, 0.3f, c, GLOW_DOT, 0,
             0.1f * (float)i);
}

void wyvern_death_fx(vec4f pos) {
  burst(pos, D3dColor(255, 120, 60, 255), 20, 6.0f, 0.5f);
  for (int i = 0; i < 6; i++)
    smoke(pos, v_mul(fx_dir(0.5f), v_splat(2.0f)), 1.0f, 2.0f, 1.4f, 215, 100, false, i);
}

void spawn_meteor_fx(vec4f pos, vec4f vel) {
  particle(true, pos, v_mul(vel, v_splat(0.1f)), 1.0f, v_zero(), 0.4f, 2.5f, D3dColor(255, 150, 60, 255),
           GLOW_SOFT, 0);
  smoke(pos, v_add(v_mul(vel, v_splat(-0.05f)), fx_dir(1.0f)), 1.0f, 1.5f, 1.4f, 225, 90, false,
        (int)(fx_frnd() * 1.99f));
  particle(false, pos, fx_dir(1.0f), 2.0f, v_zero(), 0.5f, 1.5f, D3dColor(255, 180, 90, 255), FLAME,
           (int)(fx_frnd() * 3.99f));
}

void meteor_explode_fx(vec4f pos) {
  burst(pos, D3dColor(255, 170, 80, 255), 40, 12.0f, 0.6f);
  for (int i = 0; i < 10; i++) {
    smoke(pos, v_mul(fx_dir(0.6f), v_splat(5.0f)), 1.5f, 3.0f, 2.2f, 225, 30, true, i);
    particle(false, pos, v_mul(fx_dir(1.0f), v_splat(4.0f)), 2.0f, RISE, 0.8f, 3.0f, D3dColor(255, 160, 70, 255),
             FLAME_LARGE, i & 1);
  }
}

void spawn_water_sink_fx(vec4f pos) {
  for (int i = 0; i < 8; i++) {
    float a = (float)i * 0.785398f;
    vec4f at = v_add(pos, v_make(cosf(a) * 2.5f, 0.2f, sinf(a) * 2.5f, 0));
    particle(true, at, v_make(-cosf(a) * 2.5f, -0.2f, -sinf(a) * 2.5f, 0), 0.0f, v_zero(), 1.0f, 0.4f,
             D3dColor(60, 110, 255, 255), GLOW_SOFT, 0);
  }
}

void spawn_water_source_fx(vec4f pos) {
  for (int i = 0; i < 8; i++)
    particle(false, pos, v_add(v_mul(fx_dir(0), v_splat(1.5f)), v_make(0, 4.0f + 2.0f * fx_frnd(), 0, 0)), 0.2f,
             FALL, 1.0f, 0.5f, D3dColor(150, 200, 255, 220), DROPLET, i & 3);
}

void spawn_water_vapor_fx(int x, int z, float height, float amount) {
  vec4f pos = v_make((float)x + 0.5f, height, (float)z + 0.5f, 1);
  int n = 1 + (int)fminf(6.0f, amount * 4.0f);
  for (int i = 0; i < n; i++)
    particle(false, pos, v_add(v_mul(fx_dir(0), v_splat(0.6f)), v_make(0, 1.5f, 0, 0)), 0.5f, RISE,
             1.5f + fx_frnd(), 1.0f + amount, D3dColor(230, 235, 240, 150), SMOKE, i & 3);
}

void spawn_magic_missile_fx(vec4f from, vec4f to) {
  vec4f d = v_sub(to, from);
  for (int i = 0; i < 3; i++) {
    vec4f at = v_add(from, v_mul(d, v_splat(fx_frnd())));
    particle(true, at, fx_dir(1.0f), 1.0f, v_zero(), 0.5f, 0.35f, D3dColor(200, 190, 255, 255), GLOW_DOT, 0);
  }
}

void spawn_waterball_missile_fx(vec4f pos, vec4f vel) {
  particle(false, pos, v_add(v_mul(vel, v_splat(0.2f)), fx_dir(1.0f)), 0.5f, FALL, 0.7f, 0.4f,
           D3dColor(150, 200, 255, 220), DROPLET, (int)(fx_frnd() * 3.99f));
  particle(true, pos, v_zero(), 0, v_zero(), 0.3f, 1.2f, D3dColor(80, 140, 255, 255), GLOW_SOFT, 0);
}

void spawn_fireball_fx(vec4f pos, vec4f vel) {
  particle(false, pos, v_add(v_mul(vel, v_splat(0.1f)), fx_dir(1.0f)), 1.0f, RISE, 0.5f, 1.0f,
           D3dColor(255, 170, 80, 255), FLAME, (int)(fx_frnd() * 3.99f));
  smoke(pos, fx_dir(1.0f), 1.0f, 1.2f, 0.8f, 215, 80, false, (int)(fx_frnd() * 1.99f), 0.15f);
  particle(true, pos, v_zero(), 0, v_zero(), 0.25f, 1.5f, D3dColor(255, 140, 40, 255), GLOW_SOFT, 0);
}

void fireball_explode_fx(vec4f pos) {
  burst(pos, D3dColor(255, 150, 50, 255), 24, 7.0f, 0.45f);
  for (int i = 0; i < 6; i++) {
    particle(false, pos, v_mul(fx_dir(0.8f), v_splat(3.0f)), 2.0f, RISE, 0.7f, 2.5f, D3dColor(255, 170, 80, 255),
             FLAME, i & 3);
    smoke(pos, v_mul(fx_dir(0.5f), v_splat(2.0f)), 1.0f, 2.0f, 1.8f, 220, 70, false, i, 0.2f);
  }
}

}  // namespace gameobj

// A storm cloud: large dark grey puffs around its middle that linger and
// drift; faint each, since some sixty of them overlap.
void spawn_storm_cloud_fx(vec4f pos) {
  vec4f at = v_add(pos, v_make(fx_srnd() * 11.0f, fx_srnd() * 2.0f, fx_srnd() * 11.0f, 0));
  particle(false, at, v_mul(fx_dir(0.1f), v_splat(0.4f)), 0.2f, v_zero(), 3.0f, 5.0f + 2.0f * fx_frnd(),
           D3dColor(160, 165, 185, 40), SMOKE_LARGE, 1);
}
