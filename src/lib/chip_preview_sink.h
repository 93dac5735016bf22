#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dmc/chip_render.h"
#include "morvel/morvel.h"
#include "resample/resampler.h"
#include "wave/wave_header.h"

namespace morvel {

// The chip preview of a conversion: the preview's samples rendered as the console plays them,
// resampled from the bit rate to the chip preview's rate and written through the caller's
// callbacks as a 16-bit mono WAV file.
struct chip_preview_sink {
  morvel_chip_preview output{};
  std::string name;
  bool on = false;
  chip_render render;
  bool resamples = false;  // the bit rate is not the file's rate
  resampler rate;
  std::vector<double> rendered;
  std::vector<float> to_resample;  // the resampler takes floats
  std::vector<float> resampled;
  std::vector<std::uint8_t> bytes;
  wave_header_params header_written{};
  std::uint64_t frames = 0;
  int error = 0;  // the errno value of the first failed write
};

// Starts the chip preview of a conversion at bit_rate from start_level, with a header that
// counts the frames of bits_estimate bits. Returns 0, -1 when the two rates are too far apart
// to resample between, or 1 when the header's write failed.
[[nodiscard]] int start_chip_preview(chip_preview_sink& chip, double bit_rate, double file_rate,
                                     int start_level, std::uint64_t bits_estimate);

// Takes count preview samples, one a bit. Returns false when a write failed.
[[nodiscard]] bool take_chip_preview(chip_preview_sink& chip, const std::uint8_t* preview,
                                     std::size_t count);

// After the last bit: the samples that the resampler still holds, and the header's count made
// exact where the output can be written over. Returns false when a write failed.
[[nodiscard]] bool finish_chip_preview(chip_preview_sink& chip);

}  // namespace morvel
