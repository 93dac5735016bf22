#include "cli/settings.h"

#include <algorithm>
#include <climits>

namespace morvel {

namespace {

bool is_space(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

int parse_int(const char* text) {
  while (is_space(*text)) {
    ++text;
  }
  const bool negative = *text == '-';
  if (*text == '-' || *text == '+') {
    ++text;
  }
  // Accumulate the magnitude as a negative number: its range reaches INT_MIN.
  int value = 0;
  for (; is_digit(*text); ++text) {
    const int digit = *text - '0';
    if (value < (INT_MIN + digit) / 10) {
      value = INT_MIN;
      break;
    }
    value = value * 10 - digit;
  }
  if (negative) {
    return value;
  }
  return value == INT_MIN ? INT_MAX : -value;
}

settings parse_settings(int argc, const char* const* argv) {
  settings result;
  if (argc > 3) {
    result.upsample_pct = std::clamp(parse_int(argv[3]), upsample_pct_min, upsample_pct_max);
  }
  if (argc > 4) {
    result.amplitude = std::clamp(parse_int(argv[4]), amplitude_min, amplitude_max);
  }
  return result;
}

}  // namespace morvel
