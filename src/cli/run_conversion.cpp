#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "cli/chip_preview_file.h"
#include "cli/messages.h"
#include "cli/options.h"
#include "cli/plot_file.h"
#include "cli/progress_bar.h"
#include "cli/run.h"
#include "io/file_callbacks.h"
#include "io/file_identity.h"
#include "io/input_file.h"
#include "io/open_outputs.h"
#include "io/output_file.h"
#include "io/output_guard.h"
#include "io/standard_streams.h"

namespace morvel {

namespace {

// The files of one conversion, declared in opening order and so closed in reverse: preview,
// stream, chip preview, plot, input.
struct conversion_files {
  const char* wave_path = nullptr;
  const char* stream_path = nullptr;
  const char* preview_path = nullptr;
  const char* plot_path = nullptr;
  const char* chip_path = nullptr;
  bool force = false;  // the stream may replace a sound file
  input_file input;
  output_file plot;
  output_file chip;
  output_file stream;
  output_file preview;
};

bool is_standard(const char* path) {
  return path != nullptr && std::strcmp(path, "-") == 0;
}

void say(const char* text, std::FILE* to) {
  if (to != nullptr) {
    std::fputs(text, to);
    std::fflush(to);
  }
}

// Whether an output's path names the file of standard stream fd; "-" always names the standard
// output, a terminal too.
bool carries_output(int fd, const conversion_files& files) {
  for (const char* path :
       {files.stream_path, files.preview_path, files.plot_path, files.chip_path}) {
    if ((fd == STDOUT_FILENO && is_standard(path)) || names_open_file(path, fd)) {
      return true;
    }
  }
  return false;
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
int open_checked_input(morvel_converter* converter, conversion_files& files, progress_bar& bar) {
  if (open_input(files.input, files.wave_path) != 0) {
    return report(morvel_code_heading(MORVEL_E_OPEN_INPUT), files.wave_path, errno);
  }
  static_cast<void>(morvel_set_input_name(converter, files.wave_path));
  const morvel_input input = input_callbacks(files.input);
  const int opened = morvel_open_input(converter, &input);
  end_progress_bar(bar);
  if (opened != 0) {
    return report_library_failure(converter);
  }
  return 0;
}

int report_refused_outputs(int code, file_clash clash, const conversion_files& files) {
  switch (code) {
    case outputs_stream_failed:
      return report(stream_failure(), files.stream.path, files.stream.error);
    case outputs_preview_failed:
    case outputs_preview_emptying_failed:
      return report(preview_failure(), files.preview.path, files.preview.error);
    case outputs_clash:
      return report_clash(clash, files.stream.path, files.preview.path);
    case outputs_stream_in_use:
      return report_output_in_use(stream_failure(), files.stream.path);
    default:
      return report_in_use(files.preview.path);
  }
}

// No message may land in an output that is the standard error stream's file.
void quiet_standard_error_for_outputs(const conversion_files& files) {
  for (const output_file* out : {&files.plot, &files.chip, &files.stream, &files.preview}) {
    quiet_standard_error_for(out->file.fd);
  }
}

// What kind of sound file the stream's path names, which no stream replaces without --force,
// or nullptr.
const char* sound_file_under_stream(const conversion_files& files) {
  if (files.force || is_standard(files.stream_path)) {
    return nullptr;
  }
  std::uint8_t start[12];
  const std::size_t count = read_start_of_file(files.stream_path, start, sizeof start);
  return morvel_sound_file_kind(start, count);
}

// The outputs: refused by name first, so that an output that could not even be opened gets
// its clash's message; then the plot's file and the outputs are opened and checked, and only
// then is any output written or emptied. A refusal removes what the run created.
int open_checked_outputs(conversion_files& files) {
  const int input_fd = files.input.file.fd;
  if (const file_clash clash = find_clash(input_fd, files.stream_path, files.preview_path);
      clash != file_clash::none) {
    return report_clash(clash, files.stream_path, files.preview_path);
  }
  if (const char* kind = sound_file_under_stream(files)) {
    return report_sound_file_under_stream(files.stream_path, kind);
  }
  const conversion_paths paths{files.stream_path, files.preview_path, files.plot_path};
  if (files.chip_path != nullptr &&
      check_chip_preview_path(input_fd, files.chip_path, paths) != 0) {
    return 1;
  }
  remove_outputs_on_signals();
  if (files.plot_path != nullptr && open_plot_file(files.plot, input_fd, files.plot_path,
                                                   files.stream_path, files.preview_path) != 0) {
    remove_guarded_outputs();
    return 1;
  }
  if (files.chip_path != nullptr &&
      open_chip_preview_file(files.chip, input_fd, files.chip_path, paths) != 0) {
    remove_guarded_outputs();
    return 1;
  }
  file_clash clash = file_clash::none;
  const int code = open_outputs(input_fd, files.stream_path, files.preview_path, files.stream,
                                files.preview, clash);
  quiet_standard_error_for_outputs(files);
  if (code != 0) {
    remove_guarded_outputs();
    return report_refused_outputs(code, clash, files);
  }
  if (files.chip_path != nullptr &&
      ready_chip_preview_file(files.chip, files.stream, files.preview, files.plot) != 0) {
    remove_guarded_outputs();
    return 1;
  }
  return 0;
}

// Every output of a failed run removed: its temporary, and the file where the run created
// one; the files that it would have replaced stay as they were.
void discard_outputs(conversion_files& files) {
  for (output_file* out : {&files.preview, &files.stream, &files.chip, &files.plot}) {
    static_cast<void>(commit_output(*out, false));
  }
  remove_guarded_outputs();
}

// The conversion, then the outputs flushed and closed even after a failure, which discards
// them. The outputs stay guarded until the run is over.
int convert_and_close(morvel_converter* converter, conversion_files& files, progress_bar& bar) {
  output_files outputs{&files.stream, &files.preview};
  const morvel_output output = output_callbacks(outputs);
  const int converted = morvel_convert_input(converter, &output);
  end_progress_bar(bar);
  const bool preview_closed = close_output(files.preview) == 0;
  const bool stream_closed = close_output(files.stream) == 0;
  const bool chip_closed = files.chip_path == nullptr || close_output(files.chip) == 0;
  if (converted == 0 && preview_closed && stream_closed && chip_closed) {
    return 0;
  }
  discard_outputs(files);
  if (converted != 0) {
    return report_library_failure(converter);
  }
  if (!chip_closed && preview_closed && stream_closed) {
    return report(morvel_code_heading(MORVEL_E_WRITE_CHIP_PREVIEW), files.chip.path,
                  files.chip.error);
  }
  const output_file& failed = preview_closed ? files.stream : files.preview;
  return report(&failed == &files.stream ? stream_failure() : preview_failure(), failed.path,
                failed.error);
}

// What the run says after it: the warnings, and the picture with its figures, written but not
// yet in place.
int report_conversion(morvel_converter* converter, conversion_files& files) {
  std::fputs(library_warnings(converter), stderr);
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
  const int written = write_plot_file(files.plot, svg.data, svg.size);
  morvel_buffer_free(&svg);
  if (written == 0) {
    std::fputs(morvel_quality_line(converter), stderr);
  }
  return written;
}

// The outputs of a run that succeeded renamed over the files that they replace, one right
// after the other; a failure removes what is left of this run's.
int put_outputs_in_place(conversion_files& files) {
  for (output_file* out : {&files.stream, &files.preview, &files.chip, &files.plot}) {
    if (commit_output(*out, true) != 0) {
      const int error = out->error;
      discard_outputs(files);
      return report(out == &files.stream    ? stream_failure()
                    : out == &files.preview ? preview_failure()
                    : out == &files.chip    ? morvel_code_heading(MORVEL_E_WRITE_CHIP_PREVIEW)
                                            : plot_failure,
                    out->path, error);
    }
  }
  return 0;
}

}  // namespace

int run_conversion(morvel_converter* converter, const options& chosen, char** args) {
  conversion_files files;
  files.wave_path = args[0];
  files.stream_path = args[1];
  files.preview_path = chosen.preview_path;
  files.plot_path = chosen.plot_path;
  files.chip_path = chosen.chip_preview_path;
  files.force = chosen.force;
  take_plot_setting(converter, files);
  // The chip preview's callbacks, set before the input opens, write to its file once it is open.
  if (files.chip_path != nullptr) {
    morvel_chip_preview chip = chip_preview_callbacks(files.chip);
    chip.name = files.chip_path;
    static_cast<void>(morvel_set_chip_preview(converter, &chip));
  }
  // A standard stream that carries an output carries nothing else.
  const bool output_on_stdout = carries_output(STDOUT_FILENO, files);
  const bool output_on_stderr = carries_output(STDERR_FILENO, files);
  std::FILE* const say_to = !output_on_stdout ? stdout : !output_on_stderr ? stderr : nullptr;
  say(morvel_settings_line(converter), say_to);
  progress_bar bar;
  start_progress_bar(bar, converter, output_on_stderr);
  if (const int status = open_checked_input(converter, files, bar); status != 0) {
    return status;
  }
  if (const int status = open_checked_outputs(files); status != 0) {
    return status;
  }
  if (const int status = convert_and_close(converter, files, bar); status != 0) {
    return status;
  }
  say(library_chosen_line(converter), say_to);
  // The outputs of a run are put in place together, or none of them.
  if (const int status = report_conversion(converter, files); status != 0) {
    discard_outputs(files);
    return status;
  }
  if (const int status = put_outputs_in_place(files); status != 0) {
    return status;
  }
  release_guarded_outputs();
  if (chosen.verbose && !output_on_stderr) {
    std::fputs(morvel_made_line(converter), stderr);
    std::fputs(morvel_level_cost_line(converter), stderr);
  }
  return 0;
}

}  // namespace morvel
