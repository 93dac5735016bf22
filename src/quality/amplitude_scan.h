#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dmc/rate_encoder.h"
#include "quality/delay_sums.h"
#include "quality/quality_measure.h"

// The search for the amplitude that encodes sound at the bit rate best, over the sound a block
// at a time.
namespace morvel {

// Steps of 0.5 are exact in binary, so the scan meets 40 exactly.
constexpr double amplitude_scan_step = 0.5;

struct amplitude_candidate {
  double amplitude = 0;
  rate_encoder encoder;
  delay_sums sums;
  std::uint64_t levels_taken = 0;
};

// Every amplitude from 2 to 40 encoded side by side, each scored by its SNR against the one
// reference that they share.
struct amplitude_scan {
  bool scores = false;
  std::uint64_t samples = 0;
  reference_bank bank;
  std::vector<amplitude_candidate> candidates;
  std::vector<std::uint8_t> stream;
  std::vector<std::uint8_t> preview;
  std::vector<std::int8_t> levels;
};

void start_amplitude_scan(amplitude_scan& scan, double input_rate, double bit_rate, bool search,
                          int start_level);
// Takes count samples at the bit rate, full scale 1.0.
void scan_block(amplitude_scan& scan, const float* at_bit_rate, std::size_t count);
// The amplitude with the best SNR, the smallest of equal ones.
double finish_amplitude_scan(amplitude_scan& scan);

// The counter's level after every bit when sound already at the bit rate (full scale 1.0) is
// encoded at amplitude, greedily or by the search; as many levels as samples.
std::vector<std::int8_t> encode_levels(const std::vector<float>& at_bit_rate, double amplitude,
                                       bool search, int start_level);

// The scan over sound in memory.
double scan_amplitudes(const std::vector<float>& at_bit_rate, double input_rate, double bit_rate,
                       bool search, int start_level);

}  // namespace morvel
