#pragma once

#include <cmath>
#include <cstdint>

// Silence at a sound's ends, which --trim and the planner leave out: samples below -60 dBFS.
namespace morvel {

constexpr double silence_below = 0.001;

inline bool is_loud(float sample) {
  return std::fabs(sample) >= silence_below;
}

inline bool is_loud(std::int16_t sample) {
  return std::fabs(static_cast<double>(sample)) >= silence_below * 32768;
}

}  // namespace morvel
