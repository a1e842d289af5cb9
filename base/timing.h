// The application's clockwork as every folder sees it: the time of the step
// or frame being run, and the histories of update and frame durations the
// main loop keeps for the timing overlay.
#pragma once
#include <cstdint>

extern float time_dt;  // update: the step length; frame: time since the last step
extern float time_ik;  // update: 1; frame: time_dt as a fraction of a step

extern int64_t step_ticks;        // one simulation step (ticks of platform/clock.h)
extern int max_steps_per_frame;   // steps in a row before a frame is forced
extern int fps;                   // frames presented during the last whole second
// Histories of the last 100 updates and frames: durations in microseconds,
// GPU load in percent or -1 when unavailable.
extern int update_history[100], frame_history[100], gpu_load_history[100];
extern int update_history_index, frame_history_index;
extern int frames_presented;      // since the main loop began

// The instant the running update began; its duration is measured from here.
extern int64_t update_start;
// Sets step_ticks to one second / steps_per_second (at least 1 tick;
// steps_per_second <= 0 counts as 1) and max_steps_per_frame to max(0, max_steps).
void set_update_rate(int steps_per_second, int max_steps);
// Restarts the update-duration measurement: long work inside an update
// (loading or generating a world) calls it so the statistic shows what follows.
void reset_update_time();
