// The step and frame timing shared by the main loop and what it runs.
#include "base/timing.h"
#include "platform/clock.h"

float time_dt = 0.0f;
float time_ik = 1.0f;

int64_t step_ticks = 1;
int max_steps_per_frame = 5;
int fps = 0;
int update_history[100], frame_history[100], gpu_load_history[100];
int update_history_index = 0, frame_history_index = 0;
int frames_presented = 0;
int64_t update_start = 0;

void set_update_rate(int steps_per_second, int max_steps) {
  if (steps_per_second <= 0) steps_per_second = 1;
  step_ticks = time_ticks_per_sec() / steps_per_second;
  if (step_ticks <= 0) step_ticks = 1;
  max_steps_per_frame = max_steps > 0 ? max_steps : 0;
}

void reset_update_time() { update_start = get_ref_time(); }
