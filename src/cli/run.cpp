#include "cli/run.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "cli/messages.h"
#include "cli/options.h"
#include "io/standard_streams.h"

namespace morvel {

namespace {

int report_option_error(int code, const std::string& name, const std::string& value) {
  switch (code) {
    case option_unknown:
      return report_usage_error("unknown option '" + name + "'");
    case option_missing_value:
      return report_usage_error("option '" + name + "' needs a value");
    default:
      return report_usage_error("bad value '" + value + "' for " + name);
  }
}

// What the options and the settings after them cannot mean together, or nullptr.
const char* conversion_mistake(const options& chosen, int count) {
  if (chosen.rate != 0) {
    return count > 2 ? "upsample_pct does not go with --rate: the bit rate is --rate's" : nullptr;
  }
  if (chosen.quality || chosen.amplitude_auto || chosen.plot_path != nullptr) {
    return chosen.quality          ? "--quality needs --rate"
           : chosen.amplitude_auto ? "--amplitude auto needs --rate"
                                   : "--plot needs --rate";
  }
  if (chosen.amplitude != 0 && count > 3) {
    return "the amplitude is given twice, by --amplitude and after upsample_pct";
  }
  if (chosen.amplitude != 0 && chosen.amplitude != static_cast<int>(chosen.amplitude)) {
    return "--amplitude takes a whole number without --rate";
  }
  return nullptr;
}

}  // namespace

int run(int argc, char** argv) {
  fill_closed_standard_streams();
  options chosen;
  std::string name;
  std::string value;
  if (const int code = parse_options(argc, argv, chosen, name, value); code != 0) {
    return report_option_error(code, name, value);
  }
  if (chosen.help) {
    print_help(stdout);
    return 0;
  }
  if (chosen.version) {
    print_version(stdout);
    return 0;
  }
  const int count = argc - chosen.positional;
  char** const args = argv + chosen.positional;
  if (chosen.decode) {
    if (chosen.rate == 0) {
      return report_usage_error("--decode needs --rate HZ: a stream has no header");
    }
    if (chosen.conversion_only != nullptr) {
      return report_usage_error(std::string("--") + chosen.conversion_only +
                                " does not go with --decode");
    }
    return run_decoding(chosen, count, args);
  }
  if (count < 2) {
    std::fputs(usage_text, stderr);
    return 1;
  }
  if (const char* mistake = conversion_mistake(chosen, count)) {
    return report_usage_error(mistake);
  }
  return run_conversion(chosen, count, args);
}

}  // namespace morvel
