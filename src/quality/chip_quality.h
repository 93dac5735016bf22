#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dmc/chip_filters.h"
#include "dmc/limits.h"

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

struct chip_meter {
  bool on = false;
  double level_output[level_max - level_min + 1] = {};
  chip_filters output_filters;
  chip_filters sound_filters;
  // Both filtered signals from index first on, until they are compared.
  std::vector<double> output;
  std::vector<double> sound;
  std::uint64_t first = 0;
  std::uint64_t next = 0;  // the next bit of the output to compare
  bool fixed = false;      // the delay and the frames' gain are chosen
  int delay = 0;
  double frame_gain = 0;
  // At the chosen delay: the sums over the bits compared.
  double output_energy = 0;
  double cross = 0;
  double sound_energy = 0;
  // The frame being filled, and the finished ones by their energy, in bins of a tenth of a dB.
  std::size_t frame_bits = 1;
  std::size_t frame_filled = 0;
  double frame_signal = 0;
  double frame_error = 0;
  std::uint64_t frames = 0;
  double frames_energy = 0;
  std::vector<double> bin_snr_sum;
  std::vector<std::uint32_t> bin_frames;
};

// A meter at bit_rate for a counter that starts at start_level.
void start_chip_meter(chip_meter& meter, double bit_rate, int start_level);

// Takes count bits: the sound (in counter levels, any scale) and the counter after each.
void chip_meter_bits(chip_meter& meter, const float* sound, const std::int8_t* levels,
                     std::size_t count);

// The figures over the bits taken; none give 0.
chip_figures finish_chip_meter(chip_meter& meter);

}  // namespace morvel
