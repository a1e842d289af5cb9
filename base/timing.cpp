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

// ---- per-subsystem update timing

DynArray<UpdateStatsTracker*> update_stats_trackers;
UpdateStatsTracker gameobjTiming("game objs");
UpdateStatsTracker worldScriptTiming("world script");

void register_update_stats_tracker(UpdateStatsTracker* tracker) {
  if (!tracker || tracker->index >= 0) return;
  tracker->index = update_stats_trackers.count();
  update_stats_trackers.push_back(tracker);
}

void UpdateStatsTracker::begin() {
  if (index < 0) register_update_stats_tracker(this);
  sectionStart = get_ref_time();
}

void UpdateStatsTracker::end() { accumulated += get_ref_time() - sectionStart; }

void store_update_stats(int slot) {
  if (slot < 0 || slot >= 100) return;
  for (int i = 0; i < update_stats_trackers.count(); i++) {
    UpdateStatsTracker* t = update_stats_trackers[i];
    t->history[slot] = get_time_usec(t->accumulated);
  }
}

void reset_update_stats_trackers() {
  for (int i = 0; i < update_stats_trackers.count(); i++) update_stats_trackers[i]->index = -1;
  update_stats_trackers.clear();
}

void clear_update_stats() {
  for (int i = 0; i < update_stats_trackers.count(); i++) update_stats_trackers[i]->accumulated = 0;
}
