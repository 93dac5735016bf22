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
  if (chosen.rate != 0) {
    return report_usage_error("--rate goes with --decode");
  }
  if (count < 2) {
    std::fputs(usage_text, stderr);
    return 1;
  }
  return run_conversion(chosen, count, args);
}

}  // namespace morvel
