#pragma once

namespace morvel {

struct settings {
  int upsample_pct = 100;
  int amplitude = 24;
};

constexpr int upsample_pct_min = 100;
constexpr int upsample_pct_max = 1000;
constexpr int amplitude_min = 2;
constexpr int amplitude_max = 40;

// Reads text as atoi does (leading white space, an optional sign, the digits that follow, 0 when
// there are none), saturating at the limits of int instead of overflowing.
int parse_int(const char* text);

// The settings from the optional third and fourth arguments, each clamped to its limits.
settings parse_settings(int argc, const char* const* argv);

}  // namespace morvel
