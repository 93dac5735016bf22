#include "dmc/search_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "dmc/limits.h"

namespace morvel {
namespace {

struct searched {
  std::vector<std::uint8_t> stream;
  std::vector<std::uint8_t> preview;
};

// Feeds the targets in pieces of the given sizes (the last repeated), then finishes.
searched run_search(const std::vector<float>& targets, int start_level,
                    const std::vector<std::size_t>& pieces) {
  search_encoder search;
  start_search(search, start_level);
  searched out;
  out.stream.resize((targets.size() + search_delay + 7) / 8 + 1);
  out.preview.resize(targets.size() + search_delay);
  encoded_bytes made;
  std::size_t piece = 0;
  for (std::size_t done = 0; done < targets.size();) {
    const std::size_t n =
        std::min(pieces[std::min(piece++, pieces.size() - 1)], targets.size() - done);
    const encoded_bytes step =
        search_targets(search, targets.data() + done, n, out.stream.data() + made.stream,
                       out.preview.data() + made.preview);
    made.stream += step.stream;
    made.preview += step.preview;
    done += n;
  }
  const encoded_bytes rest =
      finish_search(search, out.stream.data() + made.stream, out.preview.data() + made.preview);
  out.stream.resize(made.stream + rest.stream);
  out.preview.resize(made.preview + rest.preview);
  return out;
}

int step(int level, unsigned bit) {
  return bit ? std::min(level + 1, level_max) : std::max(level - 1, level_min);
}

// The search's cost of a path of levels: the sum of each level's squared error.
double path_cost(const std::vector<int>& levels, const std::vector<float>& targets) {
  double cost = 0;
  for (std::size_t n = 0; n < levels.size(); ++n) {
    const double error = levels[n] - static_cast<double>(targets[n]);
    cost += error * error;
  }
  return cost;
}

// The cheapest cost over all paths, or over those that end at end_level when it is one of the
// counter's levels; 1e300 when none does.
double brute_force_cost(const std::vector<float>& targets, int start_level,
                        int end_level = level_max + 1) {
  double best = 1e300;
  std::vector<int> levels(targets.size());
  for (std::uint32_t bits = 0; bits < (1u << targets.size()); ++bits) {
    int level = start_level;
    for (std::size_t n = 0; n < targets.size(); ++n) {
      level = step(level, (bits >> n) & 1u);
      levels[n] = level;
    }
    if (end_level <= level_max && level != end_level) {
      continue;
    }
    best = std::min(best, path_cost(levels, targets));
  }
  return best;
}

// Checks that the stream, bit 0 first, steps the counter through the preview's levels, and
// returns those levels.
std::vector<int> decoded_levels(const searched& out, std::size_t bits, int start_level) {
  EXPECT_EQ(out.preview.size(), bits);
  EXPECT_EQ(out.stream.size(), (bits + 7) / 8);
  std::vector<int> levels;
  int level = start_level;
  for (std::size_t k = 0; k < bits && k / 8 < out.stream.size(); ++k) {
    level = step(level, (out.stream[k / 8] >> (k % 8)) & 1u);
    levels.push_back(level);
    EXPECT_EQ(out.preview[k], 4 * level + 128) << "bit " << k;
  }
  if (bits % 8 != 0 && !out.stream.empty()) {
    EXPECT_EQ(out.stream.back() >> (bits % 8), 0) << "unused high bits stay clear";
  }
  return levels;
}

std::vector<float> random_targets(std::mt19937& random, std::size_t count, float low, float high) {
  std::uniform_real_distribution<float> value(low, high);
  std::vector<float> targets(count);
  for (float& t : targets) {
    t = value(random);
  }
  return targets;
}

TEST(SearchEncoder, FindsTheCheapestPathOfAllPaths) {
  struct search_case {
    int start_level;
    float low, high;  // the targets' range, beyond the counter's limits at the ends
  };
  const search_case cases[] = {
      {level_min, -40, -20}, {level_min + 1, -36, 0}, {0, -40, 40},
      {-1, -3, 3},           {level_max - 1, 0, 36},  {level_max, 20, 40},
  };
  std::mt19937 random(7);
  for (const search_case& c : cases) {
    for (const std::size_t count : {1, 2, 7, 8, 9, 15}) {
      for (int trial = 0; trial < 3; ++trial) {
        SCOPED_TRACE(testing::Message()
                     << "start " << c.start_level << " bits " << count << " trial " << trial);
        const std::vector<float> targets = random_targets(random, count, c.low, c.high);
        const searched out = run_search(targets, c.start_level, {count});
        const std::vector<int> levels = decoded_levels(out, count, c.start_level);
        const double best = brute_force_cost(targets, c.start_level);
        EXPECT_NEAR(path_cost(levels, targets), best, 1e-4 * (1 + best));
      }
    }
  }
}

// Ending at a level: the cheapest of the paths that end there, or, where none can within the
// bits, no promise.
TEST(SearchEncoder, EndsAtALevelOnTheCheapestPathThatDoes) {
  struct search_case {
    int start_level;
    float low, high;
    int end_level;
  };
  const search_case cases[] = {
      {0, -10, 10, 0},
      {0, -10, 10, 4},
      {0, 20, 40, -2},
      {-1, -3, 3, 2},
      {0, -3, 3, 1},
      {level_min, -40, -30, -31},
      {level_max - 2, 28, 40, level_max},
      {0, -40, 40, 12},
  };
  std::mt19937 random(5);
  for (const search_case& c : cases) {
    for (const std::size_t count : {8, 16}) {
      SCOPED_TRACE(testing::Message()
                   << "start " << c.start_level << " end " << c.end_level << " bits " << count);
      const std::vector<float> targets = random_targets(random, count, c.low, c.high);
      search_encoder search;
      start_search(search, c.start_level);
      searched out;
      out.stream.resize(count / 8 + 1);
      out.preview.resize(count);
      encoded_bytes made =
          search_targets(search, targets.data(), count, out.stream.data(), out.preview.data());
      encoded_bytes rest;
      const bool ended = finish_search_at(search, c.end_level, out.stream.data() + made.stream,
                                          out.preview.data() + made.preview, rest);
      out.stream.resize(made.stream + rest.stream);
      out.preview.resize(made.preview + rest.preview);
      const std::vector<int> levels = decoded_levels(out, count, c.start_level);
      const double best = brute_force_cost(targets, c.start_level, c.end_level);
      EXPECT_EQ(ended, best < 1e300);
      if (ended) {
        EXPECT_EQ(levels.back(), c.end_level);
        EXPECT_NEAR(path_cost(levels, targets), best, 1e-4 * (1 + best));
      } else {
        const double any = brute_force_cost(targets, c.start_level);
        EXPECT_NEAR(path_cost(levels, targets), any, 1e-4 * (1 + any));
      }
    }
  }
}

// A target that wanders at random within -limit..limit.
std::vector<float> wandering_targets(std::size_t count, float limit) {
  std::mt19937 random(11);
  std::normal_distribution<float> move(0, 1.5f);
  std::vector<float> targets(count);
  float value = 0;
  for (float& t : targets) {
    value = std::clamp(value + move(random), -limit, limit);
    t = value;
  }
  return targets;
}

// The cheapest cost over all paths, by a search that keeps every decision to the end.
double whole_search_cost(const std::vector<float>& targets, int start_level) {
  constexpr int levels = level_max - level_min + 1;
  std::vector<double> cost(levels, 1e300);
  cost[static_cast<std::size_t>(start_level - level_min)] = 0;
  for (const float target : targets) {
    std::vector<double> next(levels, 1e300);
    for (int from = 0; from < levels; ++from) {
      for (const unsigned bit : {0u, 1u}) {
        const int to = step(from + level_min, bit) - level_min;
        const double error = to + level_min - static_cast<double>(target);
        next[static_cast<std::size_t>(to)] =
            std::min(next[static_cast<std::size_t>(to)],
                     cost[static_cast<std::size_t>(from)] + error * error);
      }
    }
    cost = next;
  }
  return *std::min_element(cost.begin(), cost.end());
}

// A path can change the parity of its levels only at a limit, so the cheapest path may part
// from the decided one further back than the delay; the search then starts again from the
// decided counter, and loses little to a search that decides nothing before the end.
TEST(SearchEncoder, DecidingLateCostsLittleOverTheWholeSearch) {
  for (const float limit : {20.0f, 28.0f, 33.0f, 40.0f}) {
    const std::vector<float> targets = wandering_targets(20000, limit);
    for (const int start : {level_min, 0, level_max}) {
      const searched out = run_search(targets, start, {targets.size()});
      const double best = whole_search_cost(targets, start);
      EXPECT_LE(path_cost(decoded_levels(out, targets.size(), start), targets), 1.02 * best)
          << "targets within " << limit << ", start " << start;
    }
  }
}

TEST(SearchEncoder, GivesTheSameBitsThroughEveryBlockSplit) {
  // Both limits are met, and the count leaves a part byte.
  const std::vector<float> targets = wandering_targets(3001, 40);
  const searched whole = run_search(targets, 0, {targets.size()});
  decoded_levels(whole, targets.size(), 0);
  const std::vector<std::vector<std::size_t>> splits = {{1}, {3}, {8}, {13}, {7, 64}, {1000}};
  for (const auto& pieces : splits) {
    SCOPED_TRACE(testing::Message() << "first piece " << pieces[0]);
    const searched split = run_search(targets, 0, pieces);
    EXPECT_EQ(split.stream, whole.stream);
    EXPECT_EQ(split.preview, whole.preview);
  }
}

TEST(SearchEncoder, FollowsATargetWithinALevel) {
  // A slow sine in range: the cheapest path stays near it however long the input.
  std::vector<float> targets(200000);
  for (std::size_t n = 0; n < targets.size(); ++n) {
    targets[n] = 20.0f * static_cast<float>(std::sin(static_cast<double>(n) * 0.001)) - 0.5f;
  }
  const searched out = run_search(targets, 0, {4096});
  const std::vector<int> levels = decoded_levels(out, targets.size(), 0);
  for (std::size_t n = 100; n < levels.size(); n += 997) {
    EXPECT_LE(std::abs(levels[n] - targets[n]), 1.5f) << "bit " << n;
  }
}

}  // namespace
}  // namespace morvel
