#pragma once

#include <cstddef>

// The ranges of the settings and of the counter, and the sizes that follow from them.
namespace morvel {

// The output bit rate as a percentage of the input's sample rate.
constexpr int upsample_pct_min = 100;
constexpr int upsample_pct_max = 1000;
constexpr int upsample_pct_default = 100;

// The gain: a full-scale sample spans -amplitude..amplitude counter levels.
constexpr int amplitude_min = 2;
constexpr int amplitude_max = 40;
constexpr int amplitude_default = 24;

// The counter's 64 levels.
constexpr int level_min = -32;
constexpr int level_max = 31;

// The resampling phase counts in hundredths of an output bit; a sample adds upsample_pct of
// them and every bit takes one whole bit's worth.
constexpr int phase_per_bit = 100;
// One unit short of a bit, so that the first bit reads the first sample.
constexpr int phase_start = phase_per_bit - 1;

// The most bits that one sample drives: the phase carried in is at most phase_start.
constexpr std::size_t most_bits_per_sample(int upsample_pct) {
  return static_cast<std::size_t>((phase_start + upsample_pct) / phase_per_bit);
}
constexpr std::size_t max_hold = most_bits_per_sample(upsample_pct_max);

static_assert(upsample_pct_min >= phase_per_bit, "a bit reads at most one sample");

}  // namespace morvel
