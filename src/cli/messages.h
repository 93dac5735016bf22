#pragma once

#include <cstdio>
#include <string>

#include "cli/options.h"
#include "io/file_identity.h"
#include "morvel/morvel.h"

// The texts that only the command line prints, and the helpers that print them; a
// conversion's own texts come from the library.
namespace morvel {

constexpr const char* usage_text =
    "morvel by Orrisk: compresses pcm wav file to vesk\n"
    "usage: morvel infile outfile [upsample_pct [amplitude]]\n"
    "example: morvel song.wav song.dmc 100 24\n";

// The headings of the library's failures, for the failures of the command line's own files.
inline const char* stream_failure() {
  return morvel_code_heading(MORVEL_E_WRITE_STREAM);
}
inline const char* preview_failure() {
  return morvel_code_heading(MORVEL_E_WRITE_PREVIEW);
}

// A message, then the system's reason prefixed with the file's path, as perror has it.
// Returns the exit status of a failure.
int report(const char* message, const char* path, int error);

// "same file as the ..." for the clash, under the message of the output that clashes.
int report_clash(file_clash clash, const char* stream_path, const char* preview_path);

int report_in_use(const char* preview_path);
// The same under the heading of any output: the stream's, the preview's or the plot's.
int report_output_in_use(const char* heading, const char* path);

// A mistake on the command line: one line that names it, then where to find the help.
int report_usage_error(const std::string& line);
// The same for a message that holds the whole line, "morvel: " and newline included.
int report_usage_message(const char* message);

// The library's message of its last failure, and its warnings, with the options named as the
// command line names them.
const char* library_message(const morvel_converter* converter);
const char* library_warnings(const morvel_converter* converter);
const char* library_chosen_line(const morvel_converter* converter);

// A mistake in an option, by its parse_options code: a bad value with what the option takes,
// an unknown or ambiguous name with the options that it is close to or could be.
int report_option_error(int code, const option_mistake& mistake);

// The line that says what an option's stray word probably meant: "--normalize=28".
std::string meant_note(const std::string& meant);
// The line that says that a positional upsample_pct looks like a bit rate in Hz.
std::string rate_note(const char* upsample_pct);

// A positional setting that names a file, which is most likely a shell pattern that matched
// several: morvel converts one file at a time, and a loop converts many.
int report_file_as_setting(const char* name, const char* text);

// The stream's path names a sound file, which --force alone lets the stream replace.
int report_sound_file_under_stream(const char* stream_path, const char* kind);

// The library's message of a failure. Returns the exit status of a failure.
int report_library_failure(const morvel_converter* converter);

// The help and the version on the standard output. Each returns the exit status: 1, with the
// reason on the standard error stream, when the text could not be written.
int print_help();
int print_version();

}  // namespace morvel
