// One rendered frame: the frame callback the render device runs between
// begin and end of scene, and the 3-D scene render the game modes use.
#pragma once
#include <cstdint>
#include "lib/vecmath.h"


// One frame: the current mode's scene and 2-D layer, then the text layer
// (on-screen error message, visual log, the read-outs). t is the frame's time_dt.
void draw_frame(float t);
// Draws the 3-D scene at t seconds after the last step into the scene
// image: the deferred path in high quality, the forward path in low.
void render_scene(float t);

// The temporal antialiasing jitter: 64 points of the Halton sequence of
// bases 2 and 3 from index 1, and the frame counter that walks them (it
// advances only on jittered frames).
Point2 halton_point(int index);
extern int taa_frame_counter;

// The render-only random generator: the same kind as the game's, kept apart
// so that drawing frames never moves the world's random sequence.
extern uint64_t render_rnd_seed;
uint32_t render_rnd_step();

// Called, when set, at the end of each stage of render_scene with the
// stage's name (the benchmark's profile waits for the GPU there).
extern void (*frame_stage_hook)(const char* stage);

// Where the frame's passes were pointed, for tests: each pass notes the
// texture it drew into (null for the back buffer).
struct FramePassLog {
  const void* targets[32];
  int count;
};
extern FramePassLog frame_pass_log;
