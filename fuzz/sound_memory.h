#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "api_controls.h"

// Sound files in memory through libsndfile, for the API fuzz target and its seeds.
namespace morvel::fuzz {

// The interleaved samples as a file of libsndfile's format (SF_FORMAT_ major | subtype), or
// nothing when libsndfile does not write that format.
bytes write_sound(int format, int channels, int sample_rate, const std::vector<float>& samples);

// The frames and the rate that a file declares to libsndfile, or 0 and 0 when it does not read
// the file.
struct declared_sound {
  std::uint64_t frames = 0;
  double rate = 0;
};
declared_sound declared_by(const bytes& file);

}  // namespace morvel::fuzz
