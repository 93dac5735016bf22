#include "io/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace morvel {

namespace {

int fail(output_file& out) {
  if (out.error == 0) {
    out.error = errno;
  }
  return -1;
}

int flush_output(output_file& out) {
  if (out.error != 0) {
    return -1;
  }
  std::size_t done = 0;
  while (done < out.used) {
    const ssize_t wrote = ::write(out.file.fd, out.buffer.data() + done, out.used - done);
    if (wrote < 0) {
      if (errno == EINTR) {
        continue;
      }
      return fail(out);
    }
    done += static_cast<std::size_t>(wrote);
  }
  out.used = 0;
  return 0;
}

}  // namespace

int open_output(output_file& out, const char* path, std::size_t buffer_size) {
  out.path = path;
  out.created = true;
  out.file = unique_fd(::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (out.file.fd < 0 && errno == EEXIST) {
    out.created = false;
    out.file = unique_fd(::open(path, O_WRONLY | O_CLOEXEC));
    // Exclusive creation refuses any link, but a link that leads nowhere names no file.
    if (out.file.fd < 0 && errno == ENOENT) {
      out.created = true;
      out.file = unique_fd(::open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
    }
  }
  if (out.file.fd < 0) {
    out.created = false;
    return fail(out);
  }
  struct stat info;
  out.regular = ::fstat(out.file.fd, &info) == 0 && S_ISREG(info.st_mode);
  out.buffer.resize(buffer_size);
  out.used = 0;
  return 0;
}

int truncate_output(output_file& out) {
  if (out.regular && ::ftruncate(out.file.fd, 0) != 0) {
    return fail(out);
  }
  return 0;
}

int reserve_output(output_file& out, std::size_t count) {
  if (out.buffer.size() - out.used >= count) {
    return 0;
  }
  if (flush_output(out) != 0) {
    return -1;
  }
  if (out.buffer.size() < count) {
    out.buffer.resize(count);
  }
  return 0;
}

int write_output(output_file& out, const std::uint8_t* bytes, std::size_t count) {
  if (reserve_output(out, count) != 0) {
    return -1;
  }
  std::memcpy(output_tail(out), bytes, count);
  out.used += count;
  return 0;
}

int close_output(output_file& out) {
  const int flushed = flush_output(out);
  if (close_fd(out.file) != 0) {
    return fail(out);
  }
  return flushed;
}

}  // namespace morvel
