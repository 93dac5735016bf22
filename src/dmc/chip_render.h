#pragma once

#include <cstddef>
#include <cstdint>

#include "dmc/chip_filters.h"
#include "dmc/limits.h"

// What the console plays of a stream: each counter level through the mixer's curve, the sample
// channel alone, then through the console's filters, one value a bit.
namespace morvel {

struct chip_render {
  chip_filters filters;
  double level_output[level_max - level_min + 1] = {};  // the mixer's output at each level
};

// Starts at the bit rate, settled on the counter resting at start_level.
void start_chip_render(chip_render& render, double bit_rate, int start_level);

// The filtered output after each of count preview samples (4 * level + 128), full scale 1.0.
void render_preview_samples(chip_render& render, const std::uint8_t* preview, std::size_t count,
                            double* out);
// The same as floats, for the resampler.
void render_preview_samples(chip_render& render, const std::uint8_t* preview, std::size_t count,
                            float* out);

// A chip preview's 16-bit sample of a filtered output: 32767 times it, rounded to the nearest,
// halves away from zero, within the 16-bit range.
std::int16_t chip_sample(double output);

}  // namespace morvel
