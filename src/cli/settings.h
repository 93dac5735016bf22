#pragma once

#include "morvel/morvel.h"

// The exact path's positional settings, upsample_pct and amplitude, which the command line
// reads as C's atoi does and moves into their ranges without a message.
namespace morvel {

// Reads text as atoi does (leading white space, an optional sign, the digits that follow, 0 when
// there are none), saturating at the limits of int instead of overflowing.
int parse_int(const char* text);

// The text read by parse_int, moved into the option's range.
int clamped_setting(const char* text, morvel_option option);

}  // namespace morvel
