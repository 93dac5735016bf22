#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "io/input_file.h"

// The planner's files: its inputs read whole, and its outputs written beside their targets and
// renamed over them once every one of them is whole.
namespace morvel {

struct read_input {
  std::string path;
  input_file file;  // kept open, so that no output can be one of them
  std::vector<std::uint8_t> bytes;
};

// Reads path whole. Returns 0, or -1 with errno set.
[[nodiscard]] int read_whole(read_input& input);

struct planned_file {
  std::string path;
  std::vector<std::uint8_t> bytes;
};

// The first output that is one of the inputs, or nullptr.
const planned_file* output_over_input(const std::vector<planned_file>& outputs,
                                      const std::vector<read_input>& inputs);

// Writes every output, or none: a failure removes what was written, says why and returns 1.
[[nodiscard]] int write_all(const std::vector<planned_file>& outputs);

}  // namespace morvel
