// The settings of the one measure that every quality figure goes through, each against the
// formula written out.
#include "quality/measure_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace morvel {
namespace {

double plain_db(double signal, double error) {
  return 10 * std::log10(signal / error);
}

TEST(MeasureEngine, FitsTheGainOrKeepsIt) {
  // output energy, cross, sound energy
  const fit_sums sums = {10, 4, 2};
  EXPECT_EQ(gain_of(sums, {true, 1}), 2);
  EXPECT_EQ(gain_of(sums, {false, 3}), 3);
  EXPECT_EQ(gain_of({10, 4, 0}, {true, 1}), 0);
  // Fitted: the sound times 2 explains 8 of the output's 10.
  EXPECT_DOUBLE_EQ(fit_snr_db(sums, {true, 1}), plain_db(8, 2));
  // Fixed at 1.5: the error is 10 - 2 * 1.5 * 4 + 1.5^2 * 2 = 2.5 against the signal's 4.5.
  EXPECT_DOUBLE_EQ(fit_snr_db(sums, {false, 1.5}), plain_db(4.5, 2.5));
  // No sound: 0; no error: the ceiling.
  EXPECT_EQ(fit_snr_db({10, 0, 0}, {true, 1}), 0);
  EXPECT_EQ(fit_snr_db({8, 4, 2}, {true, 1}), snr_max_db);
  EXPECT_EQ(snr_db(0, 1), 0);
  EXPECT_EQ(snr_db(1, 0), snr_max_db);
  EXPECT_DOUBLE_EQ(snr_db(100, 1), 20);
}

TEST(MeasureEngine, ChoosesTheDelayOfTheBestFitNearestToNone) {
  struct case_ {
    const char* name;
    std::vector<fit_sums> at_delay;  // -2..2
    gain_rule rule;
    int best;
  };
  const fit_sums poor = {10, 1, 2};
  const fit_sums good = {10, 4, 2};
  const case_ cases[] = {
      {"the best", {poor, poor, poor, poor, good}, {true, 1}, 2},
      {"of equal ones the nearest", {good, poor, poor, good, poor}, {true, 1}, 1},
      {"then the later", {poor, good, poor, good, poor}, {true, 1}, 1},
      {"none when all are equal", {good, good, good, good, good}, {true, 1}, 0},
      // At the gain 1 the larger cross with the larger sound energy wins, with an error of
      // 10 - 2 * 4 + 8 = 10 against 10 - 2 * 3 + 2 = 6 and a signal of 8 against 2; fitted, it
      // explains 4^2 / 8 = 2 against 3^2 / 2 = 4.5.
      {"at a fixed gain", {poor, {10, 4, 8}, {10, 3, 2}, poor, poor}, {false, 1}, -1},
      {"fitted", {poor, {10, 4, 8}, {10, 3, 2}, poor, poor}, {true, 1}, 0},
      {"fitted, a better fit", {poor, {10, 4, 2.5}, {10, 3, 2}, poor, poor}, {true, 1}, -1},
  };
  for (const case_& c : cases) {
    EXPECT_EQ(best_delay(c.at_delay.data(), 2, c.rule), c.best) << c.name;
  }
}

// Values whose energies rise and fall by 70 dB in frames of 20 ms at 1000 values a second, with an
// error that follows a slower pattern, and the frame SNRs as the formulas give them.
struct frames_case {
  std::vector<double> signal;
  std::vector<double> error;
};

frames_case rising_and_falling(std::size_t count) {
  frames_case c;
  for (std::size_t i = 0; i < count; ++i) {
    const double frame = static_cast<double>(i / 20);
    c.signal.push_back(
        std::pow(10.0, 3.5 * std::sin(0.3 * frame) + 0.01 * static_cast<double>(i % 7)));
    c.error.push_back(i % 20 == 3 ? 0 : std::pow(10.0, 2 * std::cos(0.11 * frame)));
  }
  return c;
}

double plain_segmental_snr(const frames_case& c, std::size_t length) {
  std::vector<double> signal;
  std::vector<double> error;
  for (std::size_t start = 0; start < c.signal.size(); start += length) {
    const std::size_t end = std::min(c.signal.size(), start + length);
    if (end - start < length && start != 0) {
      break;
    }
    double s = 0;
    double e = 0;
    for (std::size_t i = start; i < end; ++i) {
      s += c.signal[i];
      e += c.error[i];
    }
    signal.push_back(s);
    error.push_back(e);
  }
  double mean = 0;
  for (const double s : signal) {
    mean += s / static_cast<double>(signal.size());
  }
  double sum = 0;
  int counted = 0;
  for (std::size_t f = 0; f < signal.size(); ++f) {
    if (signal[f] >= 1e-4 * mean) {
      sum += std::clamp(plain_db(signal[f], error[f]), -10.0, 35.0);
      ++counted;
    }
  }
  return sum / counted;
}

TEST(MeasureEngine, AveragesTheClampedFramesThatAreNotQuiet) {
  for (const std::size_t count :
       {std::size_t{20}, std::size_t{13}, std::size_t{5000}, std::size_t{5013}}) {
    const frames_case c = rising_and_falling(count);
    frame_tally one_by_one;
    frame_tally at_once;
    start_frame_tally(one_by_one, 1000);
    start_frame_tally(at_once, 1000);
    ASSERT_EQ(one_by_one.frame_length, 20u);
    for (std::size_t i = 0; i < count; ++i) {
      tally_value(one_by_one, c.signal[i], c.error[i]);
    }
    tally_values(at_once, c.signal.data(), c.error.data(), count);
    const double expected = plain_segmental_snr(c, 20);
    EXPECT_NEAR(segmental_snr_db(one_by_one, 99), expected, 1e-9) << count;
    EXPECT_EQ(segmental_snr_db(at_once, 99), segmental_snr_db(one_by_one, 99)) << count;
  }
  // Nothing, or only silent frames, give the silent value.
  frame_tally silent;
  start_frame_tally(silent, 1000);
  EXPECT_EQ(segmental_snr_db(silent, 35), 35);
  const std::vector<double> zeros(100, 0.0);
  const std::vector<double> ones(100, 1.0);
  tally_values(silent, zeros.data(), ones.data(), zeros.size());
  EXPECT_EQ(segmental_snr_db(silent, -10), -10);
}

}  // namespace
}  // namespace morvel
