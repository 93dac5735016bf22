// The search under the chip aim: against a brute force over every bit sequence of short sounds,
// and on a tone that climbs almost as fast as the counter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "dmc/rate_encoder.h"

namespace morvel {
namespace {

constexpr double pi = 3.14159265358979323846;

double curve(double d) {
  return d <= 0 ? 0 : 159.79 / (22638 / d + 100);
}

// The console's filters over mixer outputs, settled on rest, in double.
struct filters {
  double a1, a2, b;
  double in, h1 = 0, h2 = 0, low = 0;
  filters(double rate, double rest) : in(rest) {
    const auto factor = [rate](double f) {
      const double rc = 1 / (2 * pi * f);
      return rc / (rc + 1 / rate);
    };
    a1 = factor(90);
    a2 = factor(440);
    b = 1 - 1 / (1 + 2 * pi * 14000 / rate);
  }
  double operator()(double x) {
    const double y1 = a1 * (h1 + x - in);
    h2 = a2 * (h2 + y1 - h1);
    h1 = y1;
    in = x;
    low += b * (h2 - low);
    return low;
  }
};

// The mixer outputs that the chip aim aims at, from the formulas: the sound's level less half a
// level, through the tangent at the start, held within the counter's reach.
std::vector<double> aimed_outputs(const std::vector<float>& sound, double amplitude, int start) {
  const double d0 = 2.0 * start + 64;
  const double slope = 159.79 * 22638 / ((22638 + 100 * d0) * (22638 + 100 * d0));
  std::vector<double> out;
  for (float x : sound) {
    const double d_t = 2 * (amplitude * x - 0.5) + 64;
    out.push_back(std::clamp(curve(d0) + slope * (d_t - d0), 0.0, curve(126)));
  }
  return out;
}

// The error of levels against the aimed outputs, both through the filters.
double filtered_cost(const std::vector<int>& levels, const std::vector<double>& aimed, double rate,
                     int start) {
  filters path(rate, curve(2.0 * start + 64));
  filters target(rate, curve(2.0 * start + 64));
  double cost = 0;
  for (std::size_t i = 0; i < levels.size(); ++i) {
    const double e = path(curve(2.0 * levels[i] + 64)) - target(aimed[i]);
    cost += e * e;
  }
  return cost;
}

// The least filtered cost of all 2^n bit sequences, by a walk that shares their prefixes.
void least_cost(const std::vector<double>& aimed, std::size_t bit, int level, filters path,
                filters target, double cost, double& least) {
  if (cost >= least) {
    return;
  }
  if (bit == aimed.size()) {
    least = cost;
    return;
  }
  const double t = target(aimed[bit]);
  for (int step : {1, -1}) {
    const int next = std::clamp(level + step, -32, 31);
    filters p = path;
    const double e = p(curve(2.0 * next + 64)) - t;
    least_cost(aimed, bit + 1, next, p, target, cost + e * e, least);
  }
}

std::vector<int> searched_levels(const std::vector<float>& sound, double amplitude, int start,
                                 double rate, bool chip) {
  rate_encoder encoder;
  start_rate_encoder(encoder, amplitude, true, start);
  if (chip) {
    aim_at_chip(encoder, rate, start);
  }
  std::vector<std::uint8_t> stream(max_rate_bits(sound.size()));
  std::vector<std::uint8_t> preview(max_rate_bits(sound.size()));
  const encoded_bytes made =
      encode_rate_samples(encoder, sound.data(), sound.size(), stream.data(), preview.data());
  const encoded_bytes rest =
      finish_rate_encoding(encoder, stream.data() + made.stream, preview.data() + made.preview);
  EXPECT_EQ(made.preview + rest.preview, sound.size());
  std::vector<int> levels;
  for (std::size_t i = 0; i < sound.size(); ++i) {
    levels.push_back(level_of_preview_sample(preview[i]));
  }
  return levels;
}

TEST(ChipSearch, ComesWithinADecibelOfTheBestBits) {
  const double rate = 16000;
  const std::size_t bits = 24;
  std::uint32_t seed = 12345;
  int better = 0;
  for (int trial = 0; trial < 12; ++trial) {
    const int start = trial % 3 == 0 ? 0 : trial % 3 == 1 ? 12 : -9;
    const double amplitude = 8 + 2 * trial;
    std::vector<float> sound(bits);
    const double step = 0.15 + 0.05 * trial;
    for (std::size_t i = 0; i < bits; ++i) {
      seed = seed * 1664525u + 1013904223u;
      const double noise = static_cast<double>(seed >> 8) / (1 << 24) - 0.5;
      sound[i] = static_cast<float>(0.8 * std::sin(step * static_cast<double>(i)) + 0.2 * noise);
    }
    const std::vector<double> aimed = aimed_outputs(sound, amplitude, start);
    const double rest = curve(2.0 * start + 64);
    double least = HUGE_VAL;
    least_cost(aimed, 0, start, filters(rate, rest), filters(rate, rest), 0, least);
    const double chip =
        filtered_cost(searched_levels(sound, amplitude, start, rate, true), aimed, rate, start);
    const double linear =
        filtered_cost(searched_levels(sound, amplitude, start, rate, false), aimed, rate, start);
    EXPECT_LE(10 * std::log10(chip / least), 1.0) << "trial " << trial;
    // One survivor a level, each with its own filters' state, is not exact: where the linear
    // aim's bits happen to do better, they do so by a hair.
    EXPECT_LE(10 * std::log10(chip / linear), 0.05) << "trial " << trial;
    better += chip < linear;
  }
  EXPECT_GE(better, 8);
}

// The harmonics 2 to 10 of frequency against it, in dB, of the counter's levels as the console
// plays them, over the second of whole periods after the first.
double distortion_db(const std::vector<int>& levels, double rate, double frequency, int start) {
  filters play(rate, curve(2.0 * start + 64));
  std::vector<double> out;
  for (int level : levels) {
    out.push_back(play(curve(2.0 * level + 64)));
  }
  const auto power = [&](double f) {
    double re = 0;
    double im = 0;
    for (std::size_t i = 0; i < static_cast<std::size_t>(rate); ++i) {
      const double phase = 2 * pi * f * static_cast<double>(i) / rate;
      re += out[static_cast<std::size_t>(rate) + i] * std::cos(phase);
      im += out[static_cast<std::size_t>(rate) + i] * std::sin(phase);
    }
    return re * re + im * im;
  };
  double harmonics = 0;
  for (int k = 2; k <= 10; ++k) {
    harmonics += power(k * frequency);
  }
  return 10 * std::log10(harmonics / power(frequency));
}

// A tone that climbs almost as fast as the counter can under the chip aim: the search follows
// it without running ahead of it and over its peaks, which the console would play as harmonics.
TEST(ChipSearch, PlaysAToneThatClimbsNearlyAsFastAsTheCounterWithoutItsHarmonics) {
  const double rate = 33144;
  std::vector<float> sound(2 * static_cast<std::size_t>(rate));
  for (std::size_t i = 0; i < sound.size(); ++i) {
    sound[i] = static_cast<float>(std::sin(2 * pi * 200 * static_cast<double>(i) / rate));
  }
  for (double amplitude : {20.0, 23.0, 24.0}) {
    const double chip =
        distortion_db(searched_levels(sound, amplitude, 0, rate, true), rate, 200, 0);
    const double linear =
        distortion_db(searched_levels(sound, amplitude, 0, rate, false), rate, 200, 0);
    EXPECT_LE(chip, linear - 20) << amplitude;
  }
}

}  // namespace
}  // namespace morvel
