#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace morvel::test {

struct run_result {
  int status = -1;  // the exit status, or -1 when a signal ended the run
  int signal = 0;   // the signal that ended the run, or 0
  std::string out;
  std::string err;
};

// How the child starts besides its arguments.
struct run_options {
  std::vector<std::string> environment;  // NAME=value entries added to the child's
  std::vector<int> closed;               // standard descriptors that start closed
  bool pipes = false;                    // stdin and stdout are pipes: stdin carries input
  bytes input;
  int user = -1;  // run as this user and group id, which takes root; -1: as the tests run
};

// A morvel started in the background; stdout and stderr are captured outside its directory.
struct started_run {
  pid_t pid = -1;
  temp_dir capture;
  int stdout_pipe = -1;  // with pipes: the end that the test reads
  std::thread feeder;    // with pipes: writes the input and closes the child's stdin
};

void start_morvel(started_run& run, const temp_dir& dir, const std::vector<std::string>& args,
                  const run_options& options = {});
run_result finish_morvel(started_run& run);
// Sends signal_number to the run's morvel, only while it is this process's child that has not
// been waited for: its pid is then its own, never another process's that took the number.
void signal_morvel(const started_run& run, int signal_number);

// Runs the built morvel with args in dir and waits for it.
run_result run_morvel(const temp_dir& dir, const std::vector<std::string>& args,
                      const run_options& options = {});

std::string as_text(const bytes& b);

// A sine of 20000 at step radians a sample.
std::vector<std::int16_t> tone(std::size_t count, double step = 0.05);

struct outputs {
  run_result run;
  bytes stream;
  bytes preview;
};

// Runs morvel in a fresh directory as morvel options in.wav out.dmc settings, on wave as in.wav,
// and reads back out.dmc and the preview when they exist.
outputs convert(const bytes& wave, std::vector<std::string> options,
                const std::vector<std::string>& settings = {},
                const std::string& preview = "decomp.wav");

// The samples of a preview, after its header.
bytes samples_of(const bytes& preview);

extern const std::string default_settings;
extern const std::string usage;     // what a run with too few arguments prints
extern const std::string try_help;  // what follows the line that names a usage mistake

}  // namespace morvel::test
