// The lanes give exactly the path of a counter stepped one target at a time, whether the lanes
// meet their first runs at once, late or never.
#include "dmc/counter_lanes.h"

#include <gtest/gtest.h>

#include "dmc/kernel_support.h"

#if MORVEL_FAST_KERNEL

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace morvel::test {
namespace {

using targets = std::vector<std::int8_t>;

// The result both sides are reduced to, so that one comparison covers the samples, the packed bits
// and the counter handed on to a next run.
struct path {
  std::vector<std::uint8_t> preview;  // four times the counter after each step
  std::vector<std::uint8_t> bits;     // 1 for a step up, the first in bit 0
  int last = 0;
};

// The plain loop that the lanes are held against. A target equal to the counter counts as up: from
// 32, targets 32, 32, 34 give 33 (up), 32 (down), 33 (up), so bits 0 and 2 are set.
path step_by_step(int counter, const targets& all) {
  path p;
  p.bits.assign((all.size() + 7) / 8, 0);
  for (std::size_t i = 0; i < all.size(); ++i) {
    const bool up = all[i] >= counter;
    // The clamp holds the value but not the bit: a counter at its top with a target no lower still
    // records a 1, and one at 0 with a target of -1 still records a 0.
    counter = std::clamp(counter + (up ? 1 : -1), 0, counter_max);
    p.preview.push_back(static_cast<std::uint8_t>(4 * counter));
    if (up) {
      p.bits[i / 8] = static_cast<std::uint8_t>(p.bits[i / 8] | 1 << (i % 8));
    }
  }
  p.last = counter;
  return p;
}

// The first count preview samples and bits of the lanes' buffers.
path kept(int last, const std::vector<std::uint8_t>& preview, const std::vector<std::uint8_t>& bits,
          std::size_t count) {
  path p;
  p.preview.assign(preview.begin(), preview.begin() + static_cast<std::ptrdiff_t>(count));
  p.bits.assign(bits.begin(), bits.begin() + static_cast<std::ptrdiff_t>((count + 7) / 8));
  // The bits after the last step are not part of the path, and step_by_step leaves them zero, so
  // they are cleared before comparing. With a count of 2049 the last byte keeps only bit 0 (mask
  // 0x01); a count that fills its last byte needs no mask.
  if (count % 8 != 0) {
    p.bits.back() = static_cast<std::uint8_t>(p.bits.back() & ((1u << (count % 8)) - 1));
  }
  p.last = last;
  return p;
}

path in_lanes(int counter, const targets& all, bool clamped) {
  // The targets sit in a buffer of full size with zeros behind them, whatever the count; all must
  // hold no more than lane_targets_max of them.
  targets buffer(lane_targets_max);
  std::copy(all.begin(), all.end(), buffer.begin());
  // Exactly the room for the samples: the lanes may write no further.
  std::vector<std::uint8_t> preview(all.size());
  std::vector<std::uint8_t> bits(lane_targets_max / 8);
  auto scratch = std::make_unique<lane_scratch>();
  const int last = run_counter(counter, buffer.data(), all.size(), clamped, *scratch,
                               preview.data(), bits.data());
  return kept(last, preview, bits, all.size());
}

void expect_same(const path& got, const path& expected, const std::string& what) {
  EXPECT_EQ(got.last, expected.last) << what;
  EXPECT_EQ(got.bits, expected.bits) << what;
  EXPECT_EQ(got.preview, expected.preview) << what;
}

struct pattern {
  const char* name;
  // False only where every target lies from 2 to 62. The counter then turns back by itself at both
  // ends, up from 0 and down from 63, so leaving out the clamp cannot change the path.
  bool reaches_limits;
  std::function<std::int8_t(std::size_t, std::mt19937&)> target;
};

const std::vector<pattern>& patterns() {
  static const std::vector<pattern> all = {
      {"noise", false,
       [](std::size_t, std::mt19937& r) { return static_cast<std::int8_t>(2 + r() % 61); }},
      {"slow ramp", false,
       [](std::size_t i, std::mt19937&) { return static_cast<std::int8_t>(2 + i / 97 % 61); }},
      {"constant", false, [](std::size_t, std::mt19937&) { return std::int8_t{40}; }},
      // No target ever falls between two paths in the middle: lanes that start apart never
      // meet, and every lane waits for the one before it.
      {"far above and below in turn", false,
       [](std::size_t i, std::mt19937&) { return static_cast<std::int8_t>(i % 2 ? 2 : 62); }},
      {"beyond both limits in turn", true,
       [](std::size_t i, std::mt19937&) { return static_cast<std::int8_t>(i % 2 ? -1 : 63); }},
      {"mostly beyond the limits", true,
       [](std::size_t, std::mt19937& r) {
         // Three draws in eight give -1, three give 63, and the other two take a second draw for a
         // target from 0 to 63.
         const unsigned pick = r() % 8;
         return static_cast<std::int8_t>(pick < 3 ? -1 : pick < 6 ? 63 : r() % 64);
       }},
      {"held at the top, then the middle", true,
       [](std::size_t i, std::mt19937&) { return static_cast<std::int8_t>(i < 101 ? 63 : 32); }},
  };
  return all;
}

TEST(RunCounter, MatchesOneStepAtATime) {
  std::mt19937 random(7);
  for (const pattern& p : patterns()) {
    // Counts of 1, 255 and 2049 end inside a byte of bits, and lane_targets_max fills the buffer.
    for (const std::size_t count : {std::size_t{1}, std::size_t{255}, std::size_t{2048},
                                    std::size_t{2049}, std::size_t{9000}, lane_targets_max}) {
      targets all(count);
      for (std::size_t i = 0; i < count; ++i) {
        all[i] = p.target(i, random);
      }
      for (const int start : {0, 1, 32, counter_max}) {
        const std::string what = std::string(p.name) + ", " + std::to_string(count) +
                                 " targets from " + std::to_string(start);
        const path expected = step_by_step(start, all);
        expect_same(in_lanes(start, all, true), expected, what + ", clamped");
        // Without clamping, only patterns that never push the counter past a limit have a defined
        // match with the clamped loop.
        if (!p.reaches_limits) {
          expect_same(in_lanes(start, all, false), expected, what);
        }
      }
    }
  }
}

// The holds that each sample drives at upsample_pct percent, one cycle of them.
std::vector<std::uint8_t> hold_cycle(int upsample_pct) {
  std::vector<std::uint8_t> cycle;
  int phase = phase_start;
  // Adding the same step modulo phase_per_bit must come back to the start, provided that
  // phase_start is below phase_per_bit. At 150 percent that takes two samples, with holds of 2 and
  // 1; at 200 percent one sample, held for 2.
  do {
    phase += upsample_pct;
    cycle.push_back(static_cast<std::uint8_t>(phase / phase_per_bit));
    phase %= phase_per_bit;
  } while (phase != phase_start);
  return cycle;
}

TEST(RunCounterHeld, MatchesTheSamplesRepeatedForTheirHolds) {
  std::mt19937 random(11);
  for (const int pct : {120, 125, 150, 200, 500, 800, 1000}) {
    const std::vector<std::uint8_t> cycle = hold_cycle(pct);
    for (const std::size_t samples : {std::size_t{1}, std::size_t{300}, std::size_t{5000}}) {
      held_lanes lanes;
      ASSERT_TRUE(make_held_lanes(cycle.data(), cycle.size(), samples, lanes)) << pct;
      // Lanes of whole cycles all begin at the same place in the cycle, so the same holds apply to
      // each of them.
      ASSERT_EQ(lanes.samples_per_lane % cycle.size(), 0u) << pct;
      for (const pattern& p : patterns()) {
        // One run covers at most lane_count lanes, so samples beyond that are left out of both
        // paths.
        const std::size_t taken = std::min(samples, lane_count * lanes.samples_per_lane);
        targets per_sample(lane_targets_max);
        targets per_bit;
        for (std::size_t k = 0; k < taken; ++k) {
          per_sample[k] = p.target(k, random);
          // Repeating each target for its hold turns the held run into a plain one: holds of 2 and
          // 1 make a, b, c into a, a, b, c, c.
          per_bit.insert(per_bit.end(), cycle[k % cycle.size()], per_sample[k]);
        }
        std::vector<std::uint8_t> preview(per_bit.size());
        std::vector<std::uint8_t> bits(lane_targets_max / 8);
        auto scratch = std::make_unique<lane_scratch>();
        // The number of samples and the number of bits are passed separately, since the holds make
        // them differ. Patterns that stay off the limits run unclamped here.
        const int last = run_counter_held(5, per_sample.data(), taken, per_bit.size(), lanes,
                                          p.reaches_limits, *scratch, preview.data(), bits.data());
        expect_same(kept(last, preview, bits, per_bit.size()), step_by_step(5, per_bit),
                    std::string(p.name) + ", " + std::to_string(pct) + " %, " +
                        std::to_string(taken) + " samples");
      }
    }
  }
}

TEST(ScaleToCounterTargets, MatchesCounterTargetForEverySampleAndAmplitude) {
  std::vector<std::int16_t> samples;
  // The loop counts in int because a 16-bit counter could never pass 32767 and end the loop.
  for (int s = -32768; s <= 32767; ++s) {
    samples.push_back(static_cast<std::int16_t>(s));
  }
  targets got(samples.size());
  for (int amplitude = amplitude_min; amplitude <= amplitude_max; ++amplitude) {
    scale_to_counter_targets(samples.data(), samples.size(), amplitude, got.data());
    for (std::size_t i = 0; i < samples.size(); ++i) {
      // Stops at the first mismatch, as one wrong amplitude could otherwise report up to 65536
      // failures.
      ASSERT_EQ(got[i], counter_target(samples[i], amplitude))
          << "sample " << samples[i] << " at " << amplitude;
    }
  }
}

TEST(MakeHeldLanes, RefusesCyclesLongerThanALane) {
  held_lanes lanes;
  // These percentages share no factor with 100, so their holds repeat only after 100 samples,
  // against at most 5 for the percentages that the held test accepts.
  for (const int pct : {101, 333, 999}) {
    const std::vector<std::uint8_t> cycle = hold_cycle(pct);
    EXPECT_FALSE(make_held_lanes(cycle.data(), cycle.size(), 4096, lanes)) << pct;
  }
}

}  // namespace
}  // namespace morvel::test

#else

namespace morvel::test {
namespace {

// The lanes belong to the fast kernel: a build without it reports their tests as not run.
TEST(RunCounter, NeedsTheFastKernel) {
  GTEST_SKIP() << "this build has no encoder kernel but the reference, so no counter lanes";
}

}  // namespace
}  // namespace morvel::test

#endif
