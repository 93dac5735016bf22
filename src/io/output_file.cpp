#include "io/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

namespace morvel {

namespace {

// Enough for links swapped several times while a run opens its outputs.
constexpr int open_attempts = 8;
// As many links as the system follows in one path.
constexpr int most_link_hops = 40;

int fail(output_file& out) {
  if (out.error == 0) {
    out.error = errno;
  }
  return -1;
}

}  // namespace

namespace {

// Writes count bytes straight to the file.
int write_all(output_file& out, const std::uint8_t* bytes, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t wrote = ::write(out.file.fd, bytes + done, count - done);
    if (wrote < 0) {
      if (errno == EINTR) {
        continue;
      }
      return fail(out);
    }
    done += static_cast<std::size_t>(wrote);
  }
  return 0;
}

}  // namespace

int flush_output(output_file& out) {
  if (out.error != 0) {
    return -1;
  }
  if (!out.discard && write_all(out, out.buffer.data(), out.used) != 0) {
    return -1;
  }
  out.used = 0;
  return 0;
}

namespace {

// The name that a chain of symbolic links from path ends at: the first that is no link. A
// relative link is read from the folder of the link.
std::string end_of_links(const char* path) {
  std::string name = path;
  for (int hop = 0; hop < most_link_hops; ++hop) {
    char target[PATH_MAX];
    const ssize_t length = ::readlink(name.c_str(), target, sizeof target - 1);
    if (length < 0) {
      break;
    }
    target[length] = '\0';
    const std::size_t slash = name.rfind('/');
    name = target[0] == '/' || slash == std::string::npos ? std::string(target)
                                                          : name.substr(0, slash + 1) + target;
  }
  return name;
}

}  // namespace

int open_output(output_file& out, const char* path, std::size_t buffer_size) {
  out.path = path;
  out.created = false;
  out.standard = std::strcmp(path, "-") == 0;
  if (out.standard) {
    out.file = unique_fd(::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0));
  }
  // Links may change meanwhile: every attempt either opens a file that exists or creates one
  // exclusively, so that created never claims a file that was there before.
  for (int attempt = 0; attempt < open_attempts && !out.standard; ++attempt) {
    out.file = unique_fd(::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (out.file.fd >= 0 || errno != EEXIST) {
      out.created = out.file.fd >= 0;
      break;
    }
    out.file = unique_fd(::open(path, O_WRONLY | O_CLOEXEC));
    if (out.file.fd >= 0 || errno != ENOENT) {
      break;
    }
    // Exclusive creation refuses every link, and a link that leads nowhere names no file yet:
    // the name that it ends at is created instead.
    out.file = unique_fd(
        ::open(end_of_links(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (out.file.fd >= 0 || (errno != EEXIST && errno != ENOENT)) {
      out.created = out.file.fd >= 0;
      break;
    }
  }
  if (out.file.fd < 0) {
    return fail(out);
  }
  struct stat info;
  out.regular = ::fstat(out.file.fd, &info) == 0 && S_ISREG(info.st_mode);
  out.buffer.resize(buffer_size);
  out.used = 0;
  return 0;
}

void make_discarding_output(output_file& out, std::size_t buffer_size) {
  out.discard = true;
  out.buffer.resize(buffer_size);
  out.used = 0;
}

int truncate_output(output_file& out) {
  if (out.regular && !out.standard && ::ftruncate(out.file.fd, 0) != 0) {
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
  if (out.buffer.size() - out.used < count) {
    if (flush_output(out) != 0) {
      return -1;
    }
    // A block as large as the buffer goes straight to the file, without a copy.
    if (count >= out.buffer.size()) {
      return out.discard ? 0 : write_all(out, bytes, count);
    }
  }
  std::memcpy(output_tail(out), bytes, count);
  out.used += count;
  return 0;
}

int write_output_at(output_file& out, std::uint64_t offset, const std::uint8_t* bytes,
                    std::size_t count) {
  if (out.discard) {
    return 0;
  }
  std::size_t done = 0;
  while (done < count) {
    const ssize_t wrote =
        ::pwrite(out.file.fd, bytes + done, count - done, static_cast<off_t>(offset + done));
    if (wrote < 0 && errno != EINTR) {
      return fail(out);
    }
    done += wrote < 0 ? 0 : static_cast<std::size_t>(wrote);
  }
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
