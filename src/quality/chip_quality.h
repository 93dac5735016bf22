#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dmc/chip_filters.h"
#include "dmc/limits.h"
#include "quality/measure_engine.h"

// How closely the console's output follows the sound: the counter through the mixer's curve,
// and the sound, both through the console's filters, with the gain and the delay of the sound
// aligned by least squares. The delay, and the gain of the frames, are chosen over the first
// bits; the figure over the whole sound takes the gain of all of it. Memory does not grow with
// the sound.
namespace morvel {

struct chip_figures {
  double snr_db = 0;
  double segmental_snr_db = 0;  // the mean over 20 ms frames, each clamped to -10..35 dB
};

// The sound is delayed by -chip_delay_max..chip_delay_max bits.
constexpr int chip_delay_max = 6;
// The delay and the frames' gain are chosen over the first blocks that reach this many bits.
constexpr std::size_t chip_window_bits = std::size_t{1} << 19;

// The sums of the window at every delay, 0..chip_delay_max in lanes, and the last bits
// filtered, newest first from newest on.
constexpr std::size_t window_lanes = 8;
static_assert(window_lanes > chip_delay_max, "a lane for every delay");
struct window_sums {
  double output = 0;  // the output's energy
  std::array<double, window_lanes> later_cross{};
  std::array<double, window_lanes> later_sound{};
  std::array<double, window_lanes> earlier_cross{};
  std::array<double, window_lanes> earlier_sound{};
  std::array<double, 2 * window_lanes> sound_history{};
  std::array<double, 2 * window_lanes> output_history{};
  std::size_t newest = 0;
};

struct chip_meter {
  bool on = false;
  double level_output[level_max - level_min + 1] = {};
  chip_filters output_filters;
  chip_filters sound_filters;
  // Until the delay is chosen: the window's bits as they came, to be filtered again at the delay
  // chosen from the filters' first state, and its sums.
  chip_filters output_start;
  chip_filters sound_start;
  std::vector<std::int8_t> window_levels;
  std::vector<float> window_sound;
  window_sums window;
  // Once it is chosen: both filtered signals from index first on, until they are compared.
  std::vector<double> output;
  std::vector<double> sound;
  std::uint64_t first = 0;
  std::uint64_t next = 0;  // the next bit of the output to compare
  bool fixed = false;      // the delay and the frames' gain are chosen
  int delay = 0;
  double frame_gain = 0;
  fit_sums whole;  // at the chosen delay, over the bits compared
  frame_tally frames;
};

// A meter at bit_rate for a counter that starts at start_level.
void start_chip_meter(chip_meter& meter, double bit_rate, int start_level);

// Takes count bits: the sound (in counter levels, any scale) and the counter after each.
void chip_meter_bits(chip_meter& meter, const float* sound, const std::int8_t* levels,
                     std::size_t count);

// The figures over the bits taken; none give 0.
chip_figures finish_chip_meter(chip_meter& meter);

}  // namespace morvel
