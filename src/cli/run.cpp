#include "cli/run.h"

#include <cstdio>
#include <memory>
#include <string>

#include "cli/messages.h"
#include "cli/options.h"
#include "cli/settings.h"
#include "io/file_identity.h"
#include "io/standard_streams.h"

namespace morvel {

namespace {

struct converter_deleter {
  void operator()(morvel_converter* converter) const { morvel_converter_free(converter); }
};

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

// upsample_pct and amplitude after the files, read as atoi reads them and clamped; notes says
// where that reading was not the text's plain value.
void take_positional_settings(morvel_converter* converter, int count, char** args,
                              std::string& notes) {
  const morvel_option positional[] = {MORVEL_UPSAMPLE_PCT, MORVEL_AMPLITUDE};
  for (int i = 2; i < count && i < 4; ++i) {
    const morvel_option option = positional[i - 2];
    static_cast<void>(morvel_set_int(converter, option, clamped_setting(args[i], option)));
    notes += setting_note(args[i], option);
    if (option == MORVEL_UPSAMPLE_PCT && looks_like_a_rate(args[i])) {
      notes += rate_note(args[i]);
    }
  }
}

// A positional setting that is no number but names a file, as a shell pattern that matched
// more files than two makes; returns the exit status of the refusal, or 0.
int refuse_files_as_settings(int count, char** args) {
  const char* const names[] = {"upsample_pct", "amplitude"};
  for (int i = 2; i < count && i < 4; ++i) {
    if (!is_plain_number(args[i]) && names_existing_file(args[i])) {
      return report_file_as_setting(names[i - 2], args[i]);
    }
  }
  return 0;
}

}  // namespace

int run(int argc, char** argv) {
  fill_closed_standard_streams();
  const std::unique_ptr<morvel_converter, converter_deleter> owned(morvel_converter_new());
  morvel_converter* const converter = owned.get();
  if (converter == nullptr) {
    std::fputs(morvel_code_heading(MORVEL_E_MEMORY), stderr);
    return 1;
  }
  options chosen;
  option_mistake mistake;
  if (const int code = parse_options(argc, argv, chosen, converter, mistake); code != 0) {
    return report_option_error(code, mistake);
  }
  if (chosen.help) {
    return print_help();
  }
  if (chosen.version) {
    return print_version();
  }
  const int count = static_cast<int>(chosen.positional.size());
  char** const args = chosen.positional.data();
  if (chosen.decode) {
    if (morvel_check_options(converter, 1) != 0) {
      return morvel_error_option(converter) == MORVEL_RATE_HZ
                 ? report_usage_error("--decode needs --rate HZ: a stream has no header")
                 : report_usage_message(library_message(converter));
    }
    if (chosen.conversion_only != nullptr) {
      return report_usage_error(std::string("--") + chosen.conversion_only +
                                " does not go with --decode");
    }
    return run_decoding(converter, count, args);
  }
  const std::string meant = chosen.meant.empty() ? "" : meant_note(chosen.meant);
  if (count < 2) {
    std::fputs((usage_text + meant).c_str(), stderr);
    return 1;
  }
  if (const int status = refuse_files_as_settings(count, args); status != 0) {
    std::fputs(meant.c_str(), stderr);
    return status;
  }
  if (const char* mistake = command_line_mistake(chosen, count)) {
    return report_usage_error(mistake);
  }
  std::string notes;
  take_positional_settings(converter, count, args, notes);
  if (morvel_check_options(converter, 0) != 0) {
    return report_usage_message(library_message(converter));
  }
  std::fputs((notes + meant).c_str(), stderr);
  return run_conversion(converter, chosen, args);
}

}  // namespace morvel
