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

TEST(ParseSettings, AppliesDefaultsAndClamps) {
  struct row {
    std::vector<const char*> args;
    int upsample_pct;
    int amplitude;
  };
  const std::vector<row> cases = {
      {{}, 100, 24},
      {{"50"}, 100, 24},
      {{"1001", "1"}, 1000, 2},
      {{"99999999999", "99999999999"}, 1000, 40},
      {{"-99999999999", "-99999999999"}, 100, 2},
      {{"abc", "abc"}, 100, 2},
      {{"-7", "0"}, 100, 2},
      {{"250xyz", "41"}, 250, 40},
      {{"333", "30", "7", "extra"}, 333, 30},
  };
  for (const row& r : cases) {
    std::vector<const char*> argv = {"morvel", "in.wav", "out.dmc"};
    argv.insert(argv.end(), r.args.begin(), r.args.end());
    const settings s = parse_settings(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(s.upsample_pct, r.upsample_pct) << r.args.size() << " settings";
    EXPECT_EQ(s.amplitude, r.amplitude) << r.args.size() << " settings";
  }
}

}  // namespace
}  // namespace morvel
