// The sky: sun state, the sky script and the sky quad.
#include "scene/sky.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include "base/log.h"
#include "lib/check.h"
#include "render/d3d_render.h"
#include "render/d3d_shaders.h"
#include "render/textures.h"
#include "render/view.h"
#include "scene/postfx.h"
#include "script/sqVMReload.h"
#include "script/sqbind.h"

SkyState sky;
float world_sun_size_cos = cosf(0.3490658f);
Texture* sky_noise_tex = nullptr;

const float sky_default_colors[SKY_COLOR_ROWS][4] = {
    {1, 1, 1, 0}, {0, 0, 0, 0}, {0.45f, 0.15f, 0.06f, 0}, {0, 0, 0, 0}, {1, 0, 0, 0},
    {0.346021f, 0, 0, 0}, {1, 0, 0, 0}, {3, 6, 15, 0}, {2, 0, 0, 0}, {2, 0, 0, 0}};

static SqReloadableVM sky_vm;
static sqbind::SqObject sky_func;  // get_sky_colors, null when the script has none
// The sky's shader: [stars][without the sun's terms]. The starry variants
// are used while the script asks for stars (row 9's y above 0).
static Shader* sky_shaders[2][2] = {};
bool sky_split_by_sun = true;
int sky_sunless_pixels = 0;
static VertexBuffer* sky_vb = nullptr;
static IndexBuffer* sky_ib = nullptr;
static VertexDecl* sky_decl = nullptr;

// Colour errors go to the on-screen message (they may repeat every step);
// a failed reload also raises the error box.
static void show_sky_error(const char* text, bool box = false) {
  TempString<4096> msg;
  msg.printf("Error in sky script:\n%s", text);
  if (box)
    error_message(msg);
  else
    set_error_message(msg);
}

static void bind_sky_func() {
  sky_func.release();
  if (!sky_vm.vm) return;
  HSQUIRRELVM v = sky_vm.vm;
  SQInteger top = sq_gettop(v);
  sq_pushroottable(v);
  sq_pushstring(v, "get_sky_colors", -1);
  if (SQ_SUCCEEDED(sq_get(v, -2))) sky_func = sqbind::SqObject::fromStack(v, -1);
  sq_settop(v, top);
}

// Reads element i of the array at idx as a number; false when it is none.
static bool array_number(HSQUIRRELVM v, SQInteger idx, int i, float& out) {
  sq_pushinteger(v, i);
  if (SQ_FAILED(sq_get(v, idx < 0 ? idx - 1 : idx))) return false;
  SQObjectType t = sq_gettype(v, -1);
  bool ok = t == OT_FLOAT || t == OT_INTEGER;
  if (ok) sq_getfloat(v, -1, &out);
  sq_poptop(v);
  return ok;
}

// One script call; throws SquirrelError with the reason on any failure.
static void script_colors(float zenith_deg, float out[SKY_COLOR_ROWS][4]) {
  HSQUIRRELVM v = sky_vm.vm;
  if (!v || sky_func.isNull()) throw sqbind::SquirrelError("no function 'get_sky_colors' in sky script");
  SQInteger top = sq_gettop(v);
  struct Restore {
    HSQUIRRELVM v;
    SQInteger t;
    ~Restore() { sq_settop(v, t); }
  } restore{v, top};
  sky_func.push(v);
  sq_pushroottable(v);
  sq_pushfloat(v, zenith_deg);
  sq_pushstring(v, sky.name.c_str(), -1);
  if (SQ_FAILED(sq_call(v, 3, SQTrue, SQTrue))) throw sqbind::SquirrelError(v);
  if (sq_gettype(v, -1) != OT_ARRAY || sq_getsize(v, -1) < SKY_COLOR_ROWS)
    throw sqbind::SquirrelError("get_sky_colors must return an array of at least 10 colours");
  float rows[SKY_COLOR_ROWS][4] = {};
  for (int i = 0; i < SKY_COLOR_ROWS; i++) {
    sq_pushinteger(v, i);
    sq_get(v, -2);
    bool ok = sq_gettype(v, -1) == OT_ARRAY && sq_getsize(v, -1) >= 3;
    for (int c = 0; ok && c < 3; c++) ok = array_number(v, -1, c, rows[i][c]);
    sq_poptop(v);
    if (!ok) {
      TempString<128> msg;
      msg.printf("get_sky_colors: element %d is not an array of three numbers", i);
      throw sqbind::SquirrelError(msg.c_str());
    }
  }
  memcpy(out, rows, sizeof(rows));
}

void calc_sky_colors(vec4f dir, float out[SKY_COLOR_ROWS][4]) {
  if (!sky_vm.vm) {
    // Before init_sky (tools and tests without a sky): the defaults, quietly.
    memcpy(out, sky_default_colors, sizeof(sky_default_colors));
    return;
  }
  float y = fmaxf(-1.0f, fminf(1.0f, v_y(dir)));
  float zenith = (float)(acos((double)y) * 57.29577951308232);
  try {
    script_colors(zenith, out);
  } catch (const sqbind::SquirrelError& e) {
    show_sky_error(sqbind::script_error_text(e, sky_vm.vm).c_str());
    memcpy(out, sky_default_colors, sizeof(sky_default_colors));
  }
}

vec4f sky_light_dir(vec4f s, float c, float m) {
  float sy = fmaxf(-1.0f, fminf(1.0f, v_y(s)));
  float horiz = sqrtf(fmaxf(0.0f, 1.0f - sy * sy));
  if (horiz <= 0) return s;
  float h = sy / horiz;
  float t = sqrtf(fmaxf(0.0f, 1.0f - c * c)) / c;
  float lower = (h - t) / (1 + h * t);
  if (!(m > lower)) return s;
  float d = (m - lower) / (1 + m * lower);
  float k = d / (sqrtf(d * d + 1) + 1);
  float y = (k + h) / (1 - k * h);
  float hx = v_x(s), hz = v_z(s);
  float hl = sqrtf(hx * hx + hz * hz);
  return v_norm3(v_make(hx / hl, y, hz / hl, 0));
}

static void copy_target_to_current() {
  memcpy(sky.prev_colors, sky.target_colors, sizeof(sky.prev_colors));
  sky.prev_sun_dir = sky.target_sun_dir;
  update_sky(1.0f);
}

void init_sky() {
  sky.name.set("normal");
  sky.target_sun_dir = v_make(0, 0.31622776f, 0.9486833f, 0);
  sky.prev_sun_dir = sky.sun_dir = sky.light_dir = sky.target_sun_dir;
  world_sun_size_cos = cosf(0.3490658f);
  sky.min_light_slope = -0.1413925f;
  sky_shaders[0][0] = create_shader("shaders/sky.sh");
  sky_shaders[0][1] = create_shader("shaders/sky.sh", "NO_SUN\0 1\0");
  sky_shaders[1][0] = create_shader("shaders/sky.sh", "STARS\0 1\0");
  sky_shaders[1][1] = create_shader("shaders/sky.sh", "STARS\0 1\0NO_SUN\0 1\0");
  sky_noise_tex = get_texture("noise.dds", true);
  static const vsd decl[] = {VSD_ELEM(0, 0, VSDT_FLOAT3, VSDU_POSITION, 0), VSD_END};
  sky_decl = get_vdecl(decl);
  sky_vb = create_vb(4 * 12, 0);
  sky_ib = create_ib(6, VBF_STATIC);
  uint16_t* ip = (uint16_t*)lock_ib(sky_ib, 0, 12);
  ASSERT(ip);
  const uint16_t idx[6] = {0, 2, 1, 1, 2, 3};
  memcpy(ip, idx, sizeof(idx));
  unlock_ib(sky_ib);
  if (!sky_vm.init(1024)) fatal("error creating sky script VM");
  if (!sky_vm.include("sky.nut")) {
    show_sky_error(sqbind::SquirrelError(sky_vm.vm).what());
    fatal("error in sky script");
  }
  bind_sky_func();
  calc_sky_colors(sky.target_sun_dir, sky.target_colors);
  copy_target_to_current();
}

void close_sky() {
  sky_func.release();
  sky_vm.close();
  for (auto& pair : sky_shaders)
    for (Shader*& sh : pair) {
      if (sh) destroy_shader(sh);
      sh = nullptr;
    }
  if (sky_noise_tex) free_texture(sky_noise_tex);
  sky_noise_tex = nullptr;
  if (sky_vb) free_vb(sky_vb);
  if (sky_ib) free_ib(sky_ib);
  sky_vb = nullptr;
  sky_ib = nullptr;
}

void set_sun_dir(bool interpolate, vec4f d) {
  d = v_make(v_x(d), v_y(d), v_z(d), 0);
  sky.target_sun_dir = v_norm3(d);
  calc_sky_colors(sky.target_sun_dir, sky.target_colors);
  if (!interpolate) copy_target_to_current();
}

void set_sky_name(const char* name) {
  sky.name.set(name, (int)strnlen(name, 255));
  calc_sky_colors(sky.target_sun_dir, sky.target_colors);
  copy_target_to_current();
}

void reload_sky_script() {
  if (!sky_vm.vm || !sky_vm.needsReload()) return;
  if (!sky_vm.reload(false)) show_sky_error(sqbind::SquirrelError(sky_vm.vm).what(), true);
  bind_sky_func();
  calc_sky_colors(sky.target_sun_dir, sky.target_colors);
  copy_target_to_current();
}

void step_sky() {
  memcpy(sky.prev_colors, sky.target_colors, sizeof(sky.prev_colors));
  sky.prev_sun_dir = sky.target_sun_dir;
}

void update_sky(float u) {
  vec4f d = v_add(sky.prev_sun_dir, v_mul(v_sub(sky.target_sun_dir, sky.prev_sun_dir), v_splat(u)));
  sky.sun_dir = v_norm3(d);
  sky.light_dir = sky_light_dir(sky.sun_dir, world_sun_size_cos, sky.min_light_slope);
  for (int i = 0; i < SKY_COLOR_ROWS; i++)
    for (int c = 0; c < 4; c++) {
      float p = sky.prev_colors[i][c];
      sky.consts[i][c] = p + (sky.target_colors[i][c] - p) * u;
    }
  for (int c = 0; c < 4; c++) {
    sky.consts[10][c] = sky.consts[0][c] + sky.consts[1][c] * expf(-sky.consts[2][c] / 0.2f);
    sky.consts[11][c] = sky.consts[0][c] + sky.consts[1][c] * expf(-sky.consts[2][c]);
  }
}

static bool rect_empty(const SkyRect& r) { return r.x0 >= r.x1 || r.y0 >= r.y1; }

// The bounding rectangle, widened by `margin` pixels, of the part of a
// w x h screen where a + b x + c y > 0, with x and y its normalised device
// coordinates (y up): the screen's square cut by that half-plane.
static SkyRect half_plane_rect(double a, double b, double c, int w, int h, int margin) {
  const double cx[4] = {-1, 1, 1, -1}, cy[4] = {-1, -1, 1, 1};
  double lo_x = 2, hi_x = -2, lo_y = 2, hi_y = -2;
  auto take = [&](double x, double y) {
    lo_x = fmin(lo_x, x), hi_x = fmax(hi_x, x);
    lo_y = fmin(lo_y, y), hi_y = fmax(hi_y, y);
  };
  for (int i = 0; i < 4; i++) {
    int j = (i + 1) & 3;
    double fi = a + b * cx[i] + c * cy[i], fj = a + b * cx[j] + c * cy[j];
    if (fi >= 0) take(cx[i], cy[i]);
    if ((fi >= 0) != (fj >= 0)) {
      double k = fi / (fi - fj);
      take(cx[i] + k * (cx[j] - cx[i]), cy[i] + k * (cy[j] - cy[i]));
    }
  }
  if (lo_x > hi_x) return {0, 0, 0, 0};
  SkyRect r = {(int)floor((lo_x + 1) * 0.5 * w) - margin, (int)floor((1 - hi_y) * 0.5 * h) - margin,
               (int)ceil((hi_x + 1) * 0.5 * w) + margin, (int)ceil((1 - lo_y) * 0.5 * h) + margin};
  r.x0 = r.x0 < 0 ? 0 : r.x0, r.y0 = r.y0 < 0 ? 0 : r.y0;
  r.x1 = r.x1 > w ? w : r.x1, r.y1 = r.y1 > h ? h : r.y1;
  return r;
}

// Where the sky needs its sun. The glow is a power of the cosine to the
// sun clamped at zero and the disc lies in a small cone around the sun, so
// both are exactly zero in every direction at right angles to the sun or
// farther from it; those directions fill one side of a line across the
// screen (the plane through the eye at right angles to the sun). Below
// 0.05 down the glow is that of a raised direction, which may face the
// sun while the sun is up: that part keeps the sun too. Returns up to two
// rectangles.
static int sun_rects(const Matrix44& view_itm, const Matrix44& p, vec4f s, float jitter, int w, int h,
                     SkyRect out[2]) {
  double xs = p.m[0][0], ys = p.m[1][1];
  vec4f right = view_itm.row(0), up = view_itm.row(1), fwd = view_itm.row(2);
  // A pixel at (x, y) looks along fwd + right (x - p20) / xs + up (y - p21) / ys;
  // the half-planes below are linear in x and y along that direction.
  auto along = [&](vec4f d, double& a, double& b, double& c) {
    b = v_dot3(right, d) / xs, c = v_dot3(up, d) / ys;
    a = v_dot3(fwd, d) - b * p.m[2][0] - c * p.m[2][1];
  };
  // Margins for the shader's rounding (in the cosine, over the longest
  // direction on screen) and, in pixels, for the anti-aliasing jitter.
  double ex = (1 + fabs(p.m[2][0])) / xs, ey = (1 + fabs(p.m[2][1])) / ys;
  double longest = sqrt(1 + ex * ex + ey * ey);
  const double eps = 1e-4;
  int margin = 2 + (int)ceilf(jitter);
  double a, b, c;
  along(s, a, b, c);
  int n = 0;
  out[n] = half_plane_rect(a + eps * longest, b, c, w, h, margin);
  if (!rect_empty(out[n])) n++;
  if (v_y(s) > 0) {
    // Directions lower than 0.05 down (unit length) have y below -0.05
    // however long: y < -0.05 bounds them.
    along(v_make(0, 1, 0, 0), a, b, c);
    out[n] = half_plane_rect(-a - 0.05 + eps, -b, -c, w, h, margin);
    if (!rect_empty(out[n])) n++;
  }
  return n;
}

int sky_pieces(const Matrix44& view_itm, const Matrix44& proj, vec4f sun_dir, float jitter, int w, int h,
               SkyPiece* out) {
  SkyRect sun[2];
  int n = sun_rects(view_itm, proj, sun_dir, jitter, w, h, sun);
  // Bands between the rows where the sun's rectangles begin and end, each
  // cut where they begin and end across it.
  int rows[6] = {0, h}, nr = 2;
  for (int i = 0; i < n; i++) rows[nr++] = sun[i].y0, rows[nr++] = sun[i].y1;
  for (int i = 1; i < nr; i++)
    for (int j = i; j > 0 && rows[j - 1] > rows[j]; j--) std::swap(rows[j - 1], rows[j]);
  int count = 0;
  auto add = [&](int x0, int y0, int x1, int y1, bool sunless) {
    if (x0 >= x1) return;
    // A rectangle continues the one above it where it can.
    for (int i = 0; i < count; i++)
      if (out[i].sunless == sunless && out[i].r.x0 == x0 && out[i].r.x1 == x1 && out[i].r.y1 == y0) {
        out[i].r.y1 = y1;
        return;
      }
    out[count++] = {{x0, y0, x1, y1}, sunless};
  };
  for (int k = 0; k + 1 < nr; k++) {
    int y0 = rows[k], y1 = rows[k + 1];
    if (y0 >= y1) continue;
    // The spans of the sun's rectangles across this band, joined, left to right.
    int span[2][2], ns = 0;
    for (int i = 0; i < n; i++)
      if (sun[i].y0 <= y0 && sun[i].y1 >= y1) span[ns][0] = sun[i].x0, span[ns][1] = sun[i].x1, ns++;
    if (ns == 2) {
      if (span[1][0] < span[0][0]) std::swap(span[0], span[1]);
      if (span[1][0] <= span[0][1]) span[0][1] = std::max(span[0][1], span[1][1]), ns = 1;
    }
    int x = 0;
    for (int i = 0; i < ns; i++) {
      add(x, y0, span[i][0], y1, true);
      add(span[i][0], y0, span[i][1], y1, false);
      x = span[i][1];
    }
    add(x, y0, w, y1, true);
  }
  return count;
}

void render_sky() {
  if (!sky_vb) return;
  vec4f right = cur_view_itm.row(0), up = cur_view_itm.row(1), fwd = cur_view_itm.row(2),
        pos = cur_view_itm.row(3);
  float ax = 10.0f * (float)d3d_wd / (float)(d3d_ht > 0 ? d3d_ht : 1);
  float* vp = (float*)lock_vb(sky_vb, 0, 48);
  ASSERT(vp);
  for (int i = 0; i < 4; i++) {
    float x = (i & 1) ? ax : -ax, y = (i & 2) ? 10.0f : -10.0f;
    vec4f p = v_add(v_add(pos, v_mul(fwd, v_splat(10.0f))), v_add(v_mul(right, v_splat(x)), v_mul(up, v_splat(y))));
    vp[i * 3 + 0] = v_x(p), vp[i * 3 + 1] = v_y(p), vp[i * 3 + 2] = v_z(p);
  }
  unlock_vb(sky_vb);
  set_vdecl(sky_decl);
  set_ib(sky_ib);
  set_vb(0, sky_vb, 0, 12);
  set_texture(0, sky_noise_tex);
  set_texture_filter(0, false);
  float c0[4] = {v_x(sky.sun_dir), v_y(sky.sun_dir), v_z(sky.sun_dir), world_sun_size_cos};
  set_ps_consts(0, c0, 1);
  set_ps_consts(1, &sky.consts[0][0], SKY_CONST_ROWS);
  Shader* const* shaders = sky_shaders[sky.consts[9][1] > 0.0f ? 1 : 0];
  SkyPiece pieces[MAX_SKY_PIECES];
  int n = sky_split_by_sun ? sky_pieces(cur_view_itm, cur_proj_tm, sky.sun_dir, taa_radius, d3d_wd, d3d_ht, pieces)
                           : 0;
  sky_sunless_pixels = 0;
  for (int i = 0; i < n; i++)
    if (pieces[i].sunless) sky_sunless_pixels += (pieces[i].r.x1 - pieces[i].r.x0) * (pieces[i].r.y1 - pieces[i].r.y0);
  if (n <= 1) {
    // One shader over the whole screen: no rectangles needed.
    set_shader(shaders[n == 1 && pieces[0].sunless ? 1 : 0]);
    draw_indexed(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2);
  } else {
    for (int sunless = 0; sunless < 2; sunless++) {
      set_shader(shaders[sunless]);
      for (int i = 0; i < n; i++)
        if (pieces[i].sunless == (sunless == 1)) {
          const SkyRect& r = pieces[i].r;
          set_scissor(r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
          draw_indexed(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2);
        }
    }
    clear_scissor();
  }
  set_texture_filter(0, true);
}
