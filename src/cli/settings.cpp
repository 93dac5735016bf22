#include "cli/settings.h"

#include <algorithm>
#include <climits>
#include <cstddef>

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

int clamped_setting(const char* text, morvel_option option) {
  double min = 0;
  double max = 0;
  static_cast<void>(morvel_option_range(option, &min, &max));
  return std::clamp(parse_int(text), static_cast<int>(min), static_cast<int>(max));
}

}  // namespace morvel
