#pragma once

#include <cstddef>
#include <cstdint>

#include "dmc/block_stream.h"
#include "web_result.h"

namespace morvel {

// The exact path's settings, taken as the command line takes them: the upsampling and the
// amplitude are clamped into their ranges here.
struct exact_request {
  int upsample_pct = upsample_pct_default;
  int amplitude = amplitude_default;
  int start_level = 0;
  bool mix = false;
  length_rule pad;
  std::uint64_t max_bytes = 0;
  bool measure = false;  // the quality figures, and the targets and levels for the picture
};

// A WAV file in memory, in two parts read one after the other: for sound that the page decoded,
// a header built for its samples and then the samples, so that they need not be copied.
struct wave_bytes {
  const std::uint8_t* head = nullptr;
  std::size_t head_size = 0;
  const std::uint8_t* rest = nullptr;
  std::size_t rest_size = 0;
};

// Reads the WAV file's samples, mixed to one channel when mix allows, into result.samples, as
// the command line reads them before it resamples. Returns web_ok or web_refused.
int read_wave_samples(web_result& result, const wave_bytes& wave, bool mix);

// Converts the WAV file into result, as the command line converts it. Returns web_ok or
// web_refused.
int convert_exact(web_result& result, const wave_bytes& wave, const exact_request& request);

}  // namespace morvel
