#include "cli/plan_options.h"

#include <getopt.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "cli/options.h"
#include "dmc/chip_numbers.h"
#include "dmc/chip_rates.h"
#include "morvel/morvel.h"

namespace morvel {

namespace {

enum plan_option : int {
  list_option = 256,
  region_option,
  base_option,
  budget_option,
  banks_option,
  bank_size_option,
  level_option,
  segment_option,
  tables_segment_option,
  previews_option,
};

const struct option plan_long_options[] = {
    {"help", no_argument, nullptr, 'h'},
    {"list", required_argument, nullptr, list_option},
    {"out", required_argument, nullptr, 'o'},
    {"region", required_argument, nullptr, region_option},
    {"base", required_argument, nullptr, base_option},
    {"budget", required_argument, nullptr, budget_option},
    {"banks", required_argument, nullptr, banks_option},
    {"bank-size", required_argument, nullptr, bank_size_option},
    {"level", required_argument, nullptr, level_option},
    {"segment", required_argument, nullptr, segment_option},
    {"tables-segment", required_argument, nullptr, tables_segment_option},
    {"previews", no_argument, nullptr, previews_option},
    {nullptr, 0, nullptr, 0},
};

constexpr int banks_max = 256;

struct converter_deleter {
  void operator()(morvel_converter* c) const { morvel_converter_free(c); }
};

// An assembler's segment name: a letter or '_', then letters, digits and '_'.
bool is_segment_name(const char* text) {
  const auto letter = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  };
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

// The level, as the converter takes --start's.
bool parse_level(const char* text, int& level) {
  const std::unique_ptr<morvel_converter, converter_deleter> c(morvel_converter_new());
  if (c == nullptr || morvel_set_string(c.get(), MORVEL_START_LEVEL, text) != MORVEL_OK) {
    return false;
  }
  level = std::atoi(text);
  return true;
}

bool take_value(int option, const char* text, plan_options& chosen) {
  plan_settings& s = chosen.settings;
  std::uint64_t count = 0;
  switch (option) {
    case list_option:
      chosen.list_path = text;
      return true;
    case 'o':
      chosen.out_dir = text;
      return *text != '\0';
    case region_option:
      return parse_region(text, s.region);
    case base_option:
      return parse_address(text, s.base);
    case budget_option:
      if (!parse_byte_count(text, count) || count == 0) {
        return false;
      }
      s.budget = count;
      return true;
    case banks_option:
      if (!parse_byte_count(text, count) || count == 0 || count > banks_max ||
          std::strchr(text, 'k') != nullptr) {
        return false;
      }
      s.banks = static_cast<int>(count);
      return true;
    case bank_size_option:
      if (!parse_byte_count(text, count) || (count != 4096 && count != 8192 && count != 16384)) {
        return false;
      }
      s.bank_size = static_cast<std::uint32_t>(count);
      return true;
    case level_option:
      return parse_level(text, s.level);
    case segment_option:
    case tables_segment_option:
      if (!is_segment_name(text)) {
        return false;
      }
      (option == segment_option ? s.segment : s.tables_segment) = text;
      return true;
  }
  return false;
}

// A long option as written up to any "=value", or the letter of a short one.
std::string as_written(const char* argument, int option) {
  const std::string text = argument;
  if (text.compare(0, 2, "--") == 0) {
    return text.substr(0, text.find('='));
  }
  const int letter = option == '?' || option == ':' ? optopt : option;
  return letter > 0 && letter < 128 ? std::string("-") + static_cast<char>(letter) : text;
}

}  // namespace

int parse_plan_options(int argc, char** argv, plan_options& chosen, std::string& name,
                       std::string& value) {
  constexpr const char* short_options = "+:ho:";
  opterr = 0;
  optind = 0;
  static_cast<void>(getopt_long(1, argv, short_options, plan_long_options, nullptr));
  while (optind < argc) {
    const int previous = optind;
    const int option = getopt_long(argc, argv, short_options, plan_long_options, nullptr);
    if (option == -1) {
      if (optind > previous) {
        chosen.sounds.insert(chosen.sounds.end(), argv + optind, argv + argc);
        break;
      }
      chosen.sounds.push_back(argv[optind++]);
      continue;
    }
    name = as_written(argv[previous], option);
    switch (option) {
      case '?':
        return option_unknown;
      case ':':
        return option_missing_value;
      case 'h':
        chosen.help = true;
        break;
      case previews_option:
        chosen.previews = true;
        break;
      default:
        if (!take_value(option, optarg, chosen)) {
          value = optarg;
          return option_bad_value;
        }
    }
  }
  return 0;
}

}  // namespace morvel
