/*
 * Reads the planner's inputs into memory and writes its outputs in two passes. read_whole leaves
 * the input's descriptor open, since output_over_input compares the outputs' paths with those
 * descriptors; that check belongs after the reading and before write_all. write_all first opens,
 * fills and closes the outputs one by one, and commits them in a second pass, so that a full disk
 * is met before the first of them is put in place.
 */
#include "cli/plan_files.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "io/file_identity.h"
#include "io/output_file.h"
#include "io/output_guard.h"

namespace morvel {

int read_whole(read_input& input) {
  if (open_input(input.file, input.path.c_str()) != 0) {
    return -1;
  }
  std::uint8_t block[65536];
  for (;;) {
    const ssize_t got = ::read(input.file.file.fd, block, sizeof block);
    // A signal that came before any byte was read is no failure, so the same read is tried again.
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      return -1;
    }
    // A read of 0 bytes is the end, so an empty file succeeds and adds nothing to bytes.
    if (got == 0) {
      return 0;
    }
    input.bytes.insert(input.bytes.end(), block, block + got);
  }
}

const planned_file* output_over_input(const std::vector<planned_file>& outputs,
                                      const std::vector<read_input>& inputs) {
  for (const planned_file& out : outputs) {
    for (const read_input& in : inputs) {
      if (names_open_file(out.path.c_str(), in.file.file.fd)) {
        return &out;
      }
    }
  }
  return nullptr;
}

int write_all(const std::vector<planned_file>& outputs) {
  remove_outputs_on_signals();
  std::vector<output_file> files(outputs.size());
  const planned_file* failed = nullptr;
  int error = 0;
  for (std::size_t k = 0; k < outputs.size() && failed == nullptr; ++k) {
    output_file& out = files[k];
    const planned_file& planned = outputs[k];
    if (open_replacing_output(out, planned.path.c_str()) == 0) {
      guard_output(out);
      if (truncate_output(out) == 0 &&
          write_output(out, planned.bytes.data(), planned.bytes.size()) == 0 &&
          close_output(out) == 0) {
        continue;
      }
    }
    failed = &planned;
    // Copied out now, because the cleanup below calls commit_output on this output again before
    // the message is printed.
    error = out.error;
  }
  for (std::size_t k = 0; k < files.size() && failed == nullptr; ++k) {
    if (commit_output(files[k], true) != 0) {
      failed = &outputs[k];
      error = files[k].error;
    }
  }
  if (failed != nullptr) {
    for (output_file& out : files) {
      static_cast<void>(commit_output(out, false));
    }
    remove_guarded_outputs();
    std::fprintf(stderr, "morvel: couldn't write %s: %s\n", failed->path.c_str(),
                 std::strerror(error));
    return 1;
  }
  release_guarded_outputs();
  return 0;
}

}  // namespace morvel
