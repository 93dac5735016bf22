#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "io/unique_fd.h"

namespace morvel {

// For the small writes, such as the header, gathered into fewer calls: the library hands over
// its blocks whole, and those, larger than this, go straight to the file.
constexpr std::size_t default_output_buffer = 4 * 1024;

// An output file written through a buffer of its own. error holds the errno of the first
// failed open, truncation, write or close; after it, nothing more is written. Destroyed
// without close_output, it closes without writing what is still buffered.
struct output_file {
  const char* path = nullptr;
  unique_fd file;
  bool created = false;   // this run made the file
  bool regular = false;   // a regular file, not a device or a pipe
  bool standard = false;  // a standard stream, which is never emptied, locked or removed
  bool discard = false;   // no file at all: what is written goes nowhere
  std::vector<std::uint8_t> buffer;
  std::size_t used = 0;
  int error = 0;
  // Written beside its target and renamed over it by commit_output: the temporary's name, the
  // name that it replaces and the file that this one was, if any. Empty and -1 otherwise.
  std::string temp_name;
  std::string target_name;
  unique_fd target;
};

// The name that a chain of symbolic links from path ends at: the first that is no link. A
// relative link is read from the folder of the link.
std::string end_of_links(const char* path);

// Opens path for writing without truncating it; "-" is the standard output, refused with EBADF
// when it was closed at the start, and a file that is the standard output's or error's is that
// stream. A missing file is created exclusively, so that created tells whether this run made
// it; a dangling link is followed and its target created. Returns 0, or -1 with error set.
[[nodiscard]] int open_output(output_file& out, const char* path,
                              std::size_t buffer_size = default_output_buffer);

// Opens path as open_output does, but without creating it: a regular file, or a name that is
// missing, is written to a new temporary file beside it, ".NAME.morvel-tmp-PID" with the
// target's owner where it can and its mode (the setuid, setgid and sticky bits only with the
// owner), so that the target keeps its bytes until commit_output; created then tells
// that the temporary is this run's. Written in place as open_output writes are: the standard
// output ("-"), a device, a pipe, a file of several names and a file whose folder takes no new
// file. Returns 0, or -1 with error set.
[[nodiscard]] int open_replacing_output(output_file& out, const char* path,
                                        std::size_t buffer_size = default_output_buffer);

// Turns an output that open_output opened into one written beside its target, as
// open_replacing_output writes, where that is possible; elsewhere it stays in place. The
// target stays open, and so locked when it was.
void write_beside(output_file& out);

// Closes out and, for a temporary, renames it over its target when keep is true and every
// write succeeded, else removes it. Returns 0, or -1 with error set by this or any earlier
// failure.
[[nodiscard]] int commit_output(output_file& out, bool keep);

// Locks a regular output, or the file that it replaces, for the rest of the run. Returns 0, or
// -1 when another process holds the lock.
[[nodiscard]] int lock_output(output_file& out);

// An output that takes everything written to it and keeps none of it.
void make_discarding_output(output_file& out, std::size_t buffer_size = default_output_buffer);

// Empties a regular file; devices, pipes and the standard output are left as they are. Returns 0,
// or -1 with error set.
[[nodiscard]] int truncate_output(output_file& out);

// Appends count bytes through the buffer, or straight to the file when they fill it. Returns 0,
// or -1 with error set.
[[nodiscard]] int write_output(output_file& out, const std::uint8_t* bytes, std::size_t count);

// Writes out what is buffered. Returns 0, or -1 with error set.
[[nodiscard]] int flush_output(output_file& out);

// Writes bytes at offset, past the buffer and whatever is buffered. Returns 0, or -1 with error
// set.
[[nodiscard]] int write_output_at(output_file& out, std::uint64_t offset, const std::uint8_t* bytes,
                                  std::size_t count);

// Flushes and closes. Returns 0, or -1 with error set by this or any earlier failure.
[[nodiscard]] int close_output(output_file& out);

}  // namespace morvel
