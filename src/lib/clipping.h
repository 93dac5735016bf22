#pragma once

#include <cstddef>
#include <cstdint>

// The samples that a conversion clips: beyond 16 bits when the exact path scales them, or beyond
// the counter's reach on the rate path.
namespace morvel {

struct clipping {
  std::uint64_t samples = 0;  // the samples counted
  std::uint64_t clipped = 0;
  double peak = 0;  // the largest size that scaling gave, in 16-bit units (full scale 32768)
};

// Counts the samples at the bit rate, times scale, that lie beyond the counter's reach: 32
// levels either way.
void count_clipped_targets(const float* samples, std::size_t count, double scale, clipping& clips);

// Whether more than a thousandth of the samples clipped.
inline bool clips_audibly(const clipping& clips) {
  return clips.clipped * 1000 > clips.samples;
}

}  // namespace morvel
