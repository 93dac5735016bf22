// The chip's rates on the command line: --rate ntsc:N and pal:N convert as their Hz do, and the
// settings line and -v name the index.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_morvel.h"
#include "test_support.h"

namespace morvel::test {
namespace {

TEST(CliChip, TakesARateOfTheTableAndNamesIt) {
  const struct {
    const char* rate;
    const char* hz;  // the table's Hz, as the settings line writes it
  } rows[] = {
      {"ntsc:15", "33143.93939393939"},
      {"ntsc:0", "4181.711979609176"},
      {"pal:3", "5579.218225671141"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.rate);
    const bytes wave = mono16_wave(tone(2000), 11025);
    const outputs named = convert(wave, {"-v", "-q", "--rate", r.rate});
    const outputs in_hz = convert(wave, {"-q", "--rate", r.hz});
    ASSERT_EQ(named.run.status, 0) << named.run.err;
    EXPECT_EQ(named.run.out,
              std::string("rate: ") + r.hz + " (" + r.rate + "); amplitude: 24; search\n");
    EXPECT_EQ(in_hz.run.out, std::string("rate: ") + r.hz + "; amplitude: 24; search\n");
    EXPECT_EQ(named.stream, in_hz.stream);
    EXPECT_EQ(named.preview, in_hz.preview);
    const std::string made = named.run.err;
    EXPECT_NE(made.find(std::string(" at ") + r.hz + " Hz (" + r.rate + "), ending at level"),
              std::string::npos)
        << made;
  }
  for (const char* bad : {"ntsc:16", "pal:", "secam:1", "ntsc:1k"}) {
    const outputs refused = convert(mono16_wave(tone(100)), {"--rate", bad});
    EXPECT_EQ(refused.run.status, 1);
    EXPECT_EQ(refused.run.err.substr(0, refused.run.err.find('\n')),
              std::string("morvel: bad value '") + bad + "' for --rate");
  }
}

}  // namespace
}  // namespace morvel::test
