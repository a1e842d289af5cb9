/*
 * Holds the one camera's global state and turns it into a view matrix and projection for any
 * moment between two simulation steps. camera_step copies the current target, roll, zoom and frame
 * colour into their prev values, and camera_matrix and camera_projection blend prev toward current
 * by t times 20. The showcase flight calls camera_step, moves forward, steers yaw by noise and
 * pitch by probing the heightmap ahead, and writes cur_view_itm; render_showoff_camera then blends
 * its yaw and pitch per frame. The developer flight moves the target by keys in fly_control and
 * turns it with a recentred mouse in free_look.
 */
#include "game/camera.h"
#include <cmath>
#include "base/config.h"
#include "input/input.h"
#include "lib/utils.h"
#include "platform/window.h"
#include "render/d3d_render.h"
#include "world/heightmap.h"
#include "world/noise.h"

vec4f camera_target = v_make(0, 0, 0, 1), prev_camera_target = v_make(0, 0, 0, 1);
float camera_yaw = 0, camera_pitch = 0;
float camera_roll = 0, prev_camera_roll = 0;
float camera_zoom = 1, prev_camera_zoom = 1;
vec4f cur_frame_color = v_zero(), prev_frame_color = v_zero();
PlayControl play_control;
ShowoffCamera showoff_camera;

static const float TWO_PI = 6.2831853f;

static float interp(float a, float b, float k) { return a + (b - a) * k; }
static float clampf(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

// The short way from a to b across the wrapping map: x and z of the
// difference within -128 ... 128.
static float wrapped_delta(float d) {
  // truncf keeps the sign, so f first lies within -256 ... 256 and is then folded in: d = 250
  // gives -6, d = -300 gives -44.
  float f = (d / 256.0f - truncf(d / 256.0f)) * 256.0f;
  if (f > 128.0f) f -= 256.0f;
  if (f <= -128.0f) f += 256.0f;
  return f;
}

Matrix44 camera_matrix(float t) {
  // At t = 0.05 k is 1, the current step; a larger t runs past it.
  float k = t * 20.0f;
  float cy = cosf(camera_yaw), sy = sinf(camera_yaw);
  float cp = cosf(camera_pitch), sp = sinf(camera_pitch);
  float roll = interp(prev_camera_roll, camera_roll, k);
  float cr = cosf(roll), sr = sinf(roll);
  vec4f right0 = v_make(cy, 0, sy);
  vec4f up0 = v_make(sp * sy, cp, -sp * cy);
  vec4f forward = v_make(-cp * sy, sp, cp * cy);
  Matrix44 m;
  // Roll turns the right and up axes within their own plane; forward is left as yaw and pitch made
  // it.
  m.setRow(0, v_sub(v_mul(v_splat(cr), right0), v_mul(v_splat(sr), up0)));
  m.setRow(1, v_add(v_mul(v_splat(sr), right0), v_mul(v_splat(cr), up0)));
  m.setRow(2, forward);
  vec4f d = v_sub(camera_target, prev_camera_target);
  // Blending along the wrapped difference keeps a crossing of the map edge short: x going from 255
  // to 1 moves by +2, not -254.
  float dx = wrapped_delta(v_x(d)), dy = v_y(d), dz = wrapped_delta(v_z(d));
  m.setRow(3, v_make(v_x(prev_camera_target) + dx * k, v_y(prev_camera_target) + dy * k,
                     v_z(prev_camera_target) + dz * k, 1.0f));
  return m;
}

CameraProjection camera_projection(float t) {
  float zoom = interp(prev_camera_zoom, camera_zoom, t * 20.0f);
  float aspect = d3d_ht > 0 ? (float)d3d_wd / (float)d3d_ht : 1.0f;
  return {CAMERA_FOV / zoom, aspect, CAMERA_NEAR, CAMERA_FAR};
}

void camera_step(float dt) {
  prev_camera_target = camera_target;
  prev_camera_roll = camera_roll;
  prev_camera_zoom = camera_zoom;
  play_control.prev_flight_speed = play_control.flight_speed;
  prev_frame_color = cur_frame_color;
  float a = v_w(cur_frame_color);
  // The alpha shrinks by a factor and a constant, floored at 0: with dt = 0.05 an alpha of 1
  // becomes 0.975 - 0.025 = 0.95.
  a = fmaxf(0.0f, (1.0f - dt / 2) * a - dt / 2);
  cur_frame_color = v_make(v_x(cur_frame_color), v_y(cur_frame_color), v_z(cur_frame_color), a);
}

void set_camera_pos(vec4f p) {
  camera_target = p;
  // Setting both leaves nothing to interpolate, so the next frames show no sweep from the old
  // place.
  prev_camera_target = p;
}

void reset_fly_control() {
  camera_zoom = 1.0f;
  play_control = PlayControl();
  prev_camera_target = camera_target;
  camera_roll = prev_camera_roll = 0;
}

void turn_camera(float dx, float dy, float zoom) {
  if (invert_mouse_y) dy = -dy;
  float k = CAMERA_LOOK_SENSITIVITY * mouse_sensitivity;
  // Dividing by zoom slows turning as the view narrows.
  camera_yaw = fmodf(camera_yaw - k * dx / zoom, TWO_PI);
  camera_pitch = clampf(camera_pitch - k * dy / zoom, -CAMERA_MAX_PITCH,
                        CAMERA_MAX_PITCH);
}

vec4f wrap_to_map(vec4f p) {
  auto wrap = [](float v) {
    // Taking the fractional part places negatives too: v = -10 gives 246.
    float f = v / 256.0f + 16.0f;
    return (f - floorf(f)) * 256.0f;
  };
  return v_make(wrap(v_x(p)), v_y(p), wrap(v_z(p)), v_w(p));
}

// ---- showcase flight

void reset_showoff_camera() {
  prev_camera_target = camera_target;
  ShowoffCamera& s = showoff_camera;
  s.target_yaw = s.prev_target_yaw = camera_yaw;
  s.target_pitch = s.prev_target_pitch = camera_pitch;
  camera_roll = 0;
  s.yaw_rate = s.pitch_rate = 0;
  s.noise_time = (float)(rnd_unit_exact(game_rnd_step()) * 1000.0);
}

void update_showoff_camera(float dt) {
  ShowoffCamera& s = showoff_camera;
  // camera_step must come first so the prev values keep the last step before anything moves.
  camera_step(dt);
  s.prev_target_yaw = s.target_yaw;
  camera_yaw = s.target_yaw;
  s.prev_target_pitch = s.target_pitch;
  camera_pitch = s.target_pitch;
  s.noise_time += dt;

  vec4f forward = camera_matrix(dt).row(2);
  camera_target = v_add(camera_target, v_mul(forward, v_splat(CAMERA_SHOWOFF_SPEED * dt)));  // w stays 1

  // Yaw drifts with fractal noise.
  float n = 0, x = 0.1f * s.noise_time, amp = 1.0f;
  // Six octaves, each at twice the frequency and half the amplitude of the one before.
  for (int k = 0; k < 6; k++) {
    n += noise1(x) * amp;
    x = 2.0f * x + 0.5f;
    amp *= 0.5f;
  }
  float desired_yaw_rate = 0.04f * n;

  // Pitch climbs over the land ahead and sinks where it falls away by more than 10.
  vec4f f = v_mul(forward, v_splat(10.0f));
  vec4f probe = v_sub(v_add(camera_target, f), v_make(0, 5, 0, 0));
  float h = v_x(HeightmapData::calcSquareDepth(probe, 10.0f, true));
  float desired_pitch_change = 0;
  // Nothing steers while h lies within -10 ... 0; with h = 3 on level flight the pitch sought is
  // atan2(3, 10), about 0.29.
  if (h > 0 || h < -10) desired_pitch_change = atan2f(fmaxf(h, -10.0f) + v_y(f), 10.0f) - camera_pitch;

  float limit = dt / 2;
  // Each rate moves a fifth of the way toward the wanted change, which is capped at dt / 2 per
  // step (0.025 at dt = 0.05).
  s.pitch_rate += (clampf(desired_pitch_change, -limit, limit) - s.pitch_rate) * 0.2f;
  s.target_pitch += s.pitch_rate;
  s.yaw_rate += (clampf(desired_yaw_rate, -limit, limit) - s.yaw_rate) * 0.2f;
  // The view banks against the turn: a yaw rate of 0.01 rolls it by -0.1.
  camera_roll = -10.0f * s.yaw_rate;
  s.target_yaw += s.yaw_rate;

  // Stay at least 0.5 above the surface.
  vec4f below = v_sub(camera_target, v_make(0, 0.5f, 0, 0));
  float g = v_x(HeightmapData::calcSquareDepth(below, 0.5f, true));
  if (g > 0) camera_target = v_add(camera_target, v_make(0, g, 0, 0));

  camera_target = wrap_to_map(camera_target);
  // With a step of 0.05 this is the matrix of the step just taken.
  cur_view_itm = camera_matrix(dt);
}

void render_showoff_camera(float t) {
  const ShowoffCamera& s = showoff_camera;
  float k = t * 20.0f;
  // Only the showcase flight interpolates yaw and pitch; the steps above set them straight to the
  // targets.
  camera_yaw = interp(s.prev_target_yaw, s.target_yaw, k);
  camera_pitch = interp(s.prev_target_pitch, s.target_pitch, k);
}

// ---- developer flight

void fly_control(float dt) {
  // The orientation of the last step; its first three rows give the directions of movement.
  Matrix44 m = camera_matrix(0);
  bool active = isAppActive;
  if (active) {
    float s = CAMERA_FLY_SPEED * dt;
    if (button_state(B_turbo)) s *= CAMERA_FLY_TURBO;
    auto held = [](int vk) { return getKeyState(vk) ? 1.0f : 0.0f; };
    float along_right = (button_state(B_right) ? 1.0f : 0.0f) - (button_state(B_left) ? 1.0f : 0.0f);
    float along_up = held('E') + held(VK_PRIOR) - held('C') - held(VK_NEXT);
    float along_forward = (button_state(B_forward) ? 1.0f : 0.0f) - (button_state(B_back) ? 1.0f : 0.0f);
    float along_world_up = held('Q') + held(VK_HOME) - held('Z') - held(VK_END);
    vec4f move = v_mul(m.row(0), v_splat(along_right));
    move = v_add(move, v_mul(m.row(1), v_splat(along_up)));
    move = v_add(move, v_mul(m.row(2), v_splat(along_forward)));
    // The world-up keys move along y whatever the pitch, unlike E and C, which follow the camera's
    // own up.
    move = v_add(move, v_make(0, along_world_up, 0, 0));
    move = v_mul(move, v_splat(s));
    camera_target = v_add(camera_target, v_make(v_x(move), v_y(move), v_z(move), 0));
  }
  // Holding the middle button zooms in up to 8, and letting go eases back to 1, both at 20 per
  // second.
  if (active && getKeyState(VK_MBUTTON))
    camera_zoom = fminf(camera_zoom + CAMERA_ZOOM_RATE * dt, CAMERA_MAX_ZOOM);
  else
    camera_zoom = fmaxf(camera_zoom - CAMERA_ZOOM_RATE * dt, 1.0f);
}

void free_look(float t) {
  if (!(isMouseOver() && isAppActive)) {
    play_control.mouse_captured = false;
    return;
  }
  float cx = (float)(d3d_wd / 2), cy = (float)(d3d_ht / 2);
  // The cursor's offset from the centre is the move since the last recentring; on the first
  // captured frame only the recentring is done, so the cursor's old place does not turn the view.
  if (play_control.mouse_captured) {
    float mx, my;
    getMousePos(&mx, &my);
    turn_camera(mx - cx, my - cy, interp(prev_camera_zoom, camera_zoom, t * 20.0f));
  }
  setMousePos(cx, cy);
  play_control.mouse_captured = true;
  shouldHideMouse = true;
}
