#include "plan/rate_choice.h"

#include <algorithm>
#include <limits>

namespace morvel {

namespace {

constexpr double none = -std::numeric_limits<double>::infinity();

// The units that an option takes from the budget's whole units when it is the last sample:
// it may also use the budget's last, partial unit of rest bytes.
std::uint64_t last_units(const choice_option& o, std::uint64_t rest) {
  return o.tail_bytes > rest ? units_spanned(o.tail_bytes - rest) : 0;
}

// The most total quality over options of quality_floor or more within units, one sound placed
// last; the choice when some fits.
bool best_sum(const std::vector<std::vector<choice_option>>& sounds, std::uint64_t budget,
              double quality_floor, rate_choice& choice) {
  const std::uint64_t whole = budget / plan_unit;
  const std::uint64_t rest = budget % plan_unit;
  const std::size_t width = static_cast<std::size_t>(whole) + 1;
  const std::size_t n = sounds.size();
  // best[f][u]: the most quality of the sounds so far in u units, f of them placed last.
  std::vector<double> best[2] = {std::vector<double>(width, none),
                                 std::vector<double>(width, none)};
  best[0][0] = 0;
  // taken[i][f][u]: sound i's option on the best path to (f, u), and whether it is the last.
  std::vector<int> taken(n * 2 * width, -1);
  std::vector<char> was_last(n * 2 * width, 0);
  for (std::size_t i = 0; i < n; ++i) {
    std::vector<double> next[2] = {std::vector<double>(width, none),
                                   std::vector<double>(width, none)};
    for (std::size_t k = 0; k < sounds[i].size(); ++k) {
      const choice_option& o = sounds[i][k];
      if (o.quality_db < quality_floor) {
        continue;
      }
      for (int f = 0; f < 2; ++f) {
        for (int as_last = 0; as_last <= (f == 0 ? 1 : 0); ++as_last) {
          const std::uint64_t cost = as_last != 0 ? last_units(o, rest) : o.units;
          const int to = f + as_last;
          for (std::uint64_t u = 0; u + cost < width; ++u) {
            if (best[f][u] == none) {
              continue;
            }
            const std::size_t at = static_cast<std::size_t>(u + cost);
            const double value = best[f][u] + o.quality_db;
            if (value > next[to][at]) {
              next[to][at] = value;
              const std::size_t slot = (i * 2 + static_cast<std::size_t>(to)) * width + at;
              taken[slot] = static_cast<int>(k);
              was_last[slot] = static_cast<char>(as_last);
            }
          }
        }
      }
    }
    best[0].swap(next[0]);
    best[1].swap(next[1]);
  }
  const auto top = std::max_element(best[1].begin(), best[1].end());
  if (n == 0 || *top == none) {
    return false;
  }
  choice.option.assign(n, -1);
  choice.last = -1;
  std::uint64_t u = static_cast<std::uint64_t>(top - best[1].begin());
  int f = 1;
  for (std::size_t i = n; i-- > 0;) {
    const std::size_t slot = (i * 2 + static_cast<std::size_t>(f)) * width + u;
    const int k = taken[slot];
    const choice_option& o = sounds[i][static_cast<std::size_t>(k)];
    choice.option[i] = k;
    if (was_last[slot] != 0) {
      choice.last = static_cast<int>(i);
      u -= last_units(o, rest);
      f = 0;
    } else {
      u -= o.units;
    }
  }
  return true;
}

// Whether every sound can take an option of quality_floor or more within the budget.
bool fits_at(const std::vector<std::vector<choice_option>>& sounds, std::uint64_t budget,
             double quality_floor) {
  const std::uint64_t whole = budget / plan_unit;
  const std::uint64_t rest = budget % plan_unit;
  std::uint64_t sum = 0;
  std::uint64_t best_saving = 0;
  for (const std::vector<choice_option>& options : sounds) {
    std::uint64_t fewest = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t fewest_last = fewest;
    for (const choice_option& o : options) {
      if (o.quality_db >= quality_floor) {
        fewest = std::min(fewest, o.units);
        fewest_last = std::min(fewest_last, last_units(o, rest));
      }
    }
    if (fewest == std::numeric_limits<std::uint64_t>::max()) {
      return false;
    }
    sum += fewest;
    best_saving = std::max(best_saving, fewest - std::min(fewest, fewest_last));
  }
  return sum - best_saving <= whole;
}

}  // namespace

choice_option option_of_parts(const std::vector<std::uint64_t>& parts, double quality_db) {
  choice_option o;
  o.quality_db = quality_db;
  for (const std::uint64_t part : parts) {
    o.units += units_spanned(part);
  }
  o.tail_bytes =
      parts.empty() ? 0 : (o.units - units_spanned(parts.back())) * plan_unit + parts.back();
  return o;
}

std::uint64_t bytes_taken(const std::vector<std::vector<choice_option>>& sounds,
                          const std::vector<int>& option, int last) {
  std::uint64_t bytes = 0;
  for (std::size_t i = 0; i < sounds.size(); ++i) {
    const choice_option& o = sounds[i][static_cast<std::size_t>(option[i])];
    bytes += static_cast<int>(i) == last ? o.tail_bytes : o.units * plan_unit;
  }
  return bytes;
}

bool choose_rates(const std::vector<std::vector<choice_option>>& sounds, std::uint64_t budget,
                  rate_choice& choice) {
  // The highest floor that some choice reaches: one of the options' qualities.
  const std::vector<double> floors = distinct_qualities(sounds);
  std::size_t low = 0;
  std::size_t high = floors.size();
  if (high == 0 || !fits_at(sounds, budget, floors[0])) {
    return false;
  }
  // floors[low] fits, floors[high] (past the end) does not.
  while (high - low > 1) {
    const std::size_t mid = (low + high) / 2;
    (fits_at(sounds, budget, floors[mid]) ? low : high) = mid;
  }
  if (!best_sum(sounds, budget, floors[low], choice)) {
    return false;
  }
  choice.worst_db = std::numeric_limits<double>::infinity();
  double sum = 0;
  for (std::size_t i = 0; i < sounds.size(); ++i) {
    const double q = sounds[i][static_cast<std::size_t>(choice.option[i])].quality_db;
    choice.worst_db = std::min(choice.worst_db, q);
    sum += q;
  }
  choice.mean_db = sum / static_cast<double>(sounds.size());
  return true;
}

}  // namespace morvel
