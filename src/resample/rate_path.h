#pragma once

#include <cstddef>
#include <vector>

#include "dmc/block_encoder.h"
#include "dmc/rate_encoder.h"
#include "resample/resampler.h"

namespace morvel {

// The rate path: the input resampled straight to the bit rate, then encoded one sample a bit.
struct rate_path {
  resampler resampling;
  bool at_bit_rate = false;  // the input is already at the bit rate and is not resampled
  rate_encoder encoder;
  std::vector<float> input;
  std::vector<float> output;
  double input_rate = 0;
  double bit_rate = 0;
  // With a length, the sound at the bit rate is cut or completed with silence to exactly that
  // many samples.
  std::uint64_t length = 0;
  std::uint64_t made = 0;
  // Called with every block of samples at the bit rate once it is encoded, for the measure.
  void (*tap)(void* context, const float* samples, std::size_t count) = nullptr;
  void* tap_context = nullptr;
};

// Returns 0, or -1 when the resampler refuses the rates.
[[nodiscard]] int start_rate_path(rate_path& path, double input_rate, double bit_rate,
                                  double amplitude, bool search, int start_level);

// The rate path on sound already at the bit rate, which input_rate had before; it is encoded
// as it comes.
void start_rate_path_at_bit_rate(rate_path& path, double input_rate, double bit_rate,
                                 double amplitude, bool search, int start_level);

// Resamples count samples (16-bit, or floats of full scale 1.0) to the bit rate, as floats of
// full scale 1.0; with data_ends, the filter's last samples follow. Returns how many, in
// path.output.
std::size_t resample_block(rate_path& path, const std::int16_t* samples, std::size_t count,
                           bool data_ends);
std::size_t resample_float_block(rate_path& path, const float* samples, std::size_t count,
                                 bool data_ends);

block_encoder rate_block_encoder(rate_path& path);

}  // namespace morvel
