// The application's clockwork as every folder sees it: the time of the step
// or frame being run, and the histories of update and frame durations the
// main loop keeps for the timing overlay.
#pragma once
#include <cstdint>
#include "lib/color.h"
#include "lib/dynArray.h"
#include "lib/strings.h"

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

// ---- per-subsystem update timing (the developer's timing overlay)

// A named timer of one subsystem's share of each update step. Each measured
// subsystem owns one static instance; the first measured section registers
// it, so a subsystem that never runs never shows up.
struct UpdateStatsTracker {
  int index = -1;               // position in the registry; -1 until registered
  int64_t sectionStart = 0;     // start of the section being measured
  int64_t accumulated = 0;      // ticks measured during the current step
  int history[100] = {};        // µs per step, indexed like update_history
  TempString<256> name;         // shown in the legend
  int average = 0, maximum = 0; // µs over the history, computed by the overlay
  D3dColor color = D3dColor(0xFFFFFFFF);  // assigned by the overlay

  explicit UpdateStatsTracker(const char* tracker_name) : name(tracker_name) {}
  // Registers the tracker if needed and notes the section's start.
  void begin();
  // Adds the time since begin to this step's total.
  void end();
};

// Measures one section for as long as it lives.
struct UpdateStatsSection {
  UpdateStatsTracker& tracker;
  explicit UpdateStatsSection(UpdateStatsTracker& t) : tracker(t) { tracker.begin(); }
  ~UpdateStatsSection() { tracker.end(); }
  UpdateStatsSection(const UpdateStatsSection&) = delete;
  UpdateStatsSection& operator=(const UpdateStatsSection&) = delete;
};

// The registry in registration order (the order the trackers first ran).
extern DynArray<UpdateStatsTracker*> update_stats_trackers;
// Null or an already registered tracker: nothing; otherwise it gets the next
// index and is appended.
void register_update_stats_tracker(UpdateStatsTracker* tracker);
// Before a step: every registered tracker stores its accumulated time in µs
// at history index slot (the main loop's update_history_index).
void store_update_stats(int slot);
// After the step's message dispatch: every accumulator starts again at 0.
void clear_update_stats();
// Empties the registry; every tracker in it is unregistered (index -1) and
// joins again at its next measured section.
void reset_update_stats_trackers();

// The host's own trackers that other folders measure with. The module times
// its work with gameobjTiming; the world script's step runs under
// worldScriptTiming.
extern UpdateStatsTracker gameobjTiming;      // "game objs"
extern UpdateStatsTracker worldScriptTiming;  // "world script"
