#pragma once

#include <cstddef>
#include <cstdint>

namespace morvel {

// Counter units: the level plus 32, so that the counter runs 0..63 and a target, limited to the
// level range and one below it, runs -1..63. A target at or above the counter steps it up.
constexpr int counter_max = 63;

// The most targets that run_counter takes at once, and the room its buffers need.
constexpr std::size_t lane_count = 16;
constexpr std::size_t lane_steps_max = 1024;
constexpr std::size_t lane_targets_max = lane_count * lane_steps_max;

// Steps the counter once per target, starting from counter, writes the preview sample after
// each step to preview and the bits to bits, the first in bit 0, and returns the last counter.
// Away from the limits (no target is -1 or 63) clamped may be false. targets and preview hold
// lane_targets_max bytes and bits an eighth of that; run_counter pads targets past count and
// writes past count in the others.
int run_counter(int counter, std::int8_t* targets, std::size_t count, bool clamped,
                std::uint8_t* preview, std::uint8_t* bits);

}  // namespace morvel
