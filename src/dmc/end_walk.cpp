#include "dmc/end_walk.h"

#include <algorithm>
#include <cstdlib>

#include "dmc/dmc_encoder.h"
#include "dmc/limits.h"

namespace morvel {
namespace {

// The bits of the walk before its wavering: the steps, and the limit it passes, if any.
struct walk_plan {
  int steps = 0;  // bits up to the arrival at to
  int limit = 0;  // the limit absorbed on the way, when through_limit
  bool through_limit = false;
};

walk_plan plan_walk(int from, int to) {
  const int distance = std::abs(to - from);
  if (distance % 2 == 0) {
    return {distance, 0, false};
  }
  // An odd distance in whole bytes needs one step absorbed at a limit: the nearer way round.
  const int via_top = (level_max - from) + 1 + (level_max - to);
  const int via_bottom = (from - level_min) + 1 + (to - level_min);
  return via_top <= via_bottom ? walk_plan{via_top, level_max, true}
                               : walk_plan{via_bottom, level_min, true};
}

}  // namespace

std::size_t walk_bytes(int from, int to) {
  if (from == to) {
    return 0;
  }
  return static_cast<std::size_t>(plan_walk(from, to).steps + 7) / 8;
}

void make_walk(int& level, int to, std::uint8_t* stream, std::uint8_t* preview) {
  const std::size_t bytes = walk_bytes(level, to);
  const walk_plan plan = plan_walk(level, to);
  bool absorbed = !plan.through_limit;
  for (std::size_t bit = 0; bit < 8 * bytes; ++bit) {
    bool up = false;
    if (!absorbed) {
      // Towards the limit, and once more into it.
      up = plan.limit == level_max;
      absorbed = level == plan.limit;
    } else if (level != to) {
      up = to > level;
    } else {
      // At to: one step away from the nearer limit; the next bit comes back.
      up = to < 0;
    }
    stream[bit / 8] = static_cast<std::uint8_t>((stream[bit / 8] & ~(1u << (bit % 8))) |
                                                (static_cast<unsigned>(up) << (bit % 8)));
    level = step_level(level, up);
    preview[bit] = preview_sample(level);
  }
}

}  // namespace morvel
