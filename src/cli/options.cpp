#include "cli/options.h"

#include <getopt.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "dmc/chip_memory.h"
#include "dmc/chip_rates.h"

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
  chip_option,
  trim_option,
  force_option,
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
    {"chip", optional_argument, nullptr, chip_option},
    {"trim", no_argument, nullptr, trim_option},
    {"force", no_argument, nullptr, force_option},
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

// The command line takes an option's values besides its default: a default that the library also
// takes where it means none (a rate of 0, --end 64) is no value that it offers.
bool within_range(const morvel_converter* converter, morvel_option option) {
  double min = 0;
  double max = 0;
  double none = 0;
  double value = 0;
  if (morvel_option_range(option, &min, &max) != MORVEL_OK ||
      morvel_option_default(option, &none) != MORVEL_OK || (none >= min && none <= max)) {
    return true;
  }
  return morvel_get_double(converter, option, &value) == MORVEL_OK && value != none;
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
  return morvel_set_string(converter, library_option(option), text) == MORVEL_OK &&
         within_range(converter, library_option(option));
}

bool takes_conversion_only(int option) {
  return option == 'p' || option == no_preview_option || option == mix_option ||
         option == pad_option || option == max_bytes_option || option == 'a' || option == 'q' ||
         option == plot_option || option == 'v' || option == gain_option ||
         option == normalize_option || option == min_peak_option || option == end_option ||
         option == loop_option || option == chip_option || option == trim_option ||
         option == force_option || option == chip_preview_option ||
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

// --normalize alone reaches the top of the levels that the library takes, as the page's does;
// a level comes as --normalize=L.
void normalize_to_top(morvel_converter* converter) {
  double lowest = 0;
  double top = 0;
  static_cast<void>(morvel_option_range(MORVEL_NORMALIZE, &lowest, &top));
  static_cast<void>(morvel_set_double(converter, MORVEL_NORMALIZE, top));
}

// Notes which of the options that --chip stands for were given.
void note_chip_option(int option, const char* value, chip_request& chip) {
  switch (option) {
    case 'r':
      chip.rate_given = true;
      break;
    case 'q':
      chip.quality_given = true;
      break;
    case 'a':
    case gain_option:
    case normalize_option:
      chip.loudness_given = true;
      break;
    case end_option:
      chip.end_given = true;
      break;
    case pad_option:
      chip.pad_given = true;
      break;
    case loop_option:
      chip.loop_given = true;
      break;
    case start_option:
      chip.start = value;
      break;
  }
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

// The long options that name, written without its dashes, stands for as getopt reads it: the
// one of that name, or else every one that it begins.
std::vector<const struct option*> options_named(const std::string& name) {
  std::vector<const struct option*> found;
  for (const struct option* o = long_options; o->name != nullptr; ++o) {
    if (name == o->name) {
      return {o};
    }
    if (std::strncmp(o->name, name.c_str(), name.size()) == 0) {
      found.push_back(o);
    }
  }
  return found;
}

// The number of letters inserted, removed, replaced or swapped with their neighbour that turn
// a into b.
std::size_t edit_distance(const std::string& a, const std::string& b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) {
    for (std::size_t j = 0; j <= b.size(); ++j) {
      if (i == 0 || j == 0) {
        d[i][j] = i + j;
        continue;
      }
      d[i][j] = std::min(
          {d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

// The long option closest to name, when it is close: a slip of one letter in three at most,
// and closer than any other option.
std::vector<std::string> close_option(const std::string& name) {
  std::vector<std::string> closest;
  std::size_t best = name.size() / 3 + 1;
  for (const struct option* o = long_options; o->name != nullptr; ++o) {
    const std::size_t distance = edit_distance(name, o->name);
    if (distance < best) {
      best = distance;
      closest = {o->name};
    } else if (distance == best) {
      closest.clear();
    }
  }
  return closest;
}

// What getopt refused as no option of its: a long option's name that is ambiguous, or that
// came with a value it does not take, or else an unknown one, with a close option, if any.
int refused_option(const char* argument, option_mistake& mistake) {
  const std::string written = mistake.name.substr(std::min<std::size_t>(2, mistake.name.size()));
  if (std::strncmp(argument, "--", 2) != 0 || written.empty()) {
    return option_unknown;
  }
  const std::vector<const struct option*> named = options_named(written);
  if (named.size() == 1 && named[0]->has_arg == no_argument &&
      std::strchr(argument, '=') != nullptr) {
    mistake.name = std::string("--") + named[0]->name;
    return option_takes_no_value;
  }
  if (named.size() > 1) {
    for (const struct option* o : named) {
      mistake.near_names.push_back(std::string("--") + o->name);
    }
    return option_ambiguous;
  }
  for (const std::string& close : close_option(written)) {
    mistake.near_names.push_back("--" + close);
  }
  return option_unknown;
}

struct converter_deleter {
  void operator()(morvel_converter* converter) const { morvel_converter_free(converter); }
};

// Whether the library takes text as the value of option, on a converter of its own.
bool library_takes(morvel_option option, const std::string& text) {
  const std::unique_ptr<morvel_converter, converter_deleter> scratch(morvel_converter_new());
  return scratch != nullptr && morvel_set_string(scratch.get(), option, text.c_str()) == MORVEL_OK;
}

// Where the word after an option is read as a positional argument: after --normalize alone,
// whose level comes only as --normalize=L, and after --pad's value, whose +EXTRA takes no
// space.
struct stray_words {
  int after_normalize = -1;  // the index of the argument after a bare --normalize
  int after_pad = -1;        // the index of the argument after --pad's value
  const char* pad = nullptr;
  bool pad_joined = false;  // the value came as --pad=VALUE
};

// The word at index, read as a positional argument, as its option probably meant it.
void take_stray_word(const stray_words& strays, int index, const char* word, options& chosen) {
  if (!chosen.meant.empty()) {
    return;
  }
  if (index == strays.after_normalize && library_takes(MORVEL_NORMALIZE, word)) {
    chosen.meant = std::string("--") + long_name_of(normalize_option) + "=" + word;
  } else if (index == strays.after_pad && word[0] == '+' &&
             library_takes(MORVEL_PAD, std::string(strays.pad) + word)) {
    chosen.meant = std::string("--") + long_name_of(pad_option) + (strays.pad_joined ? "=" : " ") +
                   strays.pad + word;
  }
}

// No option is a digit, so an argument such as -5 is a value: upsample_pct and amplitude may be
// written negative.
bool starts_like_a_negative_number(const char* argument) {
  return argument[0] == '-' && argument[1] >= '0' && argument[1] <= '9';
}

}  // namespace

int parse_options(int argc, char** argv, options& chosen, morvel_converter* converter,
                  option_mistake& mistake) {
  // A leading + makes getopt stop at each argument that is not an option, which is kept and
  // passed over here, so that a negative number is never read as options; : reports a missing
  // value apart from an unknown option; getopt itself prints nothing.
  constexpr const char* short_options = "+:hVp:dr:a:qv";
  opterr = 0;
  // optind 0 makes getopt forget an earlier parse; a first call on argv[0] alone does that before
  // an argument is passed over.
  optind = 0;
  static_cast<void>(getopt_long(1, argv, short_options, long_options, nullptr));
  stray_words strays;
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
      take_stray_word(strays, optind, argv[optind], chosen);
      chosen.positional.push_back(argv[optind++]);
      continue;
    }
    const std::string written = option_as_written(argv[previous], option);
    if (chosen.conversion_only == nullptr && takes_conversion_only(option)) {
      chosen.conversion_only = long_name_of(option);
    }
    note_chip_option(option, optarg, chosen.chip);
    switch (option) {
      case '?':
        mistake.name = written;
        return refused_option(argv[previous], mistake);
      case ':':
        mistake.name = written;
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
      case trim_option:
        static_cast<void>(morvel_set_int(converter, MORVEL_TRIM, 1));
        break;
      case force_option:
        chosen.force = true;
        break;
      case 'd':
        chosen.decode = true;
        break;
      case chip_option:
        chosen.chip.asked = true;
        if (optarg != nullptr) {
          chip_rate rate;
          if (!parse_chip_rate(optarg, rate)) {
            mistake.name = written;
            mistake.value = optarg;
            mistake.chip_rate = true;
            return option_bad_value;
          }
          chosen.chip.rate = optarg;
        } else if (chip_rate rate; optind < argc && parse_chip_rate(argv[optind], rate)) {
          chosen.chip.read_as_file = argv[optind];
        }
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
          normalize_to_top(converter);
          strays.after_normalize = optind;
          break;
        }
        if (option == pad_option) {
          strays.after_pad = optind;
          strays.pad = optarg;
          strays.pad_joined = optarg != argv[optind - 1];
        }
        if (!take_value(option, optarg, chosen, converter)) {
          mistake.name = written;
          mistake.value = optarg;
          mistake.option = library_option(option);
          return option_bad_value;
        }
    }
  }
  return 0;
}

void apply_chip(const chip_request& chip, morvel_converter* converter) {
  if (!chip.asked) {
    return;
  }
  if (!chip.rate_given) {
    static_cast<void>(morvel_set_string(converter, MORVEL_RATE_HZ, chip.rate));
  }
  if (!chip.quality_given) {
    static_cast<void>(morvel_set_int(converter, MORVEL_QUALITY, 1));
  }
  if (!chip.loudness_given) {
    normalize_to_top(converter);
  }
  if (!chip.end_given && !chip.loop_given) {
    static_cast<void>(morvel_set_string(converter, MORVEL_END_LEVEL, chip.start));
  }
  if (!chip.pad_given) {
    static_cast<void>(morvel_set_int(converter, MORVEL_PAD_BLOCK, chip_length_form.block));
    static_cast<void>(morvel_set_int(converter, MORVEL_PAD_EXTRA, chip_length_form.extra));
  }
}

}  // namespace morvel
