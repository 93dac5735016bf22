#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dmc/block_stream.h"
#include "quality/quality_measure.h"

namespace morvel {

// Everything one call of the web API makes, held until the page has copied it out.
struct web_result {
  memory_sink stream;
  memory_sink preview;   // the whole WAV file, header included
  std::string settings;  // what the command line prints on the standard output
  std::string message;   // what it prints on the standard error stream
  // The input's samples, one channel, and their rate, when only they were asked for.
  std::vector<std::int16_t> samples;
  std::uint32_t sample_rate = 0;
  bool measured = false;
  quality_figures figures;
  // For the picture, one of each a bit: the target in counter levels, and the level after it.
  std::vector<float> targets;
  std::vector<std::int8_t> levels;
};

// Result codes of the web API.
constexpr int web_ok = 0;
constexpr int web_refused = 1;  // the input was refused; message says why

// Appends a header of one 8-bit channel to the preview.
void put_preview_header(web_result& result, const wave_header_params& params);

// Measures the first bits of the preview against reference (one value a bit, in counter
// levels), and keeps both for the picture.
void measure_result(web_result& result, std::vector<float> reference, double input_rate,
                    double bit_rate);

}  // namespace morvel
