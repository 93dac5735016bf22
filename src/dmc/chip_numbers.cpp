/*
 * Reads sizes and addresses digit by digit, accepting a text only as a whole. The shared digit
 * reader moves the text pointer to the first character that is no digit, and each caller then
 * judges what is left there.
 */
#include "dmc/chip_numbers.h"

namespace morvel {

namespace {

constexpr std::uint64_t count_max = 0xFFFFFFFF;

int digit_value(char c, int base) {
  int value = -1;
  if (c >= '0' && c <= '9') {
    value = c - '0';
  } else if (c >= 'a' && c <= 'f') {
    value = c - 'a' + 10;
  } else if (c >= 'A' && c <= 'F') {
    value = c - 'A' + 10;
  }
  return value < base ? value : -1;
}

// Digits of base up to limit; text moves past them.
bool parse_digits(const char*& text, int base, std::uint64_t limit, std::uint64_t& value) {
  value = 0;
  const char* const first = text;
  for (int digit = 0; (digit = digit_value(*text, base)) >= 0; ++text) {
    value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    // Checked after each digit, so value is at most 2^32 - 1 before the next multiplication and
    // can't overflow 64 bits.
    if (value > limit) {
      return false;
    }
  }
  return text != first;
}

}  // namespace

bool parse_byte_count(const char* text, std::uint64_t& value) {
  if (!parse_digits(text, 10, count_max, value)) {
    return false;
  }
  if (*text == 'k' && text[1] == '\0') {
    value *= 1024;
    // "4194303k" passes; "4194304k" is 2^32 and fails.
    return value <= count_max;
  }
  return *text == '\0';
}

bool parse_address(const char* text, std::uint32_t& value) {
  int base = 10;
  if (*text == '$') {
    base = 16;
    ++text;
  } else if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text += 2;
  }
  std::uint64_t read = 0;
  // A bare "$" or "0x" fails here for want of digits, and value keeps what it held.
  if (!parse_digits(text, base, 0xFFFF, read) || *text != '\0') {
    return false;
  }
  value = static_cast<std::uint32_t>(read);
  return true;
}

}  // namespace morvel
