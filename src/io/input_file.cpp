/*
 * Opens the input and offers it as a byte source whose read and skip work on the descriptor's own
 * offset. A separate function peeks at the start of a file through a descriptor of its own, so the
 * offset of an input already open does not move.
 */
#include "io/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>

namespace morvel {

namespace {

static_assert(sizeof(off_t) >= 8, "chunk skips of up to 2^32 + 1 bytes need a 64-bit off_t");

std::ptrdiff_t read_file(void* context, std::uint8_t* dest, std::size_t count) {
  input_file& input = *static_cast<input_file*>(context);
  ssize_t got = 0;
  do {
    // A signal can interrupt a read before any byte arrives; that is retried and not taken for a
    // failure.
    got = ::read(input.file.fd, dest, count);
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    input.error = errno;
    return -1;
  }
  return static_cast<std::ptrdiff_t>(got);
}

bool skip_file(void* context, std::uint64_t count) {
  const int fd = static_cast<input_file*>(context)->file.fd;
  // A seek past the end of a regular file succeeds too; the next read then returns 0.
  return ::lseek(fd, static_cast<off_t>(count), SEEK_CUR) >= 0;
}

}  // namespace

int open_input(input_file& input, const char* path) {
  const bool standard = path[0] == '-' && path[1] == '\0';
  // A duplicate is owned here, so closing the input leaves descriptor 0 open; the two share one
  // offset.
  input.file = unique_fd(standard ? ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0)
                                  : ::open(path, O_RDONLY | O_CLOEXEC));
  return input.file.fd < 0 ? -1 : 0;
}

byte_source input_source(input_file& input) {
  return {&input, read_file, skip_file};
}

std::size_t read_start_of_file(const char* path, std::uint8_t* bytes, std::size_t count) {
  // Opened without waiting, since a pipe's writer may never come.
  const unique_fd file(::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat info;
  if (file.fd < 0 || ::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    return 0;
  }
  std::size_t done = 0;
  while (done < count) {
    // Short reads go on where they stopped: if 20 of 44 bytes came, the next call asks for 24 at
    // offset 20.
    const ssize_t got = ::pread(file.fd, bytes + done, count - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) {
      continue;
    }
    // The end of the file and a failure both stop here, and the bytes read so far still count.
    if (got <= 0) {
      break;
    }
    done += static_cast<std::size_t>(got);
  }
  return done;
}

}  // namespace morvel
