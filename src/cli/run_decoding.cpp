/*
 * Decodes one stream file into one wave file through the library's callbacks. The input is opened
 * first, so that the wave path can be compared with it before any output is opened. Once decoding
 * has run, the guarded wave is either committed and released or removed. The converter comes from
 * the caller and supplies the message when decoding fails.
 */
#include <cerrno>
#include <cstdio>

#include "cli/messages.h"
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

int report_same_as_stream(const char* wave_path) {
  std::fputs(preview_failure(), stderr);
  std::fprintf(stderr, "%s: same file as the dmc file\n", wave_path);
  return 1;
}

}  // namespace

int run_decoding(morvel_converter* converter, int count, char** args) {
  if (count != 2) {
    return report_usage_error("--decode takes a stream file and a wave file");
  }
  const char* const stream_path = args[0];
  const char* const wave_path = args[1];

  input_file input;
  if (open_input(input, stream_path) != 0) {
    return report(morvel_code_heading(MORVEL_E_NOT_STREAM), stream_path, errno);
  }
  if (find_clash(input.file.fd, nullptr, wave_path) != file_clash::none) {
    return report_same_as_stream(wave_path);
  }

  // Set up before the output is opened, so a signal that arrives during or after the opening is
  // already covered.
  remove_outputs_on_signals();
  // Stands in for the stream output, which decoding lacks: its path below is null.
  output_file no_stream;
  output_file wave;
  file_clash clash = file_clash::none;
  const int code = open_outputs(input.file.fd, nullptr, wave_path, no_stream, wave, clash);
  // No message may land in an output that is the standard error stream's file.
  quiet_standard_error_for(wave.file.fd);
  switch (code) {
    case 0:
      break;
    case outputs_clash:
      return report_same_as_stream(wave_path);
    case outputs_preview_in_use:
      return report_in_use(wave_path);
    default:
      return report(preview_failure(), wave_path, wave.error);
  }

  static_cast<void>(morvel_set_input_name(converter, stream_path));
  const morvel_input from = input_callbacks(input);
  output_files files{nullptr, &wave};
  const morvel_output to = output_callbacks(files);
  const int decoded = morvel_decode_input(converter, &from, &to);
  const bool closed = close_output(wave) == 0;
  // The commit comes first in the condition, so it runs even after a failed decoding and is told
  // whether to keep the wave.
  if (commit_output(wave, decoded == 0 && closed) == 0 && decoded == 0) {
    release_guarded_outputs();
    return 0;
  }
  remove_guarded_outputs();
  // A decoding failure is reported ahead of any error left in the wave.
  if (decoded != 0) {
    return report_library_failure(converter);
  }
  return report(preview_failure(), wave_path, wave.error);
}

}  // namespace morvel
