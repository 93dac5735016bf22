#pragma once

#include "dmc/limits.h"

namespace morvel {

struct settings {
  int upsample_pct = upsample_pct_default;
  int amplitude = amplitude_default;
};

// Reads text as atoi does (leading white space, an optional sign, the digits that follow, 0 when
// there are none), saturating at the limits of int instead of overflowing.
int parse_int(const char* text);

// The settings from the optional third and fourth arguments, each clamped to its limits.
settings parse_settings(int argc, const char* const* argv);

}  // namespace morvel
