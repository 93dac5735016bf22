// The scan scores every amplitude side by side against one shared reference; its choice must
// hold up when each amplitude is encoded and measured on its own.
#include "quality/amplitude_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "dmc/limits.h"
#include "sounds.h"

namespace morvel::test {
namespace {

std::vector<float> as_floats(const std::vector<std::int16_t>& samples) {
  std::vector<float> out(samples.size());
  std::transform(samples.begin(), samples.end(), out.begin(),
                 [](std::int16_t s) { return static_cast<float>(s) / 32768.0f; });
  return out;
}

double snr_of(const std::vector<float>& sound, double amplitude, bool search, double rate) {
  const std::vector<std::int8_t> levels = encode_levels(sound, amplitude, search, 0);
  std::vector<float> reference(sound.size());
  std::transform(sound.begin(), sound.end(), reference.begin(),
                 [amplitude](float x) { return static_cast<float>(amplitude * x); });
  return measure_quality(reference.data(), levels.data(), levels.size(), rate, rate).snr_db;
}

TEST(AmplitudeScan, ChoosesWithinATenthOfADecibelOfTheBest) {
  const int rate = 8400;
  struct row {
    const char* name;
    std::vector<float> sound;
    bool search;
  };
  const row rows[] = {
      {"speech, greedy", as_floats(bench::make_speech_like(rate, 2)), false},
      {"chords, search", as_floats(bench::make_chords(rate, 2)), true},
  };
  for (const row& r : rows) {
    const double chosen = scan_amplitudes(r.sound, rate, rate, r.search, 0);
    double best = -HUGE_VAL;
    for (double a = amplitude_min; a <= amplitude_max; a += amplitude_scan_step) {
      best = std::max(best, snr_of(r.sound, a, r.search, rate));
    }
    EXPECT_GE(snr_of(r.sound, chosen, r.search, rate), best - 0.1) << r.name << " at " << chosen;
  }
}

TEST(AmplitudeScan, WithoutABitRateToScoreTakesTheSmallest) {
  const std::vector<float> sound = as_floats(bench::make_chords(8000, 0.1));
  EXPECT_EQ(scan_amplitudes(sound, 8000, 40, false, 0), amplitude_min);
  EXPECT_EQ(scan_amplitudes({}, 8000, 8000, false, 0), amplitude_min);
}

}  // namespace
}  // namespace morvel::test
