#include "quality/chip_quality.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace morvel {
namespace {

constexpr double pi = 3.14159265358979323846;

double curve(int level) {
  const double d = 2.0 * level + 64;
  return d == 0 ? 0 : 159.79 / (22638 / d + 100);
}

// The console's three filters over a signal, settled on rest, as the formulas give them.
std::vector<double> filtered(const std::vector<double>& x, double rate, double rest) {
  const auto factor = [rate](double f) {
    const double rc = 1 / (2 * pi * f);
    return rc / (rc + 1 / rate);
  };
  const double a1 = factor(90);
  const double a2 = factor(440);
  const double b = 1 - 1 / (1 + 2 * pi * 14000 / rate);
  double in = rest, h1 = 0, h2 = 0, low = 0;
  std::vector<double> out;
  for (double v : x) {
    const double y1 = a1 * (h1 + v - in);
    h2 = a2 * (h2 + y1 - h1);
    h1 = y1;
    in = v;
    low += b * (h2 - low);
    out.push_back(low);
  }
  return out;
}

struct signals {
  std::vector<std::int8_t> levels;
  std::vector<float> sound;
};

// A counter that swings as a tone does, and a sound that is its mixer output, or that delayed,
// scaled and with noise added.
signals tone_and_sound(std::size_t count, int start, int delay, double noise) {
  signals s;
  std::uint32_t seed = 7;
  int level = start;
  for (std::size_t i = 0; i < count; ++i) {
    const int want = static_cast<int>(std::lround(20 * std::sin(0.02 * static_cast<double>(i))));
    level += want > level ? 1 : want < level ? -1 : 0;
    s.levels.push_back(static_cast<std::int8_t>(level));
  }
  for (std::size_t i = 0; i < count; ++i) {
    const auto j = static_cast<std::ptrdiff_t>(i) - delay;
    const double clean = j < 0 || j >= static_cast<std::ptrdiff_t>(count)
                             ? 0
                             : 40 * (curve(s.levels[static_cast<std::size_t>(j)]) - curve(start));
    seed = seed * 1664525u + 1013904223u;
    s.sound.push_back(
        static_cast<float>(clean + noise * (static_cast<double>(seed >> 8) / (1 << 24) - 0.5)));
  }
  return s;
}

chip_figures measured(const signals& s, double rate, int start, std::size_t piece) {
  chip_meter meter;
  start_chip_meter(meter, rate, start);
  for (std::size_t done = 0; done < s.levels.size(); done += piece) {
    const std::size_t n = std::min(piece, s.levels.size() - done);
    chip_meter_bits(meter, s.sound.data() + done, s.levels.data() + done, n);
  }
  return finish_chip_meter(meter);
}

TEST(ChipQuality, MatchesTheOutputThroughTheFilters) {
  const double rate = 16000;
  // The sound is the output itself, up to a gain and a delay that the measure aligns; only the
  // bits that the delay moves past an end differ.
  EXPECT_GT(measured(tone_and_sound(20000, 5, 0, 0), rate, 5, 1000).snr_db, 80);
  EXPECT_GT(measured(tone_and_sound(20000, 5, 0, 0), rate, 5, 1000).segmental_snr_db, 34.99);
  for (int delay : {3, -2}) {
    const chip_figures aligned = measured(tone_and_sound(20000, 5, delay, 0), rate, 5, 1000);
    EXPECT_GT(aligned.snr_db, 35) << delay;
    EXPECT_GT(aligned.segmental_snr_db, 34) << delay;
  }
  // With noise, as the formulas give it: the least-squares fit of the filtered sound to the
  // filtered output.
  const signals s = tone_and_sound(20000, 0, 0, 0.3);
  std::vector<double> output;
  for (std::int8_t level : s.levels) {
    output.push_back(curve(level));
  }
  const std::vector<double> o = filtered(output, rate, curve(0));
  const std::vector<double> r =
      filtered(std::vector<double>(s.sound.begin(), s.sound.end()), rate, 0);
  double cross = 0, sound = 0, energy = 0;
  for (std::size_t i = 0; i < o.size(); ++i) {
    cross += o[i] * r[i];
    sound += r[i] * r[i];
    energy += o[i] * o[i];
  }
  const double fit = cross * cross / sound;
  const double expected = 10 * std::log10(fit / (energy - fit));
  for (std::size_t piece : {1u, 777u, 20000u}) {
    const chip_figures noisy = measured(s, rate, 0, piece);
    EXPECT_NEAR(noisy.snr_db, expected, 1e-6) << piece;
    EXPECT_LT(noisy.segmental_snr_db, 35);
    EXPECT_GT(noisy.segmental_snr_db, expected - 10);
  }
  EXPECT_EQ(measured({}, rate, 0, 1).snr_db, 0);
}

}  // namespace
}  // namespace morvel
