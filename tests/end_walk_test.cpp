// The walk to an end level, from every level to every other, against the fewest whole bytes
// that any path of bits needs, found by following every level a bit at a time.
#include "dmc/end_walk.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "dmc/dmc_decoder.h"
#include "dmc/dmc_encoder.h"
#include "dmc/limits.h"

namespace morvel {
namespace {

constexpr int levels = level_max - level_min + 1;

// The fewest whole bytes of any bits that take the counter from from to to.
std::size_t fewest_bytes(int from, int to) {
  std::array<bool, levels> reached{};
  reached[static_cast<std::size_t>(from - level_min)] = true;
  for (std::size_t bits = 0;; ++bits) {
    if (bits % 8 == 0 && reached[static_cast<std::size_t>(to - level_min)]) {
      return bits / 8;
    }
    std::array<bool, levels> next{};
    for (int level = level_min; level <= level_max; ++level) {
      if (reached[static_cast<std::size_t>(level - level_min)]) {
        next[static_cast<std::size_t>(step_level(level, true) - level_min)] = true;
        next[static_cast<std::size_t>(step_level(level, false) - level_min)] = true;
      }
    }
    reached = next;
  }
}

TEST(EndWalk, TakesTheFewestBytesFromEveryLevelToEveryOther) {
  for (int from = level_min; from <= level_max; ++from) {
    for (int to = level_min; to <= level_max; ++to) {
      SCOPED_TRACE(testing::Message() << "from " << from << " to " << to);
      const std::size_t bytes = walk_bytes(from, to);
      ASSERT_EQ(bytes, fewest_bytes(from, to));
      ASSERT_LE(bytes, walk_bytes_max);
      std::vector<std::uint8_t> stream(bytes, 0xFF);
      std::vector<std::uint8_t> preview(8 * bytes);
      int level = from;
      make_walk(level, to, stream.data(), preview.data());
      EXPECT_EQ(level, to);
      // The stream replays to its preview, which ends at to.
      dmc_decoder decoder{from};
      std::vector<std::uint8_t> replayed(8 * bytes);
      decode_stream_bytes(decoder, stream.data(), bytes, replayed.data());
      EXPECT_EQ(replayed, preview);
      EXPECT_EQ(decoder.level, to);
    }
  }
}

}  // namespace
}  // namespace morvel
