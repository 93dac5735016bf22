#pragma once

#include <cstddef>
#include <vector>

#include "quality/quality_measure.h"

namespace morvel {

// The counter's level after every bit when sound already at the bit rate (full scale 1.0) is
// encoded at amplitude, greedily or by the search; as many levels as samples.
std::vector<std::int8_t> encode_levels(const std::vector<float>& at_bit_rate, double amplitude,
                                       bool search, int start_level);

// The reference of the quality measure: the sound at the bit rate times the amplitude.
std::vector<float> scaled_reference(const std::vector<float>& at_bit_rate, double amplitude);

struct amplitude_choice {
  double amplitude = 0;
  quality_figures figures;
};

// Steps of 0.5 are exact in binary, so the scan meets 40 exactly.
constexpr double amplitude_scan_step = 0.5;

// Scans the amplitude from 2 to 40 for the best SNR, the smallest of equal ones.
amplitude_choice choose_amplitude(const std::vector<float>& at_bit_rate, double input_rate,
                                  double bit_rate, bool search, int start_level);

}  // namespace morvel
