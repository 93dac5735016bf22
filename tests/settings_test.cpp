/*
 * Runs tables of option text through the three steps from text to setting: reading a number,
 * moving it into the option's range, and wording a note for the user about what changed. Inputs
 * such as "250xyz" and "99999999999" come back in all three tables, so a change to the reading
 * shows in the later steps too. A failing row prints its own text.
 */
#include "cli/settings.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace morvel {
namespace {

TEST(ParseInt, FollowsAtoiAndSaturates) {
  // White space may stand before the sign but not after it, so "- 5" reads as 0. 2147483648 is one
  // past INT_MAX and must stop there, not wrap.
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
  // Each text is held against both ranges: "30" rises to 100 as a percentage but stays 30 as an
  // amplitude.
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

// What is not an optional sign and digits alone is not a number, whatever atoi makes of it.
TEST(SettingNote, SaysWhatTheReadingMadeOfTheText) {
  struct row {
    const char* text;
    morvel_option option;
    const char* note;
  };
  // An empty note means the text was taken as it stands. Not being a number comes first: "abc"
  // reads as 0, yet is not reported as below 100.
  const std::vector<row> cases = {
      {"150", MORVEL_UPSAMPLE_PCT, ""},
      {"+1000", MORVEL_UPSAMPLE_PCT, ""},
      {"040", MORVEL_AMPLITUDE, ""},
      {"abc", MORVEL_UPSAMPLE_PCT, "morvel: upsample_pct 'abc' is not a number; using 100\n"},
      {"250xyz", MORVEL_UPSAMPLE_PCT, "morvel: upsample_pct '250xyz' is not a number; using 250\n"},
      {" 30", MORVEL_AMPLITUDE, "morvel: amplitude ' 30' is not a number; using 30\n"},
      {"", MORVEL_AMPLITUDE, "morvel: amplitude '' is not a number; using 2\n"},
      {"-", MORVEL_AMPLITUDE, "morvel: amplitude '-' is not a number; using 2\n"},
      {"50", MORVEL_AMPLITUDE, "morvel: amplitude 50 is above 40; using 40\n"},
      {"1", MORVEL_AMPLITUDE, "morvel: amplitude 1 is below 2; using 2\n"},
      {"-5", MORVEL_UPSAMPLE_PCT, "morvel: upsample_pct -5 is below 100; using 100\n"},
      {"99999999999", MORVEL_UPSAMPLE_PCT,
       "morvel: upsample_pct 99999999999 is above 1000; using 1000\n"},
  };
  for (const row& r : cases) {
    EXPECT_EQ(setting_note(r.text, r.option), r.note) << '"' << r.text << '"';
  }
}

}  // namespace
}  // namespace morvel
