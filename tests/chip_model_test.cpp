/*
 * Checks the arithmetic of the chip's sound path stage by stage: the mixer curve with its inverse
 * and slope, the three RC filter sections, and the rounding to 16-bit samples. Expected values
 * come from the closed formulas or from recurrences stepped inside the tests, so they do not
 * depend on the functions under test. The filters carry state from one call to the next, so the
 * filter tests build fresh ones for each run and feed them in order from a known rest.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "dmc/chip_filters.h"
#include "dmc/chip_mixer.h"
#include "dmc/chip_render.h"

namespace morvel {
namespace {

constexpr double pi = 3.14159265358979323846;

TEST(ChipMixer, ChannelAloneFollowsTheCurve) {
  struct row {
    double d;
    double out;  // 159.79 / (22638 / d + 100), worked out by hand
  };
  // For d = 64, 22638 / 64 = 353.71875, and adding 100 gives the divisor 453.71875. Zero has its
  // own row because the formula would divide by it.
  const row rows[] = {
      {0, 0},
      {1, 159.79 / 22738.0},
      {64, 159.79 / 453.71875},
      {127, 159.79 / (178.251968503937 + 100)},
  };
  for (const row& r : rows) {
    EXPECT_NEAR(mix_channel(r.d), r.out, 1e-12) << "d = " << r.d;
    // With the other two inputs at zero, the group formula must reduce to the channel's own.
    EXPECT_NEAR(mix_group(0, 0, r.d), r.out, 1e-12) << "d = " << r.d;
  }
  // The channel alone spans 0 to 0.574 of full scale.
  EXPECT_NEAR(mix_channel(127), 0.5743, 1e-4);
  // A level maps to 2 * level + 64, so levels -32 to 31 cover the even values 0 to 126 and never
  // reach 127.
  EXPECT_EQ(chip_value(-32), 0);
  EXPECT_EQ(chip_value(0), 64);
  EXPECT_EQ(chip_value(31), 126);
}

TEST(ChipMixer, GroupAddsTheOtherChannelsBeforeTheCurve) {
  // 1 / (15 / 8227 + 15 / 12241 + 64 / 22638) = 171.0... by hand; the rest as for the channel.
  const double sum = 15 / 8227.0 + 15 / 12241.0 + 64 / 22638.0;
  EXPECT_NEAR(mix_group(15, 15, 64), 159.79 / (1 / sum + 100), 1e-12);
  EXPECT_EQ(mix_group(0, 0, 0), 0);
  // The curve flattens as the sum grows: the same 15 adds about 0.246 from silence but only about
  // 0.155 on top of 64.
  EXPECT_LT(mix_group(15, 0, 64) - mix_group(0, 0, 64), mix_group(15, 0, 0));
}

TEST(ChipMixer, InverseAndSlopeMatchTheCurve) {
  for (double d : {0.5, 1.0, 17.0, 64.0, 100.25, 126.0, 127.0}) {
    EXPECT_NEAR(unmix_channel(mix_channel(d)), d, 1e-9) << "d = " << d;
    const double h = 1e-5;
    // A central difference is off by the order of h squared, and with h = 1e-5 the rounding error
    // also stays well under the 1e-9 allowed.
    const double numeric = (mix_channel(d + h) - mix_channel(d - h)) / (2 * h);
    EXPECT_NEAR(mix_channel_slope(d), numeric, 1e-9) << "d = " << d;
  }
  // 159.79 * 22638 / (22638 + 6400)^2, by hand.
  EXPECT_NEAR(mix_channel_slope(64), 3617326.02 / 843205444.0, 1e-12);
  EXPECT_EQ(unmix_channel(0), 0);
  EXPECT_EQ(unmix_channel(-0.1), 0);
  // The curve tends to 1.5979 and never reaches it.
  EXPECT_TRUE(std::isinf(unmix_channel(1.5979)));
}

TEST(ChipMixer, SampleLevelQuietensTheOtherChannels) {
  struct row {
    double d;
    double triangle_db;
  };
  // The row for 64 can be had from mix_group: a first input of 15 swings the output by 0.246 alone
  // and by 0.155 beside d = 64, and 20 log10 of that ratio is 4.0 dB. The table has one decimal,
  // hence the tolerance of 0.05.
  const row rows[] = {{0, 0}, {16, 1.1}, {32, 2.1}, {64, 4.0}, {96, 5.7}, {127, 7.2}};
  for (const row& r : rows) {
    EXPECT_NEAR(swing_loss_db(r.d, false), r.triangle_db, 0.05) << "d = " << r.d;
  }
  EXPECT_NEAR(swing_loss_db(64, true), 4.1, 0.05);
}

// At a rate of 2 pi f, RC equals dt and each section's factor is 1/2; at 6 pi f it is 3/4 for
// the high-pass and 1/4 for the low-pass.
TEST(ChipFilters, StepThroughEachSection) {
  struct row {
    double rate_over_2_pi_f;
    double outputs_high[3];
    double outputs_low[3];
  };
  // Under a constant input of 1 the high-pass decays as a^n and the low-pass climbs as 1 - (1 -
  // b)^n: with a = 3/4 that gives 0.75, 0.5625, 0.421875, and with b = 1/4 it gives 0.25, 0.4375,
  // 0.578125.
  const row rows[] = {
      {1, {0.5, 0.25, 0.125}, {0.5, 0.75, 0.875}},
      {3, {0.75, 0.5625, 0.421875}, {0.25, 0.4375, 0.578125}},
  };
  for (const row& r : rows) {
    // The factors depend only on the ratio of rate to cutoff, so one table serves all three
    // cutoffs.
    for (double f : {chip_high_pass_1_hz, chip_high_pass_2_hz, chip_low_pass_hz}) {
      const double rate = r.rate_over_2_pi_f * 2 * pi * f;
      rc_high_pass high = make_rc_high_pass(f, rate, 0);
      rc_low_pass low = make_rc_low_pass(f, rate);
      for (int n = 0; n < 3; ++n) {
        EXPECT_NEAR(filter(high, 1.0), r.outputs_high[n], 1e-12) << f << " Hz, step " << n;
        EXPECT_NEAR(filter(low, 1.0), r.outputs_low[n], 1e-12) << f << " Hz, step " << n;
      }
    }
  }
}

TEST(ChipFilters, RunInOrderFromRest) {
  const double rate = 33144;
  const double rest = mix_channel(64);
  chip_filters settled = make_chip_filters(rate, rest);
  for (int n = 0; n < 1000; ++n) {
    // Exact equality holds because the first section starts with rest as its last input: the
    // difference is zero, and so is everything after it.
    ASSERT_EQ(filter(settled, rest), 0) << "bit " << n;
  }
  // A step of 0.1 from rest, through the three sections one after another by hand.
  chip_filters chain = make_chip_filters(rate, rest);
  rc_high_pass first = make_rc_high_pass(90, rate, rest);
  // Only the first section sees the mixer's resting level. Its output at rest is 0, so the second
  // starts from 0.
  rc_high_pass second = make_rc_high_pass(440, rate, 0);
  rc_low_pass last = make_rc_low_pass(14000, rate);
  std::vector<double> block(64, rest + 0.1);
  filter_block(chain, block.data(), block.size());
  for (std::size_t n = 0; n < block.size(); ++n) {
    // The output must be computed before last_in is overwritten. On the first bit last_in is rest,
    // so y1 is a * 0.1; after that the input no longer changes and y1 shrinks by the factor a each
    // bit.
    const double y1 = first.a * (first.last_out + rest + 0.1 - first.last_in);
    first.last_out = y1;
    first.last_in = rest + 0.1;
    const double y2 = second.a * (second.last_out + y1 - second.last_in);
    second.last_out = y2;
    second.last_in = y1;
    last.last_out = last.last_out + last.b * (y2 - last.last_out);
    EXPECT_NEAR(block[n], last.last_out, 1e-15) << "bit " << n;
  }
  // The step gets through the low-pass within three bits, and by the last bit the high-passes have
  // pulled it down again.
  EXPECT_GT(block[2], 0.05);
  EXPECT_LT(block[63], block[2]);
}

// The preview's samples round half away from zero and hold at the 16-bit limits.
TEST(ChipRender, SamplesRoundAsTheLibraryDoes) {
  const struct {
    double scaled;
    int sample;
  } cases[] = {
      {0, 0},           {0.5, 1},         {-0.5, -1},     {1.5, 2},           {-2.5, -3},
      {32766.5, 32767}, {32767.4, 32767}, {40000, 32767}, {-32768.4, -32768}, {-32768.6, -32768},
      {-1e9, -32768}};
  // Dividing by 32767 undoes the scaling inside chip_sample, so each case lands on the value to be
  // rounded. The halves tell the rounding rules apart: -2.5 must give -3, where rounding to even
  // would give -2.
  for (const auto& c : cases) {
    EXPECT_EQ(chip_sample(c.scaled / 32767), c.sample) << c.scaled;
  }
  // The sweep goes beyond full scale on both sides, 1.2 * 32767 being about 39320, so both limits
  // are exercised.
  for (double x = -1.2; x <= 1.2; x += 0.000917) {
    EXPECT_EQ(chip_sample(x), std::clamp(std::round(32767 * x), -32768.0, 32767.0)) << x;
  }
}

}  // namespace
}  // namespace morvel
