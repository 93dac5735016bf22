#pragma once

#include <cstddef>

#include "dmc/stream_length.h"
#include "web_result.h"

namespace morvel {

// The rate path's settings, for sound already resampled to the bit rate.
struct rate_request {
  double input_rate = 0;  // the rate the sound had before, for the quality measure
  double bit_rate = 0;
  double amplitude = amplitude_default;
  bool amplitude_auto = false;  // choose the amplitude of the best SNR instead
  bool search = false;
  int start_level = 0;
  length_rule pad;
  bool measure = false;  // the quality figures, and the targets and levels for the picture
};

// Encodes count samples (full scale 1.0), one a bit, into result, with the settings lines that
// the command line prints for the same settings. Returns web_ok.
int convert_at_rate(web_result& result, const float* samples, std::size_t count,
                    const rate_request& request);

}  // namespace morvel
