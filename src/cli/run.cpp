#include "cli/run.h"

#include <cstdio>
#include <memory>
#include <string>

#include "cli/messages.h"
#include "cli/options.h"
#include "cli/settings.h"
#include "io/standard_streams.h"

namespace morvel {

namespace {

struct converter_deleter {
  void operator()(morvel_converter* converter) const { morvel_converter_free(converter); }
};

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

// What the options and the settings after them cannot mean together on the command line, or
// nullptr; the converter checks the rest.
const char* command_line_mistake(const options& chosen, int count) {
  if (chosen.rate_given || chosen.quality || chosen.amplitude_auto) {
    return nullptr;
  }
  if (chosen.plot_path != nullptr) {
    return "--plot needs --rate";
  }
  if (chosen.amplitude_given && count > 3) {
    return "the amplitude is given twice, by --amplitude and after upsample_pct";
  }
  return nullptr;
}

// upsample_pct and amplitude after the files, read as atoi reads them and clamped.
void take_positional_settings(morvel_converter* converter, int count, char** args) {
  if (count > 2) {
    static_cast<void>(morvel_set_int(converter, MORVEL_UPSAMPLE_PCT,
                                     clamped_setting(args[2], MORVEL_UPSAMPLE_PCT)));
  }
  if (count > 3) {
    static_cast<void>(
        morvel_set_int(converter, MORVEL_AMPLITUDE, clamped_setting(args[3], MORVEL_AMPLITUDE)));
  }
}

}  // namespace

int run(int argc, char** argv) {
  fill_closed_standard_streams();
  const std::unique_ptr<morvel_converter, converter_deleter> owned(morvel_converter_new());
  morvel_converter* const converter = owned.get();
  if (converter == nullptr) {
    std::fputs("morvel: out of memory\n", stderr);
    return 1;
  }
  options chosen;
  std::string name;
  std::string value;
  if (const int code = parse_options(argc, argv, chosen, converter, name, value); code != 0) {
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
    if (morvel_check_options(converter, 1) != 0) {
      return report_usage_message(morvel_error_message(converter));
    }
    if (chosen.conversion_only != nullptr) {
      return report_usage_error(std::string("--") + chosen.conversion_only +
                                " does not go with --decode");
    }
    return run_decoding(converter, count, args);
  }
  if (count < 2) {
    std::fputs(usage_text, stderr);
    return 1;
  }
  if (const char* mistake = command_line_mistake(chosen, count)) {
    return report_usage_error(mistake);
  }
  take_positional_settings(converter, count, args);
  if (morvel_check_options(converter, 0) != 0) {
    return report_usage_message(morvel_error_message(converter));
  }
  return run_conversion(converter, chosen, args);
}

}  // namespace morvel
