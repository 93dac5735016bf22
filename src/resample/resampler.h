#pragma once

#include <cstddef>
#include <memory>

namespace morvel {

struct resampler_handle;
struct resampler_deleter {
  void operator()(resampler_handle* handle) const;
};

// A streaming band-limited resampler of one channel of float samples, high quality and linear
// phase.
struct resampler {
  std::unique_ptr<resampler_handle, resampler_deleter> handle;
  double ratio = 1;  // output samples per input sample
};

// The output rate is at most this many times the input rate, and at least its inverse, so that
// the buffers stay small.
constexpr double max_rate_ratio = 256;

constexpr bool resamples_between(double input_rate, double output_rate) {
  return output_rate <= input_rate * max_rate_ratio && input_rate <= output_rate * max_rate_ratio;
}

// Returns 0, or -1 when the rates are refused. A listening copy may take the medium quality,
// whose filter is shorter.
[[nodiscard]] int start_resampler(resampler& r, double input_rate, double output_rate,
                                  bool medium_quality = false);

// The most output samples that resampling count more input samples, or finishing, can give.
std::size_t max_resampled(const resampler& r, std::size_t count);

// Resamples count input samples into out, which holds max_resampled(count); returns how many.
// Without input (samples nullptr) it gives the last samples that the filter still holds.
std::size_t resample(resampler& r, const float* samples, std::size_t count, float* out);

}  // namespace morvel
