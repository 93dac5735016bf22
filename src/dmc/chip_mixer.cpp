/*
 * Evaluates the mixer's curve, its inverse and its slope, the last two being algebraic
 * rearrangements of scale / (sample_weight / d + offset).
 */
#include "dmc/chip_mixer.h"

#include <cmath>

namespace morvel {

namespace {

// The mixer's constants, from the console's resistor network.
constexpr double scale = 159.79;
constexpr double triangle_weight = 8227;
constexpr double noise_weight = 12241;
constexpr double sample_weight = 22638;
constexpr double offset = 100;
constexpr double full_swing = 15;  // the triangle's and the noise's largest value

}  // namespace

double mix_group(double t, double n, double d) {
  const double sum = t / triangle_weight + n / noise_weight + d / sample_weight;
  // Silence is caught first, as 1 / sum would divide by zero.
  return sum <= 0 ? 0 : scale / (1 / sum + offset);
}

double mix_channel(double d) {
  return d <= 0 ? 0 : scale / (sample_weight / d + offset);
}

double unmix_channel(double out) {
  if (out <= 0) {
    return 0;
  }
  const double denominator = scale / out - offset;
  // The curve stays below scale / offset, about 1.6; from there on no d fits.
  return denominator <= 0 ? HUGE_VAL : sample_weight / denominator;
}

double mix_channel_slope(double d) {
  const double denominator = sample_weight + offset * d;
  // This form has no division by d, so the slope at 0 is finite: scale / sample_weight.
  return scale * sample_weight / (denominator * denominator);
}

double swing_loss_db(double d, bool noise) {
  const double t = noise ? 0 : full_swing;
  const double n = noise ? full_swing : 0;
  const double at_d = mix_group(t, n, d) - mix_group(0, 0, d);
  const double alone = mix_group(t, n, 0);
  return 20 * std::log10(alone / at_d);
}

}  // namespace morvel
