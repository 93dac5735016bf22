// The scan scores every gain side by side against one shared reference; its choice must hold up
// when each gain is encoded and measured on its own, and keep the sound loud.
#include "quality/amplitude_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "sounds.h"

namespace morvel::test {
namespace {

std::vector<float> as_floats(const std::vector<std::int16_t>& samples, double factor = 1) {
  std::vector<float> out(samples.size());
  std::transform(samples.begin(), samples.end(), out.begin(),
                 [factor](std::int16_t s) { return static_cast<float>(s * factor / 32768.0); });
  return out;
}

double peak_of(const std::vector<float>& sound) {
  double peak = 0;
  for (const float x : sound) {
    peak = std::max(peak, std::fabs(static_cast<double>(x)));
  }
  return peak;
}

double snr_of(const std::vector<float>& sound, double scale, bool search, double rate) {
  const std::vector<std::int8_t> levels = encode_levels(sound, scale, search, 0);
  std::vector<float> reference(sound.size());
  std::transform(sound.begin(), sound.end(), reference.begin(),
                 [scale](float x) { return static_cast<float>(scale * x); });
  return measure_quality(reference.data(), levels.data(), levels.size(), rate, rate).snr_db;
}

// Against every gain of the grid whose peak lies between the floor and the ceiling, each
// encoded and measured alone; a quiet sound needs more than the old amplitude range gave.
TEST(AmplitudeScan, ChoosesWithinATenthOfADecibelOfTheBestLoudGain) {
  const int rate = 8400;
  struct row {
    const char* name;
    std::vector<float> sound;
    bool search;
  };
  const row rows[] = {
      {"speech, greedy", as_floats(bench::make_speech_like(rate, 2)), false},
      {"chords, search", as_floats(bench::make_chords(rate, 2)), true},
      {"chords at -20 dB, greedy", as_floats(bench::make_chords(rate, 2), 0.1), false},
      // Longer than the window, after which the gains well above the floor are thinned out.
      {"speech for 70 s, greedy", as_floats(bench::make_speech_like(rate, 70)), false},
      {"chords for 70 s, greedy", as_floats(bench::make_chords(rate, 70)), false},
  };
  for (const row& r : rows) {
    const gain_choice chosen = scan_amplitudes(r.sound, rate, rate, r.search, 0, 16);
    const double peak = peak_of(r.sound);
    EXPECT_NEAR(chosen.peak_level, chosen.scale * peak, 1e-9) << r.name;
    EXPECT_GE(chosen.peak_level, 16) << r.name;
    EXPECT_LE(chosen.peak_level, scan_peak_ceiling) << r.name;
    double best = -HUGE_VAL;
    for (int k = 0; k <= scan_steps; ++k) {
      const double scale = 16 * std::pow(10.0, k * scan_step_db / 20);
      if (scale * peak >= 16 && scale * peak <= scan_peak_ceiling) {
        best = std::max(best, snr_of(r.sound, scale, r.search, rate));
      }
    }
    EXPECT_GE(snr_of(r.sound, chosen.scale, r.search, rate), best - 0.1)
        << r.name << " at " << chosen.scale;
  }
  const gain_choice quiet = scan_amplitudes(rows[2].sound, rate, rate, false, 0, 16);
  EXPECT_GT(quiet.scale, 40);
}

// A loud sweep scores best at a low gain, which leaves it quiet: the floor keeps it loud, and a
// lower floor lets the scan go lower.
TEST(AmplitudeScan, KeepsThePeakAboveTheFloor) {
  const int rate = 8400;
  const std::vector<float> sweep = as_floats(bench::make_loud_sweep(rate, 2));
  const gain_choice floored = scan_amplitudes(sweep, rate, rate, false, 0, 16);
  const gain_choice low = scan_amplitudes(sweep, rate, rate, false, 0, 1);
  EXPECT_GE(floored.peak_level, 16);
  EXPECT_LT(low.peak_level, 16);
  EXPECT_GT(snr_of(sweep, low.scale, false, rate), snr_of(sweep, floored.scale, false, rate));
}

TEST(AmplitudeScan, WithoutAnythingToScoreTakesTheSmallestLoudGain) {
  const std::vector<float> sound = as_floats(bench::make_chords(8000, 0.1));
  const gain_choice unscored = scan_amplitudes(sound, 8000, 40, false, 0, 16);
  EXPECT_NEAR(unscored.scale * peak_of(sound), 16, 16 * 0.06);
  EXPECT_GE(unscored.peak_level, 16);
  const gain_choice silence =
      scan_amplitudes(std::vector<float>(1000, 0.0f), 8000, 8000, false, 0, 16);
  EXPECT_EQ(silence.scale, 16);
  EXPECT_EQ(silence.peak_level, 0);
  const gain_choice nothing = scan_amplitudes({}, 8000, 8000, false, 0, 16);
  EXPECT_EQ(nothing.scale, 16);
}

// Sound beyond full scale, as a float file may hold: every gain from the floor up takes its peak
// past the counter's levels, and the ceiling's is chosen, in one block or in several.
TEST(AmplitudeScan, PeakPastEveryGainTakesTheCeiling) {
  const std::vector<float> loud = as_floats(bench::make_chords(8000, 0.5), 4);
  const double peak = peak_of(loud);
  ASSERT_GT(16 * peak, 32);
  for (const std::size_t block : {loud.size(), std::size_t{1000}}) {
    amplitude_scan scan;
    start_amplitude_scan(scan, 8000, 8000, false, 0, 16);
    for (std::size_t done = 0; done < loud.size(); done += block) {
      scan_block(scan, loud.data() + done, std::min(block, loud.size() - done));
    }
    const gain_choice chosen = finish_amplitude_scan(scan);
    EXPECT_DOUBLE_EQ(chosen.peak_level, 32) << block;
    EXPECT_DOUBLE_EQ(chosen.scale, 32 / peak) << block;
  }
}

}  // namespace
}  // namespace morvel::test
