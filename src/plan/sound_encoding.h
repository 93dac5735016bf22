#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "plan/plan_types.h"
#include "plan/rate_quality.h"
#include "plan/sound_reading.h"

// Each sound of a set encoded at every rate that it allows, with the search, between the set's
// level at both ends, and measured against its one reference.
namespace morvel {

// A sound ready to encode: its samples (trimmed unless asked not to), the same as a WAV file
// for the converter, and its reference.
struct prepared_sound {
  sound_samples sound;
  double peak = 0;  // the largest sample's size, full scale 1.0
  std::vector<std::uint8_t> wave;
  quality_reference reference;
};

[[nodiscard]] int prepare_sound(const void* file, std::size_t size, const plan_sound& request,
                                prepared_sound& prepared, std::string& message);

// The lengths of the parts of a stream of bytes: 16 n + 1 each, at most 4081, the fewest whose
// sum holds it. The stream is padded to their sum.
std::vector<std::uint64_t> part_lengths(std::uint64_t bytes);

// The sound at rate index of the set's region. A loop longer than one part gives no candidate:
// made is then false.
[[nodiscard]] int encode_at_rate(const prepared_sound& prepared, const plan_sound& request,
                                 const plan_settings& settings, int index,
                                 rate_candidate& candidate, bool& made, std::string& message);

// Every sound at each of its allowed rates, settings.threads encodings at once; candidates[i]
// holds sound i's, lowest rate first.
[[nodiscard]] int encode_all(const std::vector<prepared_sound>& prepared,
                             const std::vector<plan_sound>& requests, const plan_settings& settings,
                             std::vector<std::vector<rate_candidate>>& candidates,
                             std::string& message);

}  // namespace morvel
