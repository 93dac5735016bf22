// The planner's measure of a sound at the chip's rates: one reference for all, so that a rate
// too low for the sound's highs loses them as error.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "plan/sound_encoding.h"
#include "test_support.h"

namespace morvel::test {
namespace {

// A tone of hz at 22050 Hz, at a tenth of full scale, for half a second.
bytes tone_at(double hz) {
  std::vector<std::int16_t> samples(11025);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<std::int16_t>(3000 * std::sin(2 * M_PI * hz * i / 22050.0));
  }
  return mono16_wave(samples, 22050);
}

// The quality at rate index, at gain_db, or normalized to 31 levels when gain_db is NaN.
double quality_at(const bytes& wave, int index, double gain_db = std::nan("")) {
  plan_sound request;
  request.source = "in.wav";
  request.gain_set = !std::isnan(gain_db);
  request.gain_db = request.gain_set ? gain_db : 0;
  prepared_sound prepared;
  std::string message;
  EXPECT_EQ(prepare_sound(wave.data(), wave.size(), request, prepared, message), 0) << message;
  plan_settings settings;
  rate_candidate candidate;
  bool made = false;
  EXPECT_EQ(encode_at_rate(prepared, request, settings, index, candidate, made, message), 0);
  EXPECT_TRUE(made);
  return candidate.quality_db;
}

TEST(PlanQuality, CountsTheHighsThatALowRateLoses) {
  // 3 kHz is above half of ntsc:0's 4181.71 Hz and well within ntsc:15's.
  // At its own level, 2.2 counter levels, ntsc:0 loses the tone altogether: the console plays
  // next to nothing, and the error is the whole of the fitted reference, about 0 dB.
  const bytes bright = tone_at(3000);
  const double top = quality_at(bright, 15, 0);
  EXPECT_GT(top, 6);
  EXPECT_GT(top, quality_at(bright, 12, 0) + 3);
  EXPECT_NEAR(quality_at(bright, 0, 0), 0, 0.5);
  // Normalized, a low tone plays closer at the fastest rates than at the slowest, whose steps
  // the console's filters hear as distortion.
  const bytes low = tone_at(100);
  EXPECT_GT(quality_at(low, 15), quality_at(low, 0) + 3);
  // Silence constrains nothing.
  EXPECT_EQ(quality_at(mono16_wave(std::vector<std::int16_t>(4000, 0), 22050), 9), 35);
}

}  // namespace
}  // namespace morvel::test
