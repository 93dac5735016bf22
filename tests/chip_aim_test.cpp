#include "dmc/chip_aim.h"

#include <gtest/gtest.h>

#include <cmath>

namespace morvel {
namespace {

double curve(double d) {
  return d == 0 ? 0 : 159.79 / (22638 / d + 100);
}

TEST(ChipAim, StraightensTheCurveAroundTheStart) {
  for (int start : {-32, -10, 0, 20}) {
    const chip_aim aim = make_chip_aim(start);
    const double d0 = 2.0 * start + 64;
    const double slope = 159.79 * 22638 / ((22638 + 100 * d0) * (22638 + 100 * d0));
    EXPECT_NEAR(aimed_value(aim, d0), d0, 1e-9) << start;
    for (double d_t : {d0 + 1, d0 + 10, d0 - 3, 70.0, 100.0}) {
      // The aimed value's output lies on the tangent at d0.
      const double d = aimed_value(aim, d_t);
      if (d > 0 && std::isfinite(d)) {
        EXPECT_NEAR(curve(d), curve(d0) + slope * (d_t - d0), 1e-12) << start << " " << d_t;
      }
    }
  }
  // Above the start, the curve flattens, so the aim goes higher than the linear one; below, it
  // stays nearer.
  const chip_aim at_zero = make_chip_aim(0);
  EXPECT_GT(aimed_value(at_zero, 100), 100);
  EXPECT_GT(aimed_value(at_zero, 30), 30);
}

TEST(ChipAim, HoldsLevelsWithinTheCounterAndSaysWhenItClips) {
  const chip_aim aim = make_chip_aim(0);
  struct row {
    double linear_level;
    double level;  // from the inverse curve, or a limit
    bool clipped;
  };
  const auto inverse_level = [](double linear_level) {
    const double d0 = 64;
    const double slope = 159.79 * 22638 / ((22638 + 100 * d0) * (22638 + 100 * d0));
    const double out = curve(d0) + slope * (2 * linear_level + 64 - d0);
    return (22638 / (159.79 / out - 100) - 64) / 2;
  };
  const row rows[] = {
      {0, 0, false},
      {10, inverse_level(10), false},
      {-20, inverse_level(-20), false},
      {25.5, inverse_level(25.5), false},
      {27, 31, true},
      {40, 31, true},
      // Below the start the tangent falls slower than the curve: the bottom is far off.
      {-33, inverse_level(-33), false},
      {-45, -32, true},
  };
  for (const row& r : rows) {
    bool clipped = false;
    EXPECT_NEAR(aimed_level(aim, r.linear_level, clipped), r.level, 1e-9) << r.linear_level;
    EXPECT_EQ(clipped, r.clipped) << r.linear_level;
  }
}

TEST(ChipAim, HighestLevelKeepsThePeakWithinReach) {
  struct row {
    int start;
    int highest;
  };
  for (const row& r : {row{0, 25}, row{-32, 7}, row{-20, 15}, row{10, 27}, row{31, 30}}) {
    EXPECT_EQ(highest_aimed_level(make_chip_aim(r.start)), r.highest) << r.start;
  }
}

}  // namespace
}  // namespace morvel
