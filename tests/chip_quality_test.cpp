#include "quality/chip_quality.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// The counter's mixer output through the console's filters, resting at level 0 before it, and
// the sound through them.
std::vector<double> filtered_output(const signals& s, double rate) {
  std::vector<double> output;
  for (std::int8_t level : s.levels) {
    output.push_back(curve(level));
  }
  return filtered(output, rate, curve(0));
}

std::vector<double> filtered_sound(const signals& s, double rate) {
  return filtered(std::vector<double>(s.sound.begin(), s.sound.end()), rate, 0);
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
  const std::vector<double> o = filtered_output(s, rate);
  const std::vector<double> r = filtered_sound(s, rate);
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
  // A sound of a few bits, shorter than any delay, is measured all the same.
  for (std::size_t count = 1; count <= 8; ++count) {
    for (int delay : {-3, 3}) {
      const chip_figures few = measured(tone_and_sound(count, 5, delay, 0.3), rate, 5, 1);
      EXPECT_TRUE(std::isfinite(few.snr_db) && std::isfinite(few.segmental_snr_db)) << count;
    }
  }
}

// The delay and the frames' gain come from the window's first bits, up to the end of the block
// that reaches its length; the whole figure fits the gain of all of them.
TEST(ChipQuality, ChoosesTheDelayAndTheFramesGainOverTheWindow) {
  const double rate = 33144;
  const std::size_t count = chip_window_bits + 70000;
  const int delay = 3;
  const signals s = tone_and_sound(count, 0, delay, 0.5);
  const std::vector<double> o = filtered_output(s, rate);
  const std::vector<double> r = filtered_sound(s, rate);
  // The sound at bit i - d, silent outside the first end bits.
  const auto sound_at = [&r](std::size_t i, int d, std::size_t end) {
    const auto j = static_cast<std::ptrdiff_t>(i) - d;
    return j < 0 || j >= static_cast<std::ptrdiff_t>(end) ? 0.0 : r[static_cast<std::size_t>(j)];
  };
  int best = 0;
  double best_fit = -1;
  double gain = 0;
  for (int d = -chip_delay_max; d <= chip_delay_max; ++d) {
    double cross = 0, sound = 0;
    for (std::size_t i = 0; i < chip_window_bits; ++i) {
      cross += o[i] * sound_at(i, d, chip_window_bits);
      sound += sound_at(i, d, chip_window_bits) * sound_at(i, d, chip_window_bits);
    }
    if (cross * cross / sound > best_fit) {
      best_fit = cross * cross / sound;
      best = d;
      gain = cross / sound;
    }
  }
  // The sound lags the output: the sound paired with output bit i is sound bit i + delay.
  ASSERT_EQ(best, -delay);
  double cross = 0, sound = 0, energy = 0;
  const std::size_t frame = 663;  // 20 ms
  std::vector<double> frame_signal(count / frame), frame_error(count / frame);
  for (std::size_t i = 0; i < count; ++i) {
    const double v = sound_at(i, best, count);
    cross += o[i] * v;
    sound += v * v;
    energy += o[i] * o[i];
    if (i / frame < frame_signal.size()) {
      frame_signal[i / frame] += gain * v * gain * v;
      frame_error[i / frame] += (o[i] - gain * v) * (o[i] - gain * v);
    }
  }
  const double fit = cross * cross / sound;
  double mean = 0;
  for (double e : frame_signal) {
    mean += e / static_cast<double>(frame_signal.size());
  }
  double sum = 0;
  int frames = 0;
  for (std::size_t f = 0; f < frame_signal.size(); ++f) {
    if (frame_signal[f] >= 1e-4 * mean) {
      sum += std::clamp(10 * std::log10(frame_signal[f] / frame_error[f]), -10.0, 35.0);
      ++frames;
    }
  }
  const chip_figures whole = measured(s, rate, 0, 4096);
  EXPECT_NEAR(whole.snr_db, 10 * std::log10(fit / (energy - fit)), 1e-6);
  EXPECT_NEAR(whole.segmental_snr_db, sum / frames, 0.01);
  // Blocks that end where the window does give the same figures.
  for (std::size_t piece : {std::size_t{1024}, std::size_t{65536}}) {
    const chip_figures again = measured(s, rate, 0, piece);
    EXPECT_EQ(again.snr_db, whole.snr_db) << piece;
    EXPECT_EQ(again.segmental_snr_db, whole.segmental_snr_db) << piece;
  }
}

}  // namespace
}  // namespace morvel
