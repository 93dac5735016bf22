/*
 * Walks the arguments of morvel plan with getopt_long, one option or one sound at a time, so that
 * sounds may stand between options and keep their order. Settings go to morvel_plan_set under
 * their long names; the list, the folder, the help flag and the sounds land in chosen. The first
 * mistake ends the walk, and the settings before it are already on the plan.
 */
#include "cli/plan_options.h"

#include <getopt.h>

#include "cli/options.h"

namespace morvel {

namespace {

// Counting from 256 keeps these codes apart from the letters, '?' and ':' that getopt_long also
// returns.
enum plan_option : int {
  list_option = 256,
  setting_option,  // every option whose value the plan takes under the option's own name
  previews_option,
};

const struct option plan_long_options[] = {
    {"help", no_argument, nullptr, 'h'},
    {"list", required_argument, nullptr, list_option},
    {"out", required_argument, nullptr, 'o'},
    {"region", required_argument, nullptr, setting_option},
    {"base", required_argument, nullptr, setting_option},
    {"budget", required_argument, nullptr, setting_option},
    {"banks", required_argument, nullptr, setting_option},
    {"bank-size", required_argument, nullptr, setting_option},
    {"level", required_argument, nullptr, setting_option},
    {"segment", required_argument, nullptr, setting_option},
    {"tables-segment", required_argument, nullptr, setting_option},
    {"previews", no_argument, nullptr, previews_option},
    {nullptr, 0, nullptr, 0},
};

// A long option as written up to any "=value", or the letter of a short one.
std::string as_written(const char* argument, int option) {
  const std::string text = argument;
  if (text.compare(0, 2, "--") == 0) {
    return text.substr(0, text.find('='));
  }
  // In "-ho" without a value the mistake is o's, which getopt_long leaves in optopt, so the name
  // is "-o". A byte outside ASCII is no letter alone, and the whole word is given instead.
  const int letter = option == '?' || option == ':' ? optopt : option;
  return letter > 0 && letter < 128 ? std::string("-") + static_cast<char>(letter) : text;
}

}  // namespace

int parse_plan_options(int argc, char** argv, plan_options& chosen, morvel_plan* plan,
                       std::string& name, std::string& value) {
  // The + stops getopt_long at a sound instead of moving it behind the options, and the : tells a
  // missing value from an unknown option.
  constexpr const char* short_options = "+:ho:";
  opterr = 0;
  // 0 has getopt start afresh; the call below, with a count of 1, finds nothing to parse and
  // leaves optind at 1, where the loop begins.
  optind = 0;
  static_cast<void>(getopt_long(1, argv, short_options, plan_long_options, nullptr));
  while (optind < argc) {
    const int previous = optind;
    int index = -1;
    const int option = getopt_long(argc, argv, short_options, plan_long_options, &index);
    if (option == -1) {
      // optind moves without an option only past "--", after which the rest are sounds. Otherwise
      // it still points at a sound, which is taken by hand.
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
      case list_option:
        chosen.list_path = optarg;
        break;
      case 'o':
        chosen.out_dir = optarg;
        break;
      case previews_option:
        static_cast<void>(morvel_plan_set(plan, "previews", "1"));
        break;
      default:
        if (morvel_plan_set(plan, plan_long_options[index].name, optarg) != MORVEL_OK) {
          value = optarg;
          return option_bad_value;
        }
    }
  }
  return 0;
}

}  // namespace morvel
