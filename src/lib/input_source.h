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
  bool cancelled = false;  // the progress callback asked to stop, which fails the reads
};

byte_source as_byte_source(callback_source& source);

// Tells the progress callback the share done; false once it has asked to stop.
bool tell_progress(callback_source& source, double done);

// Reads up to count bytes through the input's callback however it cuts them into reads; got
// tells how many. Returns 0 or the callback's errno value.
int read_fully(const morvel_input& input, unsigned char* dest, std::size_t count, std::size_t& got);

// A block of memory as an input, which can skip and rewind.
morvel_input memory_input(memory_bytes& bytes);

}  // namespace morvel
