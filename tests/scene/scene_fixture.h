// The scene's parts on the test device (160 x 120): shaders from data/, the
// generated foam, lava and noise textures, a plain grey detail texture (so
// that a flat world has one colour) and a sky script that wraps the game's
// own with two test names: "echo" returns the zenith angle it was given in
// row 9, "broken" throws.
#pragma once
#include <gtest/gtest.h>
#include <cstdint>
#include "lib/vecmath.h"

// Makes the scene for gfx quality q (1 high, 0 low), closing what was there.
void scene_init(int q);
int scene_quality();

// The ground colour of the plain test world: r 0.6, g 0.4, b 0.2.
const uint32_t CLAY = 0xFF996633;

// A flat world at height h of one ground colour, no cover, no fluid, no
// marks; the fluid surfaces are refreshed by one step.
void flat_world(float h, uint32_t color);
// The plain test world for gfx quality q: the scene made for it, no
// anti-aliasing, post effects, fog or wireframe, a flat clay world at height 0,
// the normal sky and the sun straight overhead.
void clay_world_scene(int q);
// Steps and frames enough for the fluids' two slots and the filters to settle:
// each a fluid update, a sky step and a whole frame.
void settle_scene(int steps = 2);
// The camera at p looking along yaw 0 with the pitch (radians, negative down).
void place_camera(vec4f p, float pitch);
// One frame through the frame sequence into the back buffer.
void draw_scene_frame(float t);
// A back-buffer pixel after draw_scene_frame, as (r, g, b) 0..255.
struct Rgb {
  int r, g, b;
};
Rgb back_pixel(int x, int y);
// The stencil value at (x, y) of the scene's depth-stencil surface.
int scene_stencil(int x, int y);
