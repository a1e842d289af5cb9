// The sky: the sun's direction and size, the lighting colours the script
// "sky.nut" gives for the sun's height and the world's sky name, and the sky
// quad behind everything. A new sun direction and its colours are reached
// over one simulation step, blended per frame with the step fraction.
//
// The twelve sky constants, uploaded as consecutive registers (pixel 1-12,
// vertex 31-42), are rows 0-9 from the script and two derived rows:
//   0 sun light colour          5 sky colour at the horizon
//   1 sky light from above      6 sun disc colour
//   2 light from the ground     7 (fog density x 1000, haze falloff x 100, glow exponent)
//   3 fog colour                8 glow colour around the sun
//   4 sky colour at the zenith  9 (sun disc brightness, star brightness, -)
//   10 = row0 + row1 * exp(-row2 / 0.2), 11 = row0 + row1 * exp(-row2)
#pragma once
#include "lib/strings.h"
#include "lib/vecmath.h"

struct Texture;

constexpr int SKY_COLOR_ROWS = 10;
constexpr int SKY_CONST_ROWS = 12;

struct SkyState {
  TempString<256> name;          // passed to the script
  vec4f target_sun_dir;          // unit length, where the sun is going
  vec4f prev_sun_dir;            // the target at the last step
  vec4f sun_dir;                 // this frame's, interpolated and normalised
  vec4f light_dir;               // this frame's lighting direction
  float min_light_slope;         // lowest tangent of elevation the light may take
  float target_colors[SKY_COLOR_ROWS][4];
  float prev_colors[SKY_COLOR_ROWS][4];
  float consts[SKY_CONST_ROWS][4];  // this frame's rows, derived rows included
};
extern SkyState sky;
// Cosine of the sun's angular radius; stored with each world.
extern float world_sun_size_cos;
// "noise.dds", shared with the horizon and the shadow passes.
extern Texture* sky_noise_tex;

void init_sky();
void close_sky();
// Target = normalised d; without interpolation the current and previous
// colours and directions jump to it at once.
void set_sun_dir(bool interpolate, vec4f d);
// Stores the name (at most 255 characters) and recomputes the colours at once.
void set_sky_name(const char* name);
// Reloads "sky.nut" when its files changed, then recomputes the colours.
void reload_sky_script();
// At each simulation step: previous colours and direction take the targets.
void step_sky();
// Each frame: direction, light direction and constants at step fraction u.
void update_sky(float u);
// Draws the sky where the stencil lets it (the caller sets the test). The
// part of the screen facing away from the sun takes a cheaper shader with
// the same result there; sky_split_by_sun = false draws the whole quad with
// the full shader instead (the reference the split must equal).
void render_sky();
extern bool sky_split_by_sun;
// Screen pixels the last render_sky gave the shader without the sun.
extern int sky_sunless_pixels;

// A rectangle of screen pixels, rows from the top.
struct SkyRect {
  int x0, y0, x1, y1;
};
// Part of the screen and whether the sky may leave out the sun's glow and
// disc there, because both are exactly zero in all its directions.
struct SkyPiece {
  SkyRect r;
  bool sunless;
};
constexpr int MAX_SKY_PIECES = 25;  // at most 5 bands of 5
// The w x h screen cut into pieces (covering each pixel once) for the
// camera matrix, projection and unit sun direction; jitter is the most the
// projection may move by, in pixels. Returns their count.
int sky_pieces(const Matrix44& view_itm, const Matrix44& proj, vec4f sun_dir, float jitter, int w, int h,
               SkyPiece* out);

// Rows 0-9 for a sun direction, from the script; the default colours (and
// the error on screen) when the script fails.
void calc_sky_colors(vec4f dir, float out[SKY_COLOR_ROWS][4]);
// The light direction for a sun direction: the sun itself unless its disc's
// lower edge lies below the minimum slope, then raised by half the shortfall.
vec4f sky_light_dir(vec4f sun, float sun_size_cos, float min_slope);
// The colours used when the script fails.
extern const float sky_default_colors[SKY_COLOR_ROWS][4];
