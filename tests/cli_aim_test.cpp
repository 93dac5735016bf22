// --aim chip: the counter aimed at the level whose output on the console matches the sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "run_morvel.h"
#include "test_support.h"

namespace morvel::test {
namespace {

// The level whose mixer output lies on the curve's tangent at the start level, for the level
// that the linear aim gives, from the formulas alone; held within -32..31 unless told.
double inverse_curve_level(double linear_level, int start_level, bool held = true) {
  const auto curve = [](double d) { return d == 0 ? 0 : 159.79 / (22638 / d + 100); };
  const double d0 = 2.0 * start_level + 64;
  const double slope = 159.79 * 22638 / ((22638 + 100 * d0) * (22638 + 100 * d0));
  const double out = curve(d0) + slope * (2 * linear_level + 64 - d0);
  const double d = out <= 0 ? 0 : 22638 / (159.79 / out - 100);
  return held ? std::fmin((d - 64) / 2, 31) : (d - 64) / 2;
}

std::vector<int> settled_levels(const bytes& preview) {
  const bytes samples = samples_of(preview);
  std::vector<int> levels;
  for (std::size_t i = samples.size() / 4; i < samples.size() * 3 / 4; ++i) {
    levels.push_back((samples[i] - 128) / 4);
  }
  return levels;
}

// A steady sound: greedy stepping swings between the rounded aim and the level above it, the
// search about the aim itself, half a level below the sound's level.
TEST(CliAim, ReachesTheLevelsOfTheInverseCurve) {
  struct row {
    double level;  // the sound's, amplitude 24
    int start;
  };
  const row rows[] = {{0, 0}, {9.3, 0}, {20, 0}, {26, 0}, {-15.6, 0}, {-30, 0}, {6, -10}, {-2, 10}};
  for (const row& r : rows) {
    const auto sample = static_cast<std::int16_t>(std::lround(r.level * 32768 / 24));
    const bytes wave = mono16_wave(std::vector<std::int16_t>(8000, sample));
    const double level = sample * 24.0 / 32768;
    const std::string start = std::to_string(r.start);
    SCOPED_TRACE(std::to_string(r.level) + " from " + start);

    const outputs greedy = convert(wave, {"-r", "16000", "--aim", "chip", "--start", start});
    EXPECT_EQ(greedy.run.status, 0);
    const int low = static_cast<int>(std::floor(inverse_curve_level(level + 0.5, r.start)));
    for (int got : settled_levels(greedy.preview)) {
      ASSERT_TRUE(got == low || got == std::min(low + 1, 31)) << got << " for " << low;
    }
  }
}

// The search weighs its error after the console's filters, which take a steady level away: on
// a tone it swings to the levels of the inverse curve, higher above the start and nearer below.
TEST(CliAim, SearchSwingsToTheLevelsOfTheInverseCurve) {
  // 255 Hz, well within what the counter can follow at 64000 bits a second.
  const int count = 64000;
  std::vector<std::int16_t> sine(count);
  for (int i = 0; i < count; ++i) {
    sine[i] = static_cast<std::int16_t>(std::lround(20 * 32768 / 24.0 * std::sin(i * 0.025)));
  }
  for (int start : {0, -8}) {
    const std::string start_text = std::to_string(start);
    const outputs search = convert(mono16_wave(sine, 16000),
                                   {"-r", "16000", "-q", "--aim", "chip", "--start", start_text});
    EXPECT_EQ(search.run.status, 0);
    const std::vector<int> levels = settled_levels(search.preview);
    const int top = *std::max_element(levels.begin(), levels.end());
    const int bottom = *std::min_element(levels.begin(), levels.end());
    EXPECT_NEAR(top, inverse_curve_level(19.5, start), 1.5) << start;
    EXPECT_NEAR(bottom, inverse_curve_level(-20.5, start), 1.5) << start;
  }
}

TEST(CliAim, SaysItsAimAndTakesOnlyLinearOrChip) {
  const bytes wave = mono16_wave(tone(4000));
  const outputs chip = convert(wave, {"-r", "9000", "-q", "--aim", "chip"});
  EXPECT_EQ(chip.run.status, 0);
  EXPECT_EQ(chip.run.out, "rate: 9000; amplitude: 24; search; aim: chip\n");
  EXPECT_EQ(chip.run.err, "");
  const outputs linear = convert(wave, {"-r", "9000", "-q", "--aim", "linear"});
  const outputs plain = convert(wave, {"-r", "9000", "-q"});
  EXPECT_EQ(linear.run.out, plain.run.out);
  EXPECT_EQ(linear.stream, plain.stream);
  EXPECT_EQ(linear.preview, plain.preview);
  EXPECT_NE(chip.stream, plain.stream);

  struct row {
    std::vector<std::string> options;
    std::string err;
  };
  const row rows[] = {
      {{"--aim", "chip"}, "morvel: --aim chip needs --rate\n"},
      {{"-r", "9000", "--aim", "sideways"},
       "morvel: bad value 'sideways' for --aim: it takes linear or chip\n"},
      {{"-r", "9000", "--aim", "1"}, "morvel: bad value '1' for --aim: it takes linear or chip\n"},
  };
  for (const row& r : rows) {
    const outputs refused = convert(wave, r.options);
    EXPECT_EQ(refused.run.status, 1) << r.err;
    EXPECT_EQ(refused.run.err, r.err + try_help);
    EXPECT_TRUE(refused.stream.empty());
  }
}

// An aim beyond the counter's reach is held at it, and the warning says how much of the sound
// was.
TEST(CliAim, SaysHowMuchOfTheSoundItHeldAtTheLimits) {
  // Full scale at amplitude 40: above 27 levels (and below -40) the aim is beyond reach.
  std::vector<std::int16_t> loud(9000);
  for (std::size_t i = 0; i < loud.size(); ++i) {
    loud[i] = static_cast<std::int16_t>(
        std::lround(32767 * std::sin(2 * 3.14159265358979 * static_cast<double>(i) / 90)));
  }
  const bytes wave = mono16_wave(loud, 9000);
  const outputs held = convert(wave, {"-r", "9000", "-a", "40", "--aim", "chip"});
  EXPECT_EQ(held.run.status, 0);
  // The share of the sound whose greedy aim, half a level above it, maps beyond level 31.
  double beyond = 0;
  for (std::int16_t s : loud) {
    beyond += inverse_curve_level(s * 40.0 / 32768 + 0.5, 0, false) > 31;
  }
  beyond /= static_cast<double>(loud.size());
  const std::string prefix = "morvel: warning: under --aim chip, ";
  ASSERT_EQ(held.run.err.compare(0, prefix.size(), prefix), 0) << held.run.err;
  EXPECT_NE(
      held.run.err.find("% of the sound aimed beyond the counter's reach and was held at it\n"),
      std::string::npos);
  const double share = std::stod(held.run.err.substr(prefix.size()));
  EXPECT_NEAR(share, 100 * beyond, 1) << held.run.err;
  EXPECT_EQ(convert(wave, {"-r", "9000", "-a", "20", "--aim", "chip"}).run.err, "");
}

// A peak above the highest level that the aim keeps within reach would only clip: it is lowered,
// and the warning says why.
TEST(CliAim, LowersPeaksBeyondTheCountersReach) {
  const bytes wave = mono16_wave(tone(4000));
  const std::string why =
      ": under --aim chip, a peak above it goes beyond the counter's reach through the mixer's "
      "curve\n";
  struct row {
    std::vector<std::string> options;
    std::string err;
  };
  const row rows[] = {
      {{"--normalize"}, "morvel: warning: --normalize 31 is lowered to 25" + why},
      {{"--normalize=28"}, "morvel: warning: --normalize 28 is lowered to 25" + why},
      {{"--normalize=28", "--start", "-20"},
       "morvel: warning: --normalize 28 is lowered to 15" + why},
      {{"--normalize=25"}, ""},
      {{"-a", "auto", "--min-peak", "30"}, "morvel: warning: --min-peak 30 is lowered to 25" + why},
  };
  for (const row& r : rows) {
    std::vector<std::string> options = {"-r", "9000", "--aim", "chip"};
    options.insert(options.end(), r.options.begin(), r.options.end());
    const outputs run = convert(wave, options);
    EXPECT_EQ(run.run.status, 0) << r.options[0];
    EXPECT_EQ(run.run.err, r.err) << r.options[0];
  }
  // The peak that --normalize reaches is the lowered one.
  const outputs lowered = convert(wave, {"-r", "9000", "--aim", "chip", "--normalize"});
  EXPECT_NE(lowered.run.out.find("peak level 25.00"), std::string::npos) << lowered.run.out;
  // And the gain that --amplitude auto chooses takes the peak no higher.
  const outputs chosen = convert(wave, {"-r", "9000", "--aim", "chip", "-a", "auto"});
  const std::size_t at = chosen.run.out.find("peak level ");
  ASSERT_NE(at, std::string::npos) << chosen.run.out;
  EXPECT_LE(std::stod(chosen.run.out.substr(at + 11)), 25.0) << chosen.run.out;
  EXPECT_EQ(chosen.run.err, "");
}

}  // namespace
}  // namespace morvel::test
