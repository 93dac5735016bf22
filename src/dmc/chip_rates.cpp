/*
 * Works out bit rates from a region's clock and its table of periods, and converts rates to and
 * from their names. Parsing splits the text at the colon, matches the region against the same
 * names that are printed, and writes its result only on success.
 */
#include "dmc/chip_rates.h"

#include <cstring>

namespace morvel {

namespace {

// NTSC's CPU runs at the 236.25/11 MHz master clock divided by 12, PAL's at 26601712.5 Hz by
// 16; the chip takes one bit every period of CPU cycles.
constexpr double ntsc_clock_hz = 236250000.0 / 11 / 12;
constexpr double pal_clock_hz = 26601712.5 / 16;

constexpr int ntsc_periods[chip_rate_count] = {428, 380, 340, 320, 286, 254, 226, 214,
                                               190, 160, 142, 128, 106, 84,  72,  54};
constexpr int pal_periods[chip_rate_count] = {398, 354, 316, 298, 276, 236, 210, 198,
                                              176, 148, 132, 118, 98,  78,  66,  50};

}  // namespace

double chip_rate_hz(chip_rate rate) {
  // The index isn't checked, so it must be 0..15. For ntsc:15 this is 1789772.7 / 54, about 33144
  // Hz.
  return rate.region == chip_region::ntsc ? ntsc_clock_hz / ntsc_periods[rate.index]
                                          : pal_clock_hz / pal_periods[rate.index];
}

const char* region_name(chip_region region) {
  return region == chip_region::ntsc ? "ntsc" : "pal";
}

bool parse_region(const char* text, chip_region& region) {
  for (const chip_region r : {chip_region::ntsc, chip_region::pal}) {
    if (std::strcmp(text, region_name(r)) == 0) {
      region = r;
      return true;
    }
  }
  return false;
}

bool parse_chip_rate(const char* text, chip_rate& rate) {
  const char* const colon = std::strchr(text, ':');
  if (colon == nullptr) {
    return false;
  }
  // Copied because strcmp needs the region's name to end where the colon stands.
  const std::string region_text(text, colon);
  chip_region region = chip_region::ntsc;
  if (!parse_region(region_text.c_str(), region)) {
    return false;
  }
  const char* digits = colon + 1;
  int index = 0;
  int count = 0;
  // Three digits at most keep index from overflowing. A fourth stays unread and fails the end
  // check below, so "ntsc:015" is 15 but "ntsc:0015" is refused.
  for (; *digits >= '0' && *digits <= '9' && count < 3; ++digits, ++count) {
    index = index * 10 + (*digits - '0');
  }
  if (count == 0 || *digits != '\0' || index >= chip_rate_count) {
    return false;
  }
  rate = {region, index};
  return true;
}

std::string chip_rate_name(chip_rate rate) {
  return std::string(region_name(rate.region)) + ":" + std::to_string(rate.index);
}

}  // namespace morvel
