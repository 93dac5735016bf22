#pragma once

#include <cstdint>
#include <string>

// The console chip's sixteen bit rates: the CPU clock of each region divided by a period.
namespace morvel {

enum class chip_region { ntsc, pal };

constexpr int chip_rate_count = 16;

// A rate of the table, as "ntsc:15" names it.
struct chip_rate {
  chip_region region = chip_region::ntsc;
  int index = 15;
};

// The rate in Hz; index is 0..15.
double chip_rate_hz(chip_rate rate);

// "ntsc" or "pal".
const char* region_name(chip_region region);

// "ntsc:N" or "pal:N", N 0..15 in decimal digits, and nothing else.
[[nodiscard]] bool parse_chip_rate(const char* text, chip_rate& rate);

// "ntsc" or "pal".
[[nodiscard]] bool parse_region(const char* text, chip_region& region);

// "ntsc:15".
std::string chip_rate_name(chip_rate rate);

}  // namespace morvel
