/*
 * Turns a setting's name and text into a checked value in plan_settings, and maps setting numbers
 * to names. set_plan_setting compares the name with each known key and gives the text to the
 * parser or rule for that key. Numbers parsed here go through a local variable first, so a refused
 * value doesn't reach the settings.
 */
#include "plan/plan_setting.h"

#include <cstdlib>
#include <cstring>

#include "dmc/chip_numbers.h"
#include "plan/converter_rules.h"

namespace morvel {

namespace {

constexpr std::uint64_t banks_max = 256;
constexpr std::uint64_t threads_max = 64;

// An assembler's segment name: a letter or '_', then letters, digits and '_'.
bool is_segment_name(const char* text) {
  const auto letter = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  };
  // Also refuses an empty text, whose first character is the terminator.
  if (!letter(*text)) {
    return false;
  }
  for (; *text != '\0'; ++text) {
    if (!letter(*text) && !(*text >= '0' && *text <= '9')) {
      return false;
    }
  }
  return true;
}

// Decimal digits from 1 to most.
bool parse_small(const char* text, std::uint64_t most, int& value) {
  std::uint64_t count = 0;
  // The parser is the one used for byte sizes, so a text with a 'k' is turned away first: banks
  // and threads are plain counts. Zero is refused as well; no bank switching is the default, not a
  // value to ask for.
  if (std::strchr(text, 'k') != nullptr || !parse_byte_count(text, count) || count == 0 ||
      count > most) {
    return false;
  }
  // The cast can't lose anything, as the count is already known to be no more than most, which is
  // 256 at the largest.
  value = static_cast<int>(count);
  return true;
}

// The settings' names, by morvel_plan_setting.
constexpr const char* setting_names[] = {
    nullptr, "region",  "base",           "budget",    "banks",    "bank-size",
    "level", "segment", "tables-segment", "normalize", "previews", "threads",
};

}  // namespace

const char* plan_setting_name(int setting) {
  // Number 0 and negative numbers also give null. The bound follows the array's length, so a new
  // setting needs its name at the index of its number.
  return setting > 0 && setting < static_cast<int>(sizeof setting_names / sizeof *setting_names)
             ? setting_names[setting]
             : nullptr;
}

bool set_plan_setting(plan_settings& s, const char* name, const char* value) {
  const std::string key = name;
  std::uint64_t count = 0;
  if (key == "region") {
    return parse_region(value, s.region);
  }
  if (key == "base") {
    return parse_address(value, s.base);
  }
  if (key == "budget") {
    // Zero is refused because in the stored settings it stands for all of the memory.
    if (!parse_byte_count(value, count) || count == 0) {
      return false;
    }
    s.budget = count;
    return true;
  }
  if (key == "banks") {
    return parse_small(value, banks_max, s.banks);
  }
  if (key == "threads") {
    return parse_small(value, threads_max, s.threads);
  }
  if (key == "bank-size") {
    if (!parse_byte_count(value, count) || (count != 4096 && count != 8192 && count != 16384)) {
      return false;
    }
    s.bank_size = static_cast<std::uint32_t>(count);
    return true;
  }
  if (key == "level" || key == "normalize") {
    const bool level = key == "level";
    // The converter's own rules decide which values are allowed, and they run before atoi, which
    // reports no errors. A level of 0 can pass, but not a normalize of 0.
    if (!converter_takes(level ? MORVEL_START_LEVEL : MORVEL_NORMALIZE, value) ||
        (!level && std::atoi(value) == 0)) {
      return false;
    }
    (level ? s.level : s.normalize) = std::atoi(value);
    return true;
  }
  if ((key == "segment" || key == "tables-segment") && is_segment_name(value)) {
    (key == "segment" ? s.segment : s.tables_segment) = value;
    return true;
  }
  // Unknown names end here, and so do segment names that failed their check; "previews" has a name
  // in the table but isn't set through this function.
  return false;
}

}  // namespace morvel
