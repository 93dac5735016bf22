#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "dmc/dmc_encoder.h"

namespace morvel {

// Counter units: the level minus level_min, so that the counter runs 0..63 and a target,
// limited to the level range and one below it, runs -1..63. A target at or above the counter
// steps it up.
constexpr int counter_max = level_max - level_min;

// A sample scaled and limited to one below the counter's range and its top, in counter units:
// a target beyond those compares with every level as they do.
constexpr std::int8_t counter_target(int sample, int amplitude) {
  return static_cast<std::int8_t>(
      std::clamp(scale_sample(sample, amplitude), level_min - 1, level_max) - level_min);
}

// counter_target of count samples, sixteen at a time.
void scale_to_counter_targets(const std::int16_t* samples, std::size_t count, int amplitude,
                              std::int8_t* targets);

}  // namespace morvel
