#include "cli/settings.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace morvel {
namespace {

TEST(ParseInt, FollowsAtoiAndSaturates) {
  const std::vector<std::pair<const char*, int>> cases = {
      {"250", 250},
      {"250xyz", 250},
      {" \t\n+42", 42},
      {"-7", -7},
      {"abc", 0},
      {"", 0},
      {"- 5", 0},
      {"+-3", 0},
      {"2147483647", INT_MAX},
      {"2147483648", INT_MAX},
      {"99999999999", INT_MAX},
      {"-2147483648", INT_MIN},
      {"-99999999999", INT_MIN},
  };
  for (const auto& [text, value] : cases) {
    EXPECT_EQ(parse_int(text), value) << '"' << text << '"';
  }
}

TEST(ClampedSetting, MovesTheReadingIntoTheRange) {
  struct row {
    const char* text;
    int upsample_pct;
    int amplitude;
  };
  const std::vector<row> cases = {
      {"50", 100, 40},          {"1001", 1000, 40}, {"1", 100, 2},  {"99999999999", 1000, 40},
      {"-99999999999", 100, 2}, {"abc", 100, 2},    {"-7", 100, 2}, {"250xyz", 250, 40},
      {"30", 100, 30},
  };
  for (const row& r : cases) {
    EXPECT_EQ(clamped_setting(r.text, MORVEL_UPSAMPLE_PCT), r.upsample_pct) << r.text;
    EXPECT_EQ(clamped_setting(r.text, MORVEL_AMPLITUDE), r.amplitude) << r.text;
  }
}

}  // namespace
}  // namespace morvel
