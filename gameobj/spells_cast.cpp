// The spell table, mana and health, and casting: the spell buttons in play,
// the point under the cursor, the checks and the price of a cast.
#include <cmath>
#include "module.h"
#include "ui_hud.h"
#include "game/camera.h"
#include "game/game_mode.h"
#include "input/input.h"
#include "render/d3d_render.h"
#include "sound/sound.h"
#include "world/heightmap.h"

// Costs and cool-downs, chosen so that the cheap shaping and attack spells
// can be cast every second or two from the base income, while the spells
// that leave something lasting in the world (volcano, storm, tower, springs)
// need a claimed well or two and a pause. Missile speeds make the flight
// visible but short (under two seconds across half the map).
const SpellDef spell_defs[NUM_SPELLS] = {
    {CLS_FireballSpell, 10, 0.6f, SPELL_MISSILE, CLS_Fireball, 45, SFX_fireball_cast},
    {CLS_WaterballSpell, 15, 1.0f, SPELL_MISSILE, CLS_Waterball, 35, SFX_generic_cast},
    {CLS_FaultSpell, 35, 4.0f, SPELL_MISSILE, CLS_FaultMissile, 40, SFX_generic_cast},
    {CLS_MeteorSpell, 70, 10.0f, SPELL_FALLING, CLS_MeteorMissile, 30, SFX_meteor_cast},
    {CLS_HillSpell, 20, 1.5f, SPELL_MISSILE, CLS_HillMissile, 40, SFX_generic_cast},
    {CLS_PitSpell, 20, 1.5f, SPELL_MISSILE, CLS_PitMissile, 40, SFX_generic_cast},
    {CLS_VolcanoSpell, 90, 20.0f, SPELL_MISSILE, CLS_VolcanoMissile, 30, SFX_generic_cast},
    {CLS_WaterSourceSpell, 45, 6.0f, SPELL_MISSILE, CLS_WaterSourceMissile, 35, SFX_generic_cast},
    {CLS_WaterSinkSpell, 45, 6.0f, SPELL_MISSILE, CLS_WaterSinkMissile, 35, SFX_generic_cast},
    {CLS_ThunderstormSpell, 80, 25.0f, SPELL_MISSILE, CLS_ThunderstormMissile, 25, SFX_thstorm_cast},
    {CLS_HealingSpell, 30, 5.0f, SPELL_INSTANT, 0, 0, SFX_generic_cast},
    {CLS_LightningSpell, 15, 1.2f, SPELL_INSTANT, 0, 0, SFX_lightning_cast},
    {CLS_CastleSpell, 100, 5.0f, SPELL_MISSILE, CLS_CastleMissile, 30, SFX_generic_cast},
    {CLS_UsePortalSpell, 0, 2.0f, SPELL_INSTANT, 0, 0, SFX_use_portal},
    {CLS_GuardTowerSpell, 60, 8.0f, SPELL_INSTANT, 0, 0, SFX_generic_cast},
    {CLS_ClaimManaSpell, 30, 2.0f, SPELL_MISSILE, CLS_ClaimManaMissile, 35, SFX_claim_mana},
};

int spell_row(int spell_class_id) {
  for (int i = 0; i < NUM_SPELLS; i++)
    if (spell_defs[i].class_id == spell_class_id) return i;
  return -1;
}

const SpellDef* spell_def(int spell_class_id) {
  int i = spell_row(spell_class_id);
  return i >= 0 ? &spell_defs[i] : nullptr;
}

PlayerObject* module_player() {
  if (!local_player || local_player->getClassId() != CLS_Player) return nullptr;
  return static_cast<PlayerObject*>(local_player);
}

float player_mana_income() { return BASE_MANA_INCOME + gameobj::get_owned_mana(); }

void hurt_player(float amount) {
  PlayerObject* p = module_player();
  if (!p) return;
  p->health = fminf(PLAYER_MAX_HEALTH, p->health - amount);
  if (amount > 0) ::play_sound_event(SFX_player_hit, p->pos, v_zero());
  // The god does not die: at no health it loses its mana and recovers.
  if (p->health <= 0) {
    p->health = PLAYER_MAX_HEALTH * 0.25f;
    p->mana = 0;
    gameobj::show_screen_sub_message("Your spirit falters: all mana is lost");
  }
}

// ---- where the cursor points

bool cursor_land_point(vec4f* out) {
  // The view at the end of this step, as the frame will show it.
  const Matrix44& cam = cur_view_itm;
  CameraProjection proj = camera_projection(0.05f);
  // While the mouse steers the view the cursor is held at the centre.
  float sx = 0, sy = 0;
  if (!play_control.mouse_captured && d3d_wd > 0 && d3d_ht > 0) {
    float mx, my;
    getMousePos(&mx, &my);
    sx = 2.0f * mx / (float)d3d_wd - 1.0f;
    sy = 1.0f - 2.0f * my / (float)d3d_ht;
  }
  float half_h = tanf(proj.fov * 0.5f), half_w = half_h * proj.aspect;
  vec4f dir = v_add(cam.row(2), v_add(v_mul(cam.row(0), v_splat(sx * half_w)), v_mul(cam.row(1), v_splat(sy * half_h))));
  dir = v_norm3(v_make(v_x(dir), v_y(dir), v_z(dir), 0));
  float t = 200.0f;
  if (!trace_hmap_ray(cam.row(3), dir, t)) return false;
  vec4f hit = v_add(cam.row(3), v_mul(dir, v_splat(t)));
  *out = v_make(v_x(hit), gameobj::get_land_height(v_x(hit), v_z(hit)), v_z(hit), 1);
  return true;
}

// ---- casting

namespace {

// The nearest object of a class within reach of a point, by the bins.
struct NearestOfClass {
  int class_id;
  BaseObject* best;
  float best_dist;
};

BaseObject* nearest_of_class(int class_id, vec4f pos, float reach) {
  NearestOfClass n = {class_id, nullptr, reach};
  for_objects_near(
      pos, reach,
      [](BaseObject* o, vec4f, float dist, void* ctx) {
        NearestOfClass* n = (NearestOfClass*)ctx;
        if (o->getClassId() == n->class_id && dist <= n->best_dist) n->best = o, n->best_dist = dist;
      },
      &n);
  return n.best;
}

bool has_live_castle() {
  for (CastleObject* c : CastleObject_list)
    if (c->state == OBJ_ALIVE) return true;
  return false;
}

void refuse(PlayerObject* p, CastResult why, const char* text) {
  p->last_cast_result = why;
  if (text) gameobj::show_screen_sub_message(text);
}

// The healing spell: the player when near, and the castle and gatherers
// around the target.
void cast_healing(PlayerObject* p, vec4f target) {
  using namespace spell_tuning;
  hurt_player(-HEAL_AMOUNT);
  for_objects_near(
      target, HEAL_RADIUS,
      [](BaseObject* o, vec4f, float, void*) {
        int id = o->getClassId();
        if (id == CLS_CastleObject || id == CLS_ManaGatherer || id == CLS_GuardTower)
          harm_world_object(o, HEAL_AMOUNT, SPELL_HARM_HEAL);
      },
      nullptr);
  // The castle sits in no proximity bin: it is looked at on its own.
  for (CastleObject* c : CastleObject_list)
    if (c->state == OBJ_ALIVE && gameobj::wrapped_dist_xz(c->pos, target) <= HEAL_RADIUS + 7.0f)
      harm_castle(c, -HEAL_AMOUNT);
  gameobj::spawn_spellobj_fx(target, CLS_HealingSpell);
  gameobj::spawn_magic_missile_fx(p->pos, target);
}

}  // namespace

CastResult cast_spell(PlayerObject* p, int hand, vec4f target) {
  using namespace spell_tuning;
  if (hand != 0 && hand != 1) return CAST_NO_SPELL;
  int id = p->selected_spell[hand];
  const SpellDef* def = spell_def(id);
  SpellInfo* info = get_spell_info(id);
  if (!def || !info || !gameobj::player_has_spell(info->class_name)) {
    refuse(p, CAST_NO_SPELL, nullptr);
    return CAST_NO_SPELL;
  }
  int row = spell_row(id);
  if (p->cooldown[row] > 0) {
    refuse(p, CAST_COOLING_DOWN, nullptr);
    return CAST_COOLING_DOWN;
  }
  if (p->mana < def->cost) {
    refuse(p, CAST_NO_MANA, "Not enough mana");
    return CAST_NO_MANA;
  }
  // Rules of single spells, checked before anything is paid.
  BaseObject* aimed = nullptr;
  switch (id) {
    case CLS_CastleSpell:
      if (has_live_castle()) {
        refuse(p, CAST_NOT_ALLOWED, "This world already has a castle");
        return CAST_NOT_ALLOWED;
      }
      break;
    case CLS_ClaimManaSpell:
      aimed = nearest_of_class(CLS_ManaBall, target, CLAIM_REACH);
      if (!aimed) {
        refuse(p, CAST_NO_TARGET, "Aim at a mana well");
        return CAST_NO_TARGET;
      }
      break;
    case CLS_UsePortalSpell:
      if (!nearest_of_class(CLS_WorldPortal, p->pos, PORTAL_REACH) &&
          !nearest_of_class(CLS_WorldPortal, target, PORTAL_REACH)) {
        refuse(p, CAST_NOT_ALLOWED, "No portal within reach");
        return CAST_NOT_ALLOWED;
      }
      break;
    default: break;
  }

  p->mana -= def->cost;
  p->cooldown[row] = def->cooldown;
  p->last_cast_result = CAST_OK;
  ::play_sound_event(def->cast_sound, p->pos, v_zero());
  gameobj::spawn_magic_missile_fx(p->pos, v_add(p->pos, v_make(0, 1.0f, 0, 0)));

  switch (def->delivery) {
    case SPELL_MISSILE: {
      // A missile starts just below the head and arcs more the further it flies.
      vec4f from = v_sub(p->pos, v_make(0, 0.5f, 0, 0));
      float dist = v_length3(v_sub(target, from));
      BaseMissile* m = launch_missile(def->missile_class, from, target, def->missile_speed, 0.12f * dist);
      if (m) {
        m->caster_ser = p->ser_id;
        if (aimed) {
          m->target_ser = aimed->ser_id;
          world_object_pos(aimed, &m->target);
        }
      }
      break;
    }
    case SPELL_FALLING: {
      vec4f from = v_add(target, v_make(18.0f, 60.0f, 10.0f, 0));
      BaseMissile* m = launch_missile(def->missile_class, from, target, def->missile_speed, 0);
      if (m) m->caster_ser = p->ser_id;
      gameobj::spawn_magic_missile_fx(p->pos, v_add(p->pos, v_make(0, 4, 0, 0)));
      break;
    }
    case SPELL_INSTANT:
      switch (id) {
        case CLS_LightningSpell: {
          // The bolt falls from the sky above the target (from the god's
          // own eye it would be seen end-on).
          BaseObject* hit = gameobj::pick_lightning_target(target, LIGHTNING_REACH);
          vec4f to = target;
          if (hit) world_object_pos(hit, &to);
          gameobj::cast_lightning(v_add(to, v_make(6.0f, 35.0f, 3.0f, 0)), to);
          gameobj::spawn_magic_missile_fx(p->pos, to);
          break;
        }
        case CLS_HealingSpell: cast_healing(p, target); break;
        case CLS_GuardTowerSpell:
          place_guard_tower(target, p);
          gameobj::spawn_magic_missile_fx(p->pos, target);
          break;
        case CLS_UsePortalSpell: gameobj::warp_to_universe(); break;
        default: break;
      }
      break;
  }
  return CAST_OK;
}

void update_player_spells(float dt) {
  PlayerObject* p = module_player();
  if (!p || p->state != OBJ_ALIVE) return;
  spawn_player_body_fx(p);
  p->mana = fminf(PLAYER_MAX_MANA, p->mana + player_mana_income() * dt);
  for (float& c : p->cooldown) c = fmaxf(0.0f, c - dt);
  // Slow recovery of health; lava under the god burns.
  p->health = fminf(PLAYER_MAX_HEALTH, p->health + 1.0f * dt);
  if (gameobj::get_water(v_x(p->pos), v_z(p->pos)) < -0.05f &&
      v_y(p->pos) < gameobj::surface_height(v_x(p->pos), v_z(p->pos)) + 3.0f)
    hurt_player(15.0f * dt);

  // The spell buttons act only in play, and not while the spell grid is
  // open (it takes the clicks then).
  if (cur_game_mode != play_mode || button_state(B_spells) || gameobj::spells_ui_takes_mouse()) return;
  for (int hand = 0; hand < 2; hand++) {
    if (!button_down(hand == 0 ? B_lspell : B_rspell)) continue;
    vec4f target;
    if (!cursor_land_point(&target)) {
      p->last_cast_result = CAST_NO_TARGET;
      continue;
    }
    cast_spell(p, hand, target);
  }
}
