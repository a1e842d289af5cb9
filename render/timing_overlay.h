// The developer's timing overlay: frame rate, frame and update times over the
// last 100 frames and steps, free texture memory, the GPU load when known, a
// bar graph of frame times and a graph of update time stacked by subsystem
// (the UpdateStatsTracker registry of base/timing.h).
#pragma once
#include "lib/color.h"
#include "lib/dynArray.h"
#include "lib/strings.h"

class RenderBatch;

// One legend row of the update graph: a tracker, then "other" (the step's
// time no tracker measured), then "total".
struct UpdateLegendRow {
  TempString<256> name;
  int maximum = 0, average = 0;  // µs over the 100-entry history
  D3dColor color;
};

// The brightness of history entry i when the next write goes to
// write_index: ((i - write_index) mod 100) / 100, so the newest entry is the
// brightest and the one about to be overwritten black.
float timing_age_factor(int entry, int write_index);
// A fully saturated, full-value colour of hue h (0..1, wrapped), alpha 255.
D3dColor hue_color(float h);
// The step time of history slot i no registered tracker measured (>= 0).
int other_update_time(int slot);
// Gives every registered tracker its colour, maximum and average and lists
// the legend: the trackers in registration order, "other", "total" (white).
void build_update_legend(DynArray<UpdateLegendRow>& rows);

// Adds the whole overlay for the current back-buffer size to batch (which
// is not cleared or rendered here).
void batch_timing_overlay(RenderBatch& batch);
// Draws the overlay over the frame (its own batch, rendered at once).
void draw_timing_overlay();
