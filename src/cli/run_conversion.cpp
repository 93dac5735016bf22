#include <cstdio>
#include <cstring>

#include "cli/messages.h"
#include "cli/options.h"
#include "cli/plot_file.h"
#include "cli/run.h"
#include "io/file_callbacks.h"
#include "io/file_identity.h"
#include "io/input_file.h"
#include "io/open_outputs.h"
#include "io/output_file.h"
#include "io/output_guard.h"

namespace morvel {

namespace {

// The files of one conversion, declared in opening order and so closed in reverse: preview,
// stream, input.
struct conversion_files {
  const char* wave_path = nullptr;
  const char* stream_path = nullptr;
  const char* preview_path = nullptr;
  const char* plot_path = nullptr;
  input_file input;
  output_file stream;
  output_file preview;
};

bool is_standard(const char* path) {
  return path != nullptr && std::strcmp(path, "-") == 0;
}

void say(const char* text, std::FILE* to) {
  std::fputs(text, to);
  std::fflush(to);
}

// The settings: the options and the positional settings are on the converter already; with
// the plot, it keeps what the picture needs.
void take_plot_setting(morvel_converter* converter, const conversion_files& files) {
  if (files.plot_path != nullptr) {
    static_cast<void>(morvel_set_int(converter, MORVEL_MEASURE, 1));
  }
  if (files.preview_path == nullptr) {
    static_cast<void>(morvel_set_int(converter, MORVEL_PREVIEW, 0));
  }
}

// The input: opened, read up to its data and checked, with the amplitude chosen when asked.
int open_checked_input(morvel_converter* converter, conversion_files& files, std::FILE* say_to) {
  if (open_input(files.input, files.wave_path) != 0) {
    std::fputs(morvel_code_heading(MORVEL_E_OPEN_INPUT), stderr);
    return 1;
  }
  static_cast<void>(morvel_set_input_name(converter, files.wave_path));
  const morvel_input input = input_callbacks(files.input);
  if (morvel_open_input(converter, &input) != 0) {
    return report_library_failure(converter);
  }
  say(morvel_chosen_line(converter), say_to);
  return 0;
}

int report_refused_outputs(int code, file_clash clash, const conversion_files& files) {
  switch (code) {
    case outputs_stream_failed:
      return report(stream_failure(), files.stream.path, files.stream.error);
    case outputs_preview_failed:
      std::fputs(preview_failure(), stderr);
      return 1;
    case outputs_preview_emptying_failed:
      return report(preview_failure(), files.preview.path, files.preview.error);
    case outputs_clash:
      return report_clash(clash, files.stream.path, files.preview.path);
    default:
      return report_in_use(files.preview.path);
  }
}

// The outputs: refused by name first, so that an output that could not even be opened gets
// its clash's message; open_outputs checks the files themselves once they are open.
int open_checked_outputs(conversion_files& files) {
  const int input_fd = files.input.file.fd;
  if (const file_clash clash = find_clash(input_fd, files.stream_path, files.preview_path);
      clash != file_clash::none) {
    return report_clash(clash, files.stream_path, files.preview_path);
  }
  if (files.plot_path != nullptr &&
      check_plot_path(input_fd, files.plot_path, files.stream_path, files.preview_path) != 0) {
    return 1;
  }
  remove_outputs_on_signals();
  file_clash clash = file_clash::none;
  if (const int code = open_outputs(input_fd, files.stream_path, files.preview_path, files.stream,
                                    files.preview, clash);
      code != 0) {
    return report_refused_outputs(code, clash, files);
  }
  return 0;
}

// The conversion, then the outputs flushed and closed even after a failure; a failed run
// leaves no output behind.
int convert_and_close(morvel_converter* converter, conversion_files& files) {
  output_files outputs{&files.stream, &files.preview};
  const morvel_output output = output_callbacks(outputs);
  const int converted = morvel_convert_input(converter, &output);
  const bool preview_closed = close_output(files.preview) == 0;
  const bool stream_closed = close_output(files.stream) == 0;
  if (converted == 0 && preview_closed && stream_closed) {
    release_guarded_outputs();
    return 0;
  }
  remove_guarded_outputs();
  if (converted != 0) {
    return report_library_failure(converter);
  }
  const output_file& failed = preview_closed ? files.stream : files.preview;
  return report(&failed == &files.stream ? stream_failure() : preview_failure(), failed.path,
                failed.error);
}

// What the run says after it: the warnings, and the picture with its figures.
int report_conversion(morvel_converter* converter, const conversion_files& files) {
  std::fputs(morvel_warnings(converter), stderr);
  if (files.plot_path == nullptr) {
    return 0;
  }
  // Checked again now that the outputs exist, in case the plot's name led to one of them.
  if (check_plot_path(files.input.file.fd, files.plot_path, files.stream_path,
                      files.preview_path) != 0) {
    return 1;
  }
  morvel_buffer svg{};
  if (morvel_plot_svg(converter, files.wave_path, &svg) != 0) {
    return report_library_failure(converter);
  }
  const int written = write_plot_file(files.plot_path, svg.data, svg.size);
  morvel_buffer_free(&svg);
  if (written == 0) {
    std::fputs(morvel_quality_line(converter), stderr);
  }
  return written;
}

}  // namespace

int run_conversion(morvel_converter* converter, const options& chosen, char** args) {
  conversion_files files;
  files.wave_path = args[0];
  files.stream_path = args[1];
  files.preview_path = chosen.preview_path;
  files.plot_path = chosen.plot_path;
  take_plot_setting(converter, files);
  // Standard output that carries an output carries nothing else.
  std::FILE* const say_to =
      is_standard(files.stream_path) || is_standard(files.preview_path) ? stderr : stdout;
  say(morvel_settings_line(converter), say_to);
  if (const int status = open_checked_input(converter, files, say_to); status != 0) {
    return status;
  }
  if (const int status = open_checked_outputs(files); status != 0) {
    return status;
  }
  if (const int status = convert_and_close(converter, files); status != 0) {
    return status;
  }
  return report_conversion(converter, files);
}

}  // namespace morvel
