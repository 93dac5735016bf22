#include "resample/resampler.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>

namespace morvel {

struct resampler_handle {
  soxr_t soxr = nullptr;
};

void resampler_deleter::operator()(resampler_handle* handle) const {
  soxr_delete(handle->soxr);
  delete handle;
}

namespace {

// Room for what the filter holds back: its delay, with a wide margin, in input samples when
// upsampling and in output samples when downsampling.
constexpr double held_back = 1024;

}  // namespace

int start_resampler(resampler& r, double input_rate, double output_rate, bool medium_quality) {
  if (!resamples_between(input_rate, output_rate)) {
    return -1;
  }
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality =
      soxr_quality_spec(medium_quality ? SOXR_MQ : SOXR_HQ, SOXR_LINEAR_PHASE);
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  soxr_error_t error = nullptr;
  soxr_t soxr = soxr_create(input_rate, output_rate, 1, &error, &io, &quality, &runtime);
  if (soxr == nullptr || error != nullptr) {
    soxr_delete(soxr);
    return -1;
  }
  r.handle.reset(new resampler_handle{soxr});
  r.ratio = output_rate / input_rate;
  return 0;
}

std::size_t max_resampled(const resampler& r, std::size_t count) {
  return static_cast<std::size_t>(
      std::ceil(static_cast<double>(count) * r.ratio + held_back * std::max(1.0, r.ratio)));
}

std::size_t resample(resampler& r, const float* samples, std::size_t count, float* out) {
  std::size_t produced = 0;
  std::size_t taken = 0;
  const std::size_t room = max_resampled(r, count);
  // A flush may need several calls before the filter is empty.
  do {
    std::size_t in_done = 0;
    std::size_t out_done = 0;
    soxr_process(r.handle->soxr, samples == nullptr ? nullptr : samples + taken, count - taken,
                 &in_done, out + produced, room - produced, &out_done);
    taken += in_done;
    produced += out_done;
    if (out_done == 0 && (samples == nullptr || taken == count || in_done == 0)) {
      break;
    }
  } while (produced < room);
  return produced;
}

}  // namespace morvel
