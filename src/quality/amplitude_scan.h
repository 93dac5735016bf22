#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dmc/chip_filters.h"
#include "dmc/rate_encoder.h"
#include "quality/delay_sums.h"
#include "quality/measure_engine.h"
#include "quality/quality_measure.h"

// The search for the gain that encodes sound at the bit rate best while keeping it loud, over
// the sound a block at a time.
namespace morvel {

// The scan's gains lie 0.5 dB apart, from the one that takes a full-scale peak to the lowest
// peak level allowed, up 60 dB, so that quiet sounds are covered.
constexpr double scan_step_db = 0.5;
constexpr int scan_steps = 120;
// A gain whose peak passes this many counter levels only clips: it drops out of the scan.
constexpr double scan_peak_ceiling = 32;
// The lowest peak level that a chosen gain reaches, unless told otherwise.
constexpr int min_peak_default = 16;

// Under the chip aim a gain is scored by what the console plays: the counter through the
// mixer's curve against the sound, both through the console's filters, with the sound's gain
// fitted by least squares.
struct chip_score {
  chip_filters output_filters;
  fit_sums sums;
};

struct amplitude_candidate {
  double scale = 0;  // the factor of a full-scale sample, in counter levels
  rate_encoder encoder;
  delay_sums sums;
  std::uint64_t levels_taken = 0;
  chip_score chip;
};

// The gains encoded side by side, each scored by its SNR against the one reference that they
// share, each dropped once the sound's peak takes it past the ceiling.
struct amplitude_scan {
  bool scores = false;
  int min_peak = min_peak_default;
  double ceiling = scan_peak_ceiling;  // a gain whose peak passes it drops out
  // Under the chip aim: the sound through the console's filters, from chip_sound_first on.
  bool chip = false;
  double level_output[level_max - level_min + 1] = {};
  chip_filters sound_filters;
  std::vector<double> chip_sound;
  std::uint64_t chip_sound_first = 0;
  double peak = 0;  // the largest sample's size so far, full scale 1.0
  std::uint64_t samples = 0;
  bool eighths_kept = false;  // the bank filters only the eighths of the delays fixed
  reference_bank bank;
  shared_energies energies;
  std::vector<amplitude_candidate> candidates;
  std::vector<std::uint8_t> stream;
  std::vector<std::uint8_t> preview;
  std::vector<std::int8_t> levels;
};

void start_amplitude_scan(amplitude_scan& scan, double input_rate, double bit_rate, bool search,
                          int start_level, int min_peak, double ceiling = scan_peak_ceiling,
                          bool aim_chip = false);
// With the sound's peak at the bit rate known before its samples come (full scale 1.0): leaves
// out from the start the gains that it would take past the ceiling or leave below the floor,
// which are never chosen, so that the scan encodes and scores only those that can be. The
// choice is the same. Where no gain lies between the two, all stay.
void expect_peak(amplitude_scan& scan, double peak);
// Takes count samples at the bit rate, full scale 1.0.
void scan_block(amplitude_scan& scan, const float* at_bit_rate, std::size_t count);

struct gain_choice {
  double scale = 0;       // the factor of a full-scale sample, in counter levels
  double peak_level = 0;  // the level that the sound's peak reaches at that scale
};

// The gain with the best SNR (under the chip aim, the best chip SNR) among those whose peak
// reaches min_peak levels, the smallest of equal ones. A sound too quiet for any takes the loudest;
// silence the smallest.
gain_choice finish_amplitude_scan(amplitude_scan& scan);

// The counter's level after every bit when sound already at the bit rate (full scale 1.0) is
// encoded at amplitude, greedily or by the search, ending at end_level when ends_at_level; as
// many levels as samples.
std::vector<std::int8_t> encode_levels(const std::vector<float>& at_bit_rate, double amplitude,
                                       bool search, int start_level, bool ends_at_level = false,
                                       int end_level = 0);

// The largest sample's size, full scale 1.0.
double peak_of(const float* at_bit_rate, std::size_t count);

// The scan over sound in memory, its peak expected.
gain_choice scan_amplitudes(const std::vector<float>& at_bit_rate, double input_rate,
                            double bit_rate, bool search, int start_level, int min_peak,
                            double ceiling = scan_peak_ceiling, bool aim_chip = false);

}  // namespace morvel
