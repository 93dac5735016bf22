#include "dmc/search_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace morvel {
namespace {

constexpr int top = static_cast<int>(search_levels) - 1;

// Searches one more bit: each level keeps the cheaper of its two ways in, plus its own squared
// error against the target.
void search_bit(search_encoder& search, float target) {
  float next[search_levels];
  // Kept apart from the ring, which as bytes might alias the metrics.
  std::uint8_t from_above[search_levels];
  if (search.chip) {
    search_chip_bit(*search.chip, search.metrics, from_above, target,
                    search.chip->filtered[search.fed % search_ring]);
    std::memcpy(search.decisions[search.fed % search_ring], from_above, sizeof from_above);
    search.targets[search.fed % search_ring] = target;
    ++search.fed;
    return;
  }
  const float* metrics = search.metrics;
  for (std::size_t i = 0; i < search_levels; ++i) {
    const float below = metrics[i];
    const float above = metrics[i + 2];
    const bool above_wins = above < below;
    const float error = static_cast<float>(static_cast<int>(i) + level_min) - target;
    next[i] = (above_wins ? above : below) + error * error;
    from_above[i] = above_wins;
  }
  std::memcpy(search.metrics + 1, next, sizeof next);
  search.metrics[0] = next[0];
  search.metrics[search_levels + 1] = next[top];
  std::memcpy(search.decisions[search.fed % search_ring], from_above, sizeof from_above);
  search.targets[search.fed % search_ring] = target;
  ++search.fed;
}

// Subtracts the cheapest metric from all of them, so that they keep their precision however
// long the input, and returns its level, the lowest of equal ones.
int renormalise(search_encoder& search) {
  float* metrics = search.metrics + 1;
  // Halving in place keeps every step a plain loop over arrays.
  float least[search_levels];
  std::memcpy(least, metrics, sizeof least);
  for (std::size_t width = search_levels / 2; width > 0; width /= 2) {
    for (std::size_t i = 0; i < width; ++i) {
      least[i] = std::min(least[i], least[i + width]);
    }
  }
  const int best =
      static_cast<int>(std::find(metrics, metrics + search_levels, least[0]) - metrics);
  for (std::size_t i = 0; i < search_levels + 2; ++i) {
    search.metrics[i] -= least[0];
  }
  return best;
}

// The level before a bit, from the level after it and the way in that won.
int level_before(int level, std::uint8_t from_above) {
  return std::clamp(level + (from_above ? 1 : -1), 0, top);
}

// The bit that led into a level by the way that won.
unsigned bit_into(int level, std::uint8_t from_above) {
  return level == top || (level != 0 && !from_above);
}

// Follows the winning ways back from level best after the last bit fed, until the path meets
// the one traced before or reaches the first undecided bit.
void trace_back(search_encoder& search, int best) {
  std::uint64_t bit = search.fed - 1;
  int level = best;
  for (;;) {
    std::uint8_t& on_path = search.path[bit % search_ring];
    if (bit < search.traced && on_path == level) {
      break;
    }
    on_path = static_cast<std::uint8_t>(level);
    if (bit == search.decided) {
      break;
    }
    level = level_before(level, search.decisions[bit % search_ring][level]);
    --bit;
  }
  search.traced = search.fed;
}

// Whether the traced path leaves from the counter after the decided bits. It may not: the
// cheapest path now can have parted from the one decided before within the delay.
bool path_leaves_from_decided(const search_encoder& search) {
  const std::size_t slot = search.decided % search_ring;
  const int first = search.path[slot];
  return level_before(first, search.decisions[slot][first]) == search.level - level_min;
}

// Searches the undecided bits again from the decided counter alone, so that the cheapest path
// found next leaves from it; returns the cheapest level after the last bit.
int search_again_from_decided(search_encoder& search) {
  const std::uint64_t fed = search.fed;
  std::fill(std::begin(search.metrics), std::end(search.metrics),
            std::numeric_limits<float>::infinity());
  const int start = search.level - level_min;
  if (search.chip) {
    restart_chip_costs(*search.chip);
  }
  search.metrics[start + 1] = 0;
  search.metrics[0] = search.metrics[1];
  search.metrics[search_levels + 1] = search.metrics[search_levels];
  search.fed = search.decided;
  search.traced = search.decided;
  while (search.fed < fed) {
    search_bit(search, search.targets[search.fed % search_ring]);
  }
  return renormalise(search);
}

// Traces the cheapest path from level best back to the decided bits, searching again when it
// does not leave from the decided counter.
void trace_decidable_path(search_encoder& search, int best) {
  trace_back(search, best);
  if (!path_leaves_from_decided(search)) {
    trace_back(search, search_again_from_decided(search));
  }
}

// Writes the next count bits of the traced path, replayed from the decided counter.
encoded_bytes emit_bits(search_encoder& search, std::size_t count, std::uint8_t* stream,
                        std::uint8_t* preview) {
  encoded_bytes out;
  int level = search.level;
  unsigned byte = 0;
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t slot = (search.decided + k) % search_ring;
    const int on_path = search.path[slot];
    const unsigned bit = bit_into(on_path, search.decisions[slot][on_path]);
    byte |= bit << (k % 8);
    const int before = level;
    level = step_level(level, bit != 0);
    if (search.chip) {
      decide_chip_bit(*search.chip, before, level, search.chip->filtered[slot]);
    }
    preview[out.preview++] = preview_sample(level);
    if (k % 8 == 7 || k + 1 == count) {
      stream[out.stream++] = static_cast<std::uint8_t>(byte);
      byte = 0;
    }
  }
  search.level = level;
  search.decided += count;
  return out;
}

}  // namespace

void start_search(search_encoder& search, int start_level) {
  search = search_encoder{};
  std::fill(std::begin(search.metrics), std::end(search.metrics),
            std::numeric_limits<float>::infinity());
  search.metrics[start_level - level_min + 1] = 0;
  search.metrics[0] = search.metrics[1];
  search.metrics[search_levels + 1] = search.metrics[search_levels];
  search.level = start_level;
}

void weigh_as_chip(search_encoder& search, double bit_rate, int start_level) {
  search.chip = std::make_unique<chip_costs>();
  start_chip_costs(*search.chip, bit_rate, start_level);
}

encoded_bytes search_targets(search_encoder& search, const float* targets, std::size_t count,
                             std::uint8_t* stream, std::uint8_t* preview) {
  encoded_bytes out;
  for (std::size_t k = 0; k < count; ++k) {
    if (search.chip) {
      search.chip->filtered[search.fed % search_ring] = filter_target(*search.chip, targets[k]);
    }
    search_bit(search, targets[k]);
    if (search.fed % 8 != 0) {
      continue;
    }
    const int best = renormalise(search);
    if (search.fed - search.decided > search_delay) {
      trace_decidable_path(search, best);
      const encoded_bytes made = emit_bits(search, 8, stream + out.stream, preview + out.preview);
      out.stream += made.stream;
      out.preview += made.preview;
    }
  }
  return out;
}

encoded_bytes finish_search(search_encoder& search, std::uint8_t* stream, std::uint8_t* preview) {
  if (search.fed == search.decided) {
    return {};
  }
  trace_decidable_path(search, renormalise(search));
  return emit_bits(search, search.fed - search.decided, stream, preview);
}

bool finish_search_at(search_encoder& search, int end_level, std::uint8_t* stream,
                      std::uint8_t* preview, encoded_bytes& made) {
  if (search.fed == search.decided) {
    made = {};
    return search.level == end_level;
  }
  // The undecided bits searched again from the decided counter alone, so that every finite
  // metric is a path that leaves from it.
  search_again_from_decided(search);
  const int end = end_level - level_min;
  if (!std::isfinite(search.metrics[end + 1])) {
    made = finish_search(search, stream, preview);
    return false;
  }
  trace_back(search, end);
  made = emit_bits(search, search.fed - search.decided, stream, preview);
  return true;
}

}  // namespace morvel
