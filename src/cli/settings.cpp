/*
 * Reads numeric settings from text and words the notes about them. The other functions build on
 * parse_int, which accepts any text, and on is_plain_number, which tells whether that text was a
 * number alone. Ranges come from morvel_option_range at each call, so no limit is kept here.
 */
#include "cli/settings.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>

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
    // The bound leaves room for the digit. At -214748364 a digit 8 still fits and gives INT_MIN,
    // while 9 makes the bound -214748363, so the value saturates.
    if (value < (INT_MIN + digit) / 10) {
      value = INT_MIN;
      break;
    }
    value = value * 10 - digit;
  }
  if (negative) {
    return value;
  }
  // INT_MIN has no positive counterpart in int, so "2147483648" gives INT_MAX.
  return value == INT_MIN ? INT_MAX : -value;
}

int clamped_setting(const char* text, morvel_option option) {
  double min = 0;
  double max = 0;
  static_cast<void>(morvel_option_range(option, &min, &max));
  return std::clamp(parse_int(text), static_cast<int>(min), static_cast<int>(max));
}

// Stricter than parse_int: empty text, a lone sign, leading space and trailing letters all fail.
bool is_plain_number(const char* text) {
  const char* const digits = *text == '-' || *text == '+' ? text + 1 : text;
  const char* const end = digits + std::strlen(digits);
  return digits != end && std::all_of(digits, end, is_digit);
}

bool looks_like_a_rate(const char* text) {
  double lowest = 0;
  double highest = 0;
  static_cast<void>(morvel_option_range(MORVEL_RATE_HZ, &lowest, &highest));
  const int read = parse_int(text);
  // A reading greater than its clamped value was above the range, not below it.
  return is_plain_number(text) && read > clamped_setting(text, MORVEL_UPSAMPLE_PCT) &&
         read >= lowest && read <= highest;
}

std::string setting_note(const char* text, morvel_option option, const char* given_name) {
  const std::string name = given_name != nullptr           ? given_name
                           : option == MORVEL_UPSAMPLE_PCT ? "upsample_pct"
                                                           : "amplitude";
  const int read = parse_int(text);
  const int used = clamped_setting(text, option);
  const std::string using_text = "; using " + std::to_string(used) + "\n";
  // Tested before the range, since "abc" reads as 0 and would otherwise be reported as out of
  // range.
  if (!is_plain_number(text)) {
    return "morvel: " + name + " '" + text + "' is not a number" + using_text;
  }
  if (read == used) {
    return "";
  }
  // A value moved into the range is moved to the limit that it is now.
  return "morvel: " + name + " " + text + (read < used ? " is below " : " is above ") +
         std::to_string(used) + using_text;
}

}  // namespace morvel
