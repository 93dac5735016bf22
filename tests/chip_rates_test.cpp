// The chip's rate table, and how rates, sizes and addresses of its memory are written.
#include <gtest/gtest.h>

#include <cstdint>

#include "dmc/chip_numbers.h"
#include "dmc/chip_rates.h"

namespace morvel::test {
namespace {

TEST(ChipRates, AreEachRegionsClockOverItsPeriods) {
  // Each entry is a period in clock cycles, in the order of the rate index; a change of order
  // changes which rate an index names.
  const int ntsc[] = {428, 380, 340, 320, 286, 254, 226, 214, 190, 160, 142, 128, 106, 84, 72, 54};
  const int pal[] = {398, 354, 316, 298, 276, 236, 210, 198, 176, 148, 132, 118, 98, 78, 66, 50};
  for (int i = 0; i < chip_rate_count; ++i) {
    SCOPED_TRACE(i);
    // Multiplying a rate by its period must give back the region's clock, so one constant checks a
    // whole table.
    EXPECT_NEAR(chip_rate_hz({chip_region::ntsc, i}) * ntsc[i], 1789772.7272727, 1e-6);
    EXPECT_NEAR(chip_rate_hz({chip_region::pal, i}) * pal[i], 1662607.03125, 1e-6);
  }
  // Spot checks on the rates themselves: 1789772.73 / 54 = 33143.94 for index 15, and 1789772.73 /
  // 106 = 16884.65 for index 12.
  EXPECT_NEAR(chip_rate_hz({chip_region::ntsc, 15}), 33143.94, 0.005);
  EXPECT_NEAR(chip_rate_hz({chip_region::ntsc, 12}), 16884.65, 0.005);
}

TEST(ChipRates, ParseOnlyARegionAndAnIndexOfTheTable) {
  // The region must be in lower case and the index plain digits up to 15, with no sign or trailing
  // space. One leading zero is accepted, but "pal:0015" is refused although its value would be in
  // range. In the refused rows the region and index are fillers that are not compared.
  const struct {
    const char* text;
    bool taken;
    chip_region region;
    int index;
  } cases[] = {
      {"ntsc:0", true, chip_region::ntsc, 0},
      {"ntsc:15", true, chip_region::ntsc, 15},
      {"pal:3", true, chip_region::pal, 3},
      {"pal:03", true, chip_region::pal, 3},
      {"ntsc:16", false, {}, 0},
      {"ntsc:", false, {}, 0},
      {"ntsc", false, {}, 0},
      {"NTSC:1", false, {}, 0},
      {"pal:-1", false, {}, 0},
      {"pal:1 ", false, {}, 0},
      {"pal:0015", false, {}, 0},
      {"secam:1", false, {}, 0},
      {":1", false, {}, 0},
      {"33144", false, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // No accepted row expects ntsc:7, so a parser that returned true without storing a result
    // would be caught.
    chip_rate rate{chip_region::ntsc, 7};
    ASSERT_EQ(parse_chip_rate(c.text, rate), c.taken);
    if (c.taken) {
      EXPECT_EQ(rate.region, c.region);
      EXPECT_EQ(rate.index, c.index);
      // The name is written in one form whatever was typed: "pal:03" comes back as "pal:3".
      EXPECT_EQ(chip_rate_name(rate),
                std::string(region_name(c.region)) + ":" + std::to_string(c.index));
    }
  }
}

TEST(ChipNumbers, ParseByteCountsAndAddresses) {
  // Only a lower-case k is a suffix, and it multiplies by 1024, so "16k" is 16384. The limit is
  // 4294967295 and applies after multiplying: 4194304k is 4294967296, one too many, and is refused
  // even though the result type has 64 bits.
  const struct {
    const char* text;
    bool taken;
    std::uint64_t value;
  } counts[] = {
      {"16378", true, 16378}, {"16k", true, 16384},     {"4k", true, 4096},
      {"0", true, 0},         {"16K", false, 0},        {"k", false, 0},
      {"16kk", false, 0},     {"-1", false, 0},         {"1.5k", false, 0},
      {" 16", false, 0},      {"4294967296", false, 0}, {"", false, 0},
      {"4194304k", false, 0}, {"0x10", false, 0},       {"4294967295", true, 4294967295u},
  };
  for (const auto& c : counts) {
    SCOPED_TRACE(c.text);
    std::uint64_t value = 0;
    // The assertion ends the test at the first wrong verdict, so the value is compared only when
    // the verdict was right.
    ASSERT_EQ(parse_byte_count(c.text, value), c.taken);
    if (c.taken) {
      EXPECT_EQ(value, c.value);
    }
  }
  // Hexadecimal needs a "$" or "0x" prefix, with digits and the x in either case; bare digits are
  // decimal, so "C000" is refused. The highest address is 0xFFFF, which makes "$10000" and "65536"
  // the first refused values in each notation.
  const struct {
    const char* text;
    bool taken;
    std::uint32_t value;
  } addresses[] = {
      {"$C000", true, 0xC000},  {"$c040", true, 0xC040}, {"0xC000", true, 0xC000},
      {"0Xffc0", true, 0xFFC0}, {"49152", true, 49152},  {"$FFFF", true, 0xFFFF},
      {"$10000", false, 0},     {"65536", false, 0},     {"$", false, 0},
      {"0x", false, 0},         {"C000", false, 0},      {"$C000 ", false, 0},
      {"-49152", false, 0},     {"$-1", false, 0},       {"0xC00G", false, 0},
  };
  for (const auto& a : addresses) {
    SCOPED_TRACE(a.text);
    std::uint32_t value = 0;
    ASSERT_EQ(parse_address(a.text, value), a.taken);
    if (a.taken) {
      EXPECT_EQ(value, a.value);
    }
  }
}

}  // namespace
}  // namespace morvel::test
