#pragma once

#include <cstddef>
#include <cstdint>

#include "dmc/limits.h"

// What the search weighs under the chip aim: the error as the console plays it, after its
// filters. Each level's survivor carries the filters' state of its own path; the target's
// output passes the same filters once, since they are linear.
namespace morvel {

constexpr std::size_t chip_search_levels = level_max - level_min + 1;
// The filtered targets of the bits not yet decided, by bit number, as the search keeps them.
constexpr std::size_t chip_search_ring = 64;
// The weight of the error before the filters: the high-passes alone would let the counter drift
// wherever a steady level costs nothing, as far as a limit.
constexpr float chip_steady_weight = 1.0f / 4;
// The filtered error is weighed again below this band edge, through a first-order low-pass. The
// high-passes make an error near and below 440 Hz cheap, and where the sound climbs almost as
// fast as the counter can, the search would spend that on leading and overshooting the sound,
// an error that follows the sound and is heard as its harmonics.
constexpr double chip_low_band_hz = 1000;
constexpr float chip_low_band_weight = 8;

// The filters' state of each level's survivor, padded as the search's metrics: index i + 1 is
// level i, and the ends repeat the first and the last level, so level i is reached from index i
// or i + 2.
struct chip_paths {
  float high_1[chip_search_levels + 2] = {};  // the first high-pass's output
  float high_2[chip_search_levels + 2] = {};  // the second's
  float low[chip_search_levels + 2] = {};     // the low-pass's
  float band[chip_search_levels + 2] = {};    // the filtered error below chip_low_band_hz
};

struct chip_costs {
  // Each level's survivor's filters, twice over: a bit reads one set and writes the other.
  chip_paths paths[2];
  unsigned current = 0;                       // the set after the last bit searched
  float output[chip_search_levels + 2] = {};  // each level's mixer output
  // The step of the mixer output into each level from the one below and from the one above.
  float rise[chip_search_levels] = {};
  float fall[chip_search_levels] = {};
  float a1 = 0;
  float a2 = 0;
  float b = 0;
  float band_b = 0;
  // The target's filters, in double: they run once a bit.
  double target_in = 0;
  double target_high_1 = 0;
  double target_high_2 = 0;
  double target_low = 0;
  float filtered[chip_search_ring] = {};
  // The filters' state on the decided path, after its last decided bit.
  float decided_high_1 = 0;
  float decided_high_2 = 0;
  float decided_low = 0;
  float decided_band = 0;
};

// Costs at bit_rate, settled on the counter resting at start_level.
void start_chip_costs(chip_costs& costs, double bit_rate, int start_level);

// The target's output, a mixer output, through the filters.
float filter_target(chip_costs& costs, double target_output);

// Searches one more bit against a target output and its filtered value: each level keeps the
// cheaper of its two ways in, with the filters' state of that way, plus the squared filtered
// error, chip_low_band_weight times its low band's square and chip_steady_weight times the
// squared error before the filters. metrics is padded as the costs; from_above[i] tells the way
// into level i.
void search_chip_bit(chip_costs& costs, float* metrics, std::uint8_t* from_above, float target,
                     float filtered_target);

// Gives every survivor the decided path's state, to search again from the decided counter.
void restart_chip_costs(chip_costs& costs);

// Moves the decided path's state over one decided bit, from level before to level after, against
// the bit's filtered target.
void decide_chip_bit(chip_costs& costs, int before, int after, float filtered_target);

}  // namespace morvel
