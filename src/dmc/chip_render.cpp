#include "dmc/chip_render.h"

#include <algorithm>
#include <cmath>

#include "dmc/chip_mixer.h"
#include "dmc/dmc_encoder.h"
#include "dmc/limits.h"

namespace morvel {

void start_chip_render(chip_render& render, double bit_rate, int start_level) {
  render.filters = make_chip_filters(bit_rate, mix_channel(chip_value(start_level)));
  for (int level = level_min; level <= level_max; ++level) {
    render.level_output[level - level_min] = mix_channel(chip_value(level));
  }
}

namespace {

template <typename value>
void render(chip_render& render, const std::uint8_t* preview, std::size_t count, value* out) {
  for (std::size_t i = 0; i < count; ++i) {
    const int level = level_of_preview_sample(preview[i]);
    out[i] = static_cast<value>(filter(render.filters, render.level_output[level - level_min]));
  }
}

}  // namespace

void render_preview_samples(chip_render& r, const std::uint8_t* preview, std::size_t count,
                            double* out) {
  render(r, preview, count, out);
}

void render_preview_samples(chip_render& r, const std::uint8_t* preview, std::size_t count,
                            float* out) {
  render(r, preview, count, out);
}

// Rounds half away from zero, as std::round does, without its call: the whole part of a value
// this small is exact, and so is the fraction left.
std::int16_t chip_sample(double output) {
  const double scaled = std::clamp(32767 * output, -40000.0, 40000.0);
  int whole = static_cast<int>(scaled);
  const double fraction = scaled - whole;
  whole += static_cast<int>(fraction >= 0.5) - static_cast<int>(fraction <= -0.5);
  return static_cast<std::int16_t>(std::clamp(whole, -32768, 32767));
}

}  // namespace morvel
