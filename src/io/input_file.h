#pragma once

#include <cstddef>
#include <cstdint>

#include "io/unique_fd.h"
#include "wave/byte_source.h"

namespace morvel {

// The input, opened for reading. error holds the errno of a failed read; start is the offset
// that reading started from, which a standard input need not have at 0.
struct input_file {
  unique_fd file;
  int error = 0;
  long long start = 0;
};

// Opens path for reading; "-" is the standard input. Returns 0, or -1 with errno set.
[[nodiscard]] int open_input(input_file& input, const char* path);

// Reads up to count bytes from the start of the regular file that path names, into bytes,
// without waiting on a pipe or a device. Returns how many, 0 when it names no such file.
std::size_t read_start_of_file(const char* path, std::uint8_t* bytes, std::size_t count);

// Reads the input from where it stands; skips seek when the file can, and a pipe reads through.
byte_source input_source(input_file& input);

}  // namespace morvel
