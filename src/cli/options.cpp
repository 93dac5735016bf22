#include "cli/options.h"

#include <getopt.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "dmc/limits.h"

namespace morvel {

namespace {

enum long_only : int {
  no_preview_option = 256,
  start_option,
  mix_option,
  pad_option,
  max_bytes_option,
  plot_option,
};

const struct option long_options[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"preview", required_argument, nullptr, 'p'},
    {"no-preview", no_argument, nullptr, no_preview_option},
    {"start", required_argument, nullptr, start_option},
    {"mix", no_argument, nullptr, mix_option},
    {"pad", required_argument, nullptr, pad_option},
    {"max-bytes", required_argument, nullptr, max_bytes_option},
    {"decode", no_argument, nullptr, 'd'},
    {"rate", required_argument, nullptr, 'r'},
    {"amplitude", required_argument, nullptr, 'a'},
    {"quality", no_argument, nullptr, 'q'},
    {"plot", required_argument, nullptr, plot_option},
    {nullptr, 0, nullptr, 0},
};

// A whole decimal number from min to max, and nothing after it.
bool parse_number(const char* text, long long min, long long max, long long& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtoll(text, &end, 10);
  return end != text && *end == '\0' && errno == 0 && value >= min && value <= max;
}

// A decimal number from min to max, fractions allowed, and nothing after it.
bool parse_decimal(const char* text, double min, double max, double& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtod(text, &end);
  return end != text && *end == '\0' && errno == 0 && value >= min && value <= max;
}

// BLOCK or BLOCK+EXTRA, with BLOCK at least 1.
bool parse_length_rule(const char* text, length_rule& rule) {
  char* end = nullptr;
  errno = 0;
  const unsigned long long block = std::strtoull(text, &end, 10);
  if (end == text || errno != 0 || block == 0 || text[0] == '-' || text[0] == '+') {
    return false;
  }
  unsigned long long extra = 0;
  if (*end == '+') {
    const char* extra_text = end + 1;
    extra = std::strtoull(extra_text, &end, 10);
    if (end == extra_text || errno != 0 || extra_text[0] == '-' || extra_text[0] == '+') {
      return false;
    }
  }
  rule = {block, extra};
  return *end == '\0';
}

// Takes the value of the option just read; false when it is no good.
bool take_value(int option, const char* text, options& chosen) {
  long long number = 0;
  switch (option) {
    case 'p':
      chosen.preview_path = text;
      return true;
    case start_option:
      if (!parse_number(text, level_min, level_max, number)) {
        return false;
      }
      chosen.start_level = static_cast<int>(number);
      return true;
    case pad_option:
      return parse_length_rule(text, chosen.pad);
    case max_bytes_option:
      if (!parse_number(text, 1, INT64_MAX, number)) {
        return false;
      }
      chosen.max_bytes = static_cast<std::uint64_t>(number);
      return true;
    case 'r':
      return parse_decimal(text, rate_min, rate_max, chosen.rate);
    case 'a':
      chosen.amplitude_auto = std::strcmp(text, "auto") == 0;
      return chosen.amplitude_auto ||
             parse_decimal(text, amplitude_min, amplitude_max, chosen.amplitude);
    case plot_option:
      chosen.plot_path = text;
      return true;
  }
  return true;
}

bool takes_conversion_only(int option) {
  return option == 'p' || option == no_preview_option || option == mix_option ||
         option == pad_option || option == max_bytes_option || option == 'a' || option == 'q' ||
         option == plot_option;
}

const char* long_name_of(int option) {
  for (const struct option& o : long_options) {
    if (o.val == option) {
      return o.name;
    }
  }
  return "";
}

// A long option as written up to any "=value", or the letter of a short one.
std::string option_as_written(const char* argument, int option) {
  const std::string text = argument;
  if (text.compare(0, 2, "--") == 0) {
    return text.substr(0, text.find('='));
  }
  const bool failed = option == '?' || option == ':';
  const int letter = failed ? optopt : option;
  return letter > 0 && letter < 128 ? std::string("-") + static_cast<char>(letter) : text;
}

}  // namespace

int parse_options(int argc, char** argv, options& chosen, std::string& name, std::string& value) {
  // A leading + stops at the first argument that is not an option, and : reports a missing
  // value apart from an unknown option; getopt itself prints nothing.
  opterr = 0;
  optind = 0;
  for (;;) {
    const int previous = optind == 0 ? 1 : optind;
    const int option = getopt_long(argc, argv, "+:hVp:dr:a:q", long_options, nullptr);
    if (option == -1) {
      break;
    }
    const std::string written = option_as_written(argv[previous], option);
    if (chosen.conversion_only == nullptr && takes_conversion_only(option)) {
      chosen.conversion_only = long_name_of(option);
    }
    switch (option) {
      case '?':
        name = written;
        return option_unknown;
      case ':':
        name = written;
        return option_missing_value;
      case 'h':
        chosen.help = true;
        break;
      case 'V':
        chosen.version = true;
        break;
      case no_preview_option:
        chosen.preview_path = nullptr;
        break;
      case mix_option:
        chosen.mix = true;
        break;
      case 'd':
        chosen.decode = true;
        break;
      case 'q':
        chosen.quality = true;
        break;
      default:
        if (!take_value(option, optarg, chosen)) {
          name = written;
          value = optarg;
          return option_bad_value;
        }
    }
  }
  chosen.positional = optind;
  return 0;
}

}  // namespace morvel
