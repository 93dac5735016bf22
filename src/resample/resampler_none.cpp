// The resampler of a build without libsoxr, such as the page's WebAssembly core: it refuses
// every pair of rates, so the rate path there takes only frames already at the bit rate.
#include "resample/resampler.h"

namespace morvel {

struct resampler_handle {};

void resampler_deleter::operator()(resampler_handle* handle) const {
  delete handle;
}

int start_resampler(resampler&, double, double) {
  return -1;
}

std::size_t max_resampled(const resampler&, std::size_t) {
  return 0;
}

std::size_t resample(resampler&, const float*, std::size_t, float*) {
  return 0;
}

}  // namespace morvel
