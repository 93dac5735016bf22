#include "lib/loudness.h"

#include <algorithm>
#include <cmath>

namespace morvel {

double gain_factor(double gain_db) {
  // No gain leaves the power function, and its tables, out of a plain run's memory.
  return gain_db == 0 ? 1 : std::pow(10.0, gain_db / 20);
}

double normalizing_factor(double peak, int level, double amplitude, bool exact_path) {
  if (!(peak > 0)) {
    return 1;
  }
  const double factor = level * 32768.0 / (peak * amplitude);
  // The exact path's samples stop at the 16-bit range: a larger gain would only clip them.
  return exact_path ? std::min(factor, 32767 / peak) : factor;
}

void scale_samples(const std::int16_t* samples, std::size_t count, double gain,
                   std::int16_t* scaled, clipping& clips) {
  for (std::size_t i = 0; i < count; ++i) {
    const double value = samples[i] * gain;
    // Within the 16-bit range first, so that the rounding, halves away from zero, stays within
    // a long.
    const double held = std::clamp(value, -32768.0, 32767.0);
    scaled[i] = static_cast<std::int16_t>(std::lround(held));
    // Clipped where the rounding would have left the range.
    clips.clipped += value >= 32767.5 || value <= -32768.5 ? 1 : 0;
    clips.peak = std::max(clips.peak, std::fabs(value));
  }
  clips.samples += count;
}

double peak_level(const morvel_converter& c) {
  // The exact path's scaled samples stop at the 16-bit range.
  const double scaled = c.peak * c.gain;
  const double held = c.plan.rate_path ? scaled : std::min(scaled, 32768.0);
  return held * c.amplitude / 32768;
}

double reached_peak_level(const morvel_converter& c) {
  if (c.plan.rate_path) {
    return c.sound_peak * c.amplitude * c.gain;
  }
  return c.settings.normalize_level != 0 || c.pushed ? peak_level(c) : -1;
}

}  // namespace morvel
