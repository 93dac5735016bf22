#pragma once

#include <cstddef>
#include <cstdint>

#include "dmc/counter_targets.h"

namespace morvel {

// The most targets that run_counter takes at once, and the room its buffers need.
constexpr std::size_t lane_count = 16;
constexpr std::size_t lane_steps_max = 1024;
constexpr std::size_t lane_targets_max = lane_count * lane_steps_max;
static_assert(lane_steps_max <= 65536, "held_lanes numbers a lane's samples in 16 bits");
static_assert(lane_targets_max > 4 * max_hold, "a run holds several samples at any upsampling");

// Room for the targets in the lane layout and for the counters after each of their steps.
struct lane_scratch {
  std::int8_t lane_targets[lane_targets_max];
  std::int8_t lane_samples[lane_targets_max];
  std::int8_t after[lane_targets_max];
  std::int8_t odd_after[lane_targets_max];
  std::uint8_t preview_tail[lane_targets_max];
};

// Steps the counter once for each of count (1 to lane_targets_max) targets, starting from
// counter, writes the count preview samples after each step to preview and the bits to bits,
// the first in bit 0, and returns the last counter. Away from the limits (no target is -1 or
// 63) clamped may be false. targets holds lane_targets_max bytes and is padded past count; bits
// holds an eighth of that, and what lies past the count bits is left undefined.
int run_counter(int counter, std::int8_t* targets, std::size_t count, bool clamped,
                lane_scratch& scratch, std::uint8_t* preview, std::uint8_t* bits);

// Lanes that each cover the same whole number of cycles of held samples, so that every lane
// starts at the same point of the cycle and one map from bits to samples serves them all.
struct held_lanes {
  std::size_t samples_per_lane = 0;
  std::size_t steps = 0;  // bits per lane
  std::uint16_t sample_of_step[lane_steps_max];
};

// Fits lanes to a cycle of holds (the bits that each sample drives, in turn) for up to samples
// samples. Returns false when the cycle is too long for a lane.
bool make_held_lanes(const std::uint8_t* cycle, std::size_t cycle_length, std::size_t samples,
                     held_lanes& lanes);

// run_counter for one target per sample, held for the bits that the cycle gives it, starting
// at the beginning of the cycle: count bits from up to lane_count * lanes.samples_per_lane
// samples. targets holds lane_targets_max bytes.
int run_counter_held(int counter, std::int8_t* targets, std::size_t samples, std::size_t count,
                     const held_lanes& lanes, bool clamped, lane_scratch& scratch,
                     std::uint8_t* preview, std::uint8_t* bits);

}  // namespace morvel
