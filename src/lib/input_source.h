#pragma once

#include "morvel/morvel.h"
#include "wave/byte_source.h"

namespace morvel {

// The caller's input as a byte source: a failed read is kept as an errno value in error.
struct callback_source {
  const morvel_input* input = nullptr;
  int error = 0;
  // Told the share of expected bytes read so far, when both are set.
  morvel_progress_fn progress = nullptr;
  void* progress_client = nullptr;
  double expected = 0;
  std::uint64_t read = 0;
};

byte_source as_byte_source(callback_source& source);

// The errno value of a read callback's negative result.
int read_error_number(long long result);

// A block of memory as an input, which can skip and rewind.
morvel_input memory_input(memory_bytes& bytes);

}  // namespace morvel
