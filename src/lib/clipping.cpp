#include "lib/clipping.h"

#include <cmath>

#include "quality/amplitude_scan.h"

namespace morvel {

void count_clipped_targets(const float* samples, std::size_t count, double scale, clipping& clips) {
  // The reach that a chosen amplitude keeps the peak within, so that no chosen gain clips.
  for (std::size_t i = 0; i < count; ++i) {
    const double target = static_cast<double>(samples[i]) * scale;
    clips.clipped += std::fabs(target) > scan_peak_ceiling ? 1 : 0;
  }
  clips.samples += count;
}

}  // namespace morvel
