// The local player: creation at a position and flight over the land.
#include <cmath>
#include "module.h"

// Height the player keeps above the land or fluid surface under it.
static const float PLAYER_CLEARANCE = 2.0f;

static float wrap_256(float v) { return v - 256.0f * floorf(v / 256.0f); }

// Keeps the position on the map (x, z within 0 ... 256) and above the surface.
static vec4f place_above_surface(vec4f p) {
  float x = wrap_256(v_x(p)), z = wrap_256(v_z(p));
  float y = v_y(p);
  float min_y = gameobj::surface_height(x, z) + PLAYER_CLEARANCE;
  return v_make(x, y < min_y ? min_y : y, z, 1.0f);
}

PlayerObject::PlayerObject() {
  for (vec4f& b : body) b = pos;
}

// The body hangs behind the head in a straight line along -z until it flies.
static void straighten_body(PlayerObject* p) {
  for (int i = 0; i < PLAYER_SEGMENTS; i++)
    p->body[i] = v_sub(p->pos, v_make(0, 0, PLAYER_SEGMENT_GAP * (float)(i + 1), 0));
}

// Each segment follows the one before it at a fixed distance, so the body
// trails the head like a serpent. Distances are taken across the map's
// wrap, and segments keep the head's side of the wrap.
static void follow_head(PlayerObject* p) {
  vec4f lead = p->pos;
  for (int i = 0; i < PLAYER_SEGMENTS; i++) {
    vec4f d = v_sub(p->body[i], lead);
    float dx = v_x(d) - 256.0f * floorf(v_x(d) / 256.0f + 0.5f);
    float dz = v_z(d) - 256.0f * floorf(v_z(d) / 256.0f + 0.5f);
    d = v_make(dx, v_y(d), dz, 0);
    float len = v_length3(d);
    if (len > PLAYER_SEGMENT_GAP) d = v_mul(d, v_splat(PLAYER_SEGMENT_GAP / len));
    else if (len == 0.0f) d = v_make(0, 0, -PLAYER_SEGMENT_GAP, 0);
    p->body[i] = v_add(lead, d);
    lead = p->body[i];
  }
}

vec4f PlayerObject::getPos() { return pos; }

// Play resumes after the camera was elsewhere: the god stops where it is and
// its cool-downs and refused-cast note start clean (a spell button held
// while leaving another mode must not fire a spell queued long ago).
void PlayerObject::onPlayResumed() {
  velocity = v_zero();
  last_cast_result = CAST_OK;
  straighten_body(this);
}

// A god entering a world with empty hands holds its first tools: the
// fireball in the left, and in the right the castle until one stands, then
// the claim on mana wells (the first goals of a world).
static void fill_empty_hands(PlayerObject* p) {
  if (p->selected_spell[0] || p->selected_spell[1]) return;
  const char* names[2] = {"FireballSpell", p->castle ? "ClaimManaSpell" : "CastleSpell"};
  for (int hand = 0; hand < 2; hand++) {
    SpellInfo* info = get_spell_info(names[hand]);
    if (info && gameobj::player_has_spell(names[hand])) p->selected_spell[hand] = info->class_id;
  }
}

void PlayerObject::initPlayer() {
  fill_empty_hands(this);
  velocity = v_zero();
  pos = place_above_surface(pos);
  if (health <= 0) health = PLAYER_MAX_HEALTH;
  straighten_body(this);
}

void PlayerObject::onLoaded() {
  straighten_body(this);
  gameobj::give_player_spell_grid(this);
}

void PlayerObject::selectSpell(int hand, int spell_class_id) {
  if (hand == 0 || hand == 1) selected_spell[hand] = spell_class_id;
}

void PlayerObject::fly(float dt, float speed, vec4f vel, const Matrix44& cam, int dash) {
  velocity = v_make(v_x(vel), v_y(vel), v_z(vel), 0.0f);
  pos = place_above_surface(v_add(pos, velocity));
  follow_head(this);
}

namespace gameobj {

Player* create_player(vec4f p) {
  Player* pl = static_cast<Player*>(create_object(CLS_Player));
  pl->pos = place_above_surface(p);
  straighten_body(static_cast<PlayerObject*>(pl));
  give_player_spell_grid(static_cast<PlayerObject*>(pl));
  local_player = pl;
  return pl;
}

}  // namespace gameobj
