// How the player and the spells' objects look. The god's body is a chain of
// glowing orbs along its segments (glow particles renewed every step); the
// earth spells' missiles, the meteor and the volcano's lava bombs are rocks
// (the stone mesh's instanced renderer), tinted and spinning, drawn between
// their last two steps; the other missiles are their trails and sparks.
#include <cmath>
#include "module.h"
#include "fx/trailFx.h"
#include "render/instRender.h"

namespace {

// A rock of the stone mesh at pos, `size` across, turned by `spin` radians
// about a tilted axis, tinted by color (0xAARRGGBB).
void queue_rock(vec4f pos, float size, float spin, uint32_t color) {
  if (!stone1_inst.isReady()) return;
  float c = cosf(spin) * size, s = sinf(spin) * size;
  SimpleInstance* r = (SimpleInstance*)stone1_inst.add_instances(1);
  *r = SimpleInstance{{c, 0, s}, {0, size, 0}, {-s, 0, c}, {v_x(pos), v_y(pos), v_z(pos)}, color};
}

vec4f lerp(vec4f a, vec4f b, float f) { return v_add(a, v_mul(v_sub(b, a), v_splat(f))); }

}  // namespace

// Records of the spells' rocks for one drawing pass, at t seconds after the
// last step. Shadows are drawn for them too (the same records).
void queue_spell_instances(float t, bool shadow) {
  float f = fminf(1.0f, t * 20.0f);
  for (int id : {CLS_MeteorMissile, CLS_HillMissile, CLS_PitMissile, CLS_FaultMissile, CLS_VolcanoMissile}) {
    DynArray<BaseObject*>* list = gameobj::class_info[id].lists[0];
    for (BaseObject* o : *list) {
      BaseMissile* m = static_cast<BaseMissile*>(o);
      if (m->state != OBJ_ALIVE) continue;
      // Lava bombs fly in the volcano missiles' list: small glowing rocks.
      int cls = m->getClassId();
      bool meteor = cls == CLS_MeteorMissile;
      uint32_t tint = meteor                       ? 0xFFFF9050u
                      : cls == CLS_LavaBomb        ? 0xFFFF6020u
                      : cls == CLS_VolcanoMissile  ? 0xFFC04020u
                                                   : 0xFFB09070u;
      float size = meteor ? 2.2f : cls == CLS_LavaBomb ? 0.45f : 0.6f;
      queue_rock(lerp(m->prev_pos, m->pos, f), size, (m->age + t) * 6.0f, tint);
    }
  }
  for (LavaSource* l : LavaSource_list) {
    if (l->state != OBJ_ALIVE) continue;
    for (int b = 0; b < LAVA_BOMBS; b++)
      if (l->bomb_live[b] > 0) {
        vec4f p = v_add(l->bomb_pos[b], v_mul(l->bomb_vel[b], v_splat(t)));
        queue_rock(p, 0.5f, (float)b + t * 5.0f, 0xFFD05020u);
      }
  }
}

// The god's body for the next step: one orb per segment, largest near the
// head, living exactly one step (no colour or size ramp, so it does not
// flicker as it is renewed). The camera sits at the head, so the head and
// the two segments behind it are left out: they would fill the view.
void spawn_player_body_fx(PlayerObject* p) {
  for (int i = 2; i < PLAYER_SEGMENTS; i++) {
    vec4f at = p->body[i];
    float k = (float)i / (float)PLAYER_SEGMENTS;  // 0 at the head, 1 at the tail
    ParticleParams pp = {};
    pp.pos = v_make(v_x(at), v_y(at), v_z(at), 1);
    pp.vel = v_zero();
    pp.acc = v_zero();
    pp.life = FX_STEP;
    pp.size = 0.55f - 0.35f * k;
    pp.color = D3dColor((int)(120 + 100 * k), (int)(230 - 60 * k), 255, 255);
    pp.map_u = 64;  // the soft glow
    pp.map_v = 64;
    pp.map_size = 64;
    add_glow_particle(pp);
  }
}
