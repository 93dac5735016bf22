#include "cli/options.h"

#include <getopt.h>

#include <cstring>

namespace morvel {

namespace {

enum long_only : int {
  no_preview_option = 256,
  start_option,
  mix_option,
  pad_option,
  max_bytes_option,
  plot_option,
  gain_option,
  normalize_option,
  min_peak_option,
  end_option,
  loop_option,
  chip_preview_option,
  chip_preview_rate_option,
  aim_option,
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
    {"verbose", no_argument, nullptr, 'v'},
    {"gain", required_argument, nullptr, gain_option},
    {"normalize", optional_argument, nullptr, normalize_option},
    {"min-peak", required_argument, nullptr, min_peak_option},
    {"end", required_argument, nullptr, end_option},
    {"loop", no_argument, nullptr, loop_option},
    {"chip-preview", required_argument, nullptr, chip_preview_option},
    {"chip-preview-rate", required_argument, nullptr, chip_preview_rate_option},
    {"aim", required_argument, nullptr, aim_option},
    {nullptr, 0, nullptr, 0},
};

// The library option that an option's value sets.
morvel_option library_option(int option) {
  switch (option) {
    case start_option:
      return MORVEL_START_LEVEL;
    case pad_option:
      return MORVEL_PAD;
    case max_bytes_option:
      return MORVEL_MAX_BYTES;
    case 'r':
      return MORVEL_RATE_HZ;
    case gain_option:
      return MORVEL_GAIN_DB;
    case normalize_option:
      return MORVEL_NORMALIZE;
    case min_peak_option:
      return MORVEL_MIN_PEAK;
    case end_option:
      return MORVEL_END_LEVEL;
    case chip_preview_rate_option:
      return MORVEL_CHIP_PREVIEW_RATE;
    case aim_option:
      return MORVEL_AIM;
    default:
      return MORVEL_AMPLITUDE;
  }
}

// Takes the value of the option just read; false when it is no good.
bool take_value(int option, const char* text, options& chosen, morvel_converter* converter) {
  switch (option) {
    case 'p':
      chosen.preview_path = text;
      return true;
    case plot_option:
      chosen.plot_path = text;
      return true;
    case chip_preview_option:
      chosen.chip_preview_path = text;
      return true;
    case 'r':
      chosen.rate_given = true;
      break;
    case 'a':
      chosen.amplitude_given = true;
      chosen.amplitude_auto = std::strcmp(text, "auto") == 0;
      break;
  }
  return morvel_set_string(converter, library_option(option), text) == MORVEL_OK;
}

bool takes_conversion_only(int option) {
  return option == 'p' || option == no_preview_option || option == mix_option ||
         option == pad_option || option == max_bytes_option || option == 'a' || option == 'q' ||
         option == plot_option || option == 'v' || option == gain_option ||
         option == normalize_option || option == min_peak_option || option == end_option ||
         option == loop_option || option == chip_preview_option ||
         option == chip_preview_rate_option || option == aim_option;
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

// No option is a digit, so an argument such as -5 is a value: upsample_pct and amplitude may be
// written negative.
bool starts_like_a_negative_number(const char* argument) {
  return argument[0] == '-' && argument[1] >= '0' && argument[1] <= '9';
}

}  // namespace

int parse_options(int argc, char** argv, options& chosen, morvel_converter* converter,
                  std::string& name, std::string& value) {
  // A leading + makes getopt stop at each argument that is not an option, which is kept and
  // passed over here, so that a negative number is never read as options; : reports a missing
  // value apart from an unknown option; getopt itself prints nothing.
  constexpr const char* short_options = "+:hVp:dr:a:qv";
  opterr = 0;
  // optind 0 makes getopt forget an earlier parse; a first call on argv[0] alone does that before
  // an argument is passed over.
  optind = 0;
  static_cast<void>(getopt_long(1, argv, short_options, long_options, nullptr));
  while (optind < argc) {
    if (starts_like_a_negative_number(argv[optind])) {
      chosen.positional.push_back(argv[optind++]);
      continue;
    }
    const int previous = optind;
    const int option = getopt_long(argc, argv, short_options, long_options, nullptr);
    if (option == -1) {
      if (optind > previous) {
        // getopt went past "--": every argument after it is no option.
        chosen.positional.insert(chosen.positional.end(), argv + optind, argv + argc);
        break;
      }
      chosen.positional.push_back(argv[optind++]);
      continue;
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
        static_cast<void>(morvel_set_int(converter, MORVEL_MIX, 1));
        break;
      case loop_option:
        static_cast<void>(morvel_set_int(converter, MORVEL_LOOP, 1));
        break;
      case 'd':
        chosen.decode = true;
        break;
      case 'v':
        chosen.verbose = true;
        break;
      case 'q':
        chosen.quality = true;
        static_cast<void>(morvel_set_int(converter, MORVEL_QUALITY, 1));
        break;
      default:
        if (option == normalize_option && optarg == nullptr) {
          // --normalize alone reaches the top of the levels that the library takes, as the
          // page's does; a level comes as --normalize=L.
          double lowest = 0;
          double top = 0;
          static_cast<void>(morvel_option_range(MORVEL_NORMALIZE, &lowest, &top));
          static_cast<void>(morvel_set_double(converter, MORVEL_NORMALIZE, top));
          break;
        }
        if (!take_value(option, optarg, chosen, converter)) {
          name = written;
          value = optarg;
          return option_bad_value;
        }
    }
  }
  return 0;
}

}  // namespace morvel
