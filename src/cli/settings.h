#pragma once

#include <string>

#include "morvel/morvel.h"

// The exact path's positional settings, upsample_pct and amplitude, which the command line
// reads as C's atoi does and moves into their ranges, saying so.
namespace morvel {

// Reads text as atoi does (leading white space, an optional sign, the digits that follow, 0 when
// there are none), saturating at the limits of int instead of overflowing.
int parse_int(const char* text);

// The text read by parse_int, moved into the option's range.
int clamped_setting(const char* text, morvel_option option);

// Whether text is an optional sign and digits alone.
bool is_plain_number(const char* text);

// Whether text, given as upsample_pct, is above its range and a bit rate in Hz that --rate
// takes: most likely a rate given in upsample_pct's place.
bool looks_like_a_rate(const char* text);

// "" when text is a number within the option's range, and otherwise the line that says what the
// reading made of it: "morvel: upsample_pct 'abc' is not a number; using 100" for text that is
// not an optional sign and digits alone, "morvel: amplitude 50 is above 40; using 40" for one
// that is moved to a limit. name is the setting's name in the note, by default the command line's.
std::string setting_note(const char* text, morvel_option option, const char* name = nullptr);

}  // namespace morvel
