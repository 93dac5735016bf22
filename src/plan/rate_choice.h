#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

// The choice of one rate per sound within a budget of bytes: first the highest lowest quality
// of the set, then the highest mean. Each sample starts on a 64-byte boundary, so a sample
// costs whole 64-byte units, except the last of the set, which needs only its own bytes.
namespace morvel {

constexpr std::uint64_t plan_unit = 64;

// The whole units that bytes span.
inline std::uint64_t units_spanned(std::uint64_t bytes) {
  return (bytes + plan_unit - 1) / plan_unit;
}

// One way to take a sound: the units that it spans, the bytes from its first unit's start to
// its end (what it needs when it is the last sample), and its quality.
struct choice_option {
  std::uint64_t units = 0;
  std::uint64_t tail_bytes = 0;
  double quality_db = 0;
};

// The cost of a sound whose samples are parts of these lengths, each on a unit's start.
choice_option option_of_parts(const std::vector<std::uint64_t>& parts, double quality_db);

// Every quality that an option of a sound has, each once, lowest first: the floors that a
// choice's worst quality can take.
template <typename option>
std::vector<double> distinct_qualities(const std::vector<std::vector<option>>& sounds) {
  std::vector<double> floors;
  for (const std::vector<option>& options : sounds) {
    for (const option& o : options) {
      floors.push_back(o.quality_db);
    }
  }
  std::sort(floors.begin(), floors.end());
  floors.erase(std::unique(floors.begin(), floors.end()), floors.end());
  return floors;
}

struct rate_choice {
  std::vector<int> option;  // each sound's
  int last = -1;            // the sound placed last
  double worst_db = 0;
  double mean_db = 0;
};

// The bytes that the options take when sound last is placed last.
std::uint64_t bytes_taken(const std::vector<std::vector<choice_option>>& sounds,
                          const std::vector<int>& option, int last);

// The exact best choice, as a multiple-choice knapsack over units. Returns false when no
// choice fits; every sound needs one option at least.
[[nodiscard]] bool choose_rates(const std::vector<std::vector<choice_option>>& sounds,
                                std::uint64_t budget, rate_choice& choice);

}  // namespace morvel
