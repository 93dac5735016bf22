#include "io/output_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "io/file_identity.h"
#include "io/standard_streams.h"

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

namespace {

// The standard stream whose file the open file fd is, or -1.
int standard_stream_of(int fd) {
  return same_open_file(fd, STDOUT_FILENO)   ? STDOUT_FILENO
         : same_open_file(fd, STDERR_FILENO) ? STDERR_FILENO
                                             : -1;
}

// An output that is the standard output's or error's file, by whatever name, is that stream:
// written through the stream's own descriptor, which may append, and never emptied, locked or
// removed.
void take_standard_stream(output_file& out) {
  const int stream = standard_stream_of(out.file.fd);
  unique_fd shared(stream >= 0 ? ::fcntl(stream, F_DUPFD_CLOEXEC, 0) : -1);
  if (shared.fd >= 0) {
    out.file = std::move(shared);
    out.standard = true;
  }
}

// What every opened output shares: the standard streams taken as such, the kind of file and
// the buffer.
void finish_opening(output_file& out, std::size_t buffer_size) {
  if (!out.standard) {
    take_standard_stream(out);
  }
  struct stat info;
  out.regular = ::fstat(out.file.fd, &info) == 0 && S_ISREG(info.st_mode);
  out.buffer.resize(buffer_size);
  out.used = 0;
}

}  // namespace

int open_output(output_file& out, const char* path, std::size_t buffer_size) {
  out.path = path;
  out.created = false;
  out.standard = std::strcmp(path, "-") == 0;
  if (out.standard) {
    // A standard output that was closed has /dev/null in its place, which would lose the output.
    if (was_closed_at_start(STDOUT_FILENO)) {
      errno = EBADF;
      return fail(out);
    }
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
  finish_opening(out, buffer_size);
  return 0;
}

namespace {

// Opens a new ".NAME.morvel-tmp-PID" beside the file that out.path leads to, and names it and
// the file that it is to replace in out; returns -1 and names nothing when it cannot.
int open_temporary(output_file& out) {
  out.target_name = end_of_links(out.path);
  const std::size_t slash = out.target_name.rfind('/');
  const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  out.temp_name = out.target_name.substr(0, base) + "." + out.target_name.substr(base) +
                  ".morvel-tmp-" + std::to_string(::getpid());
  unique_fd temp(::open(out.temp_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (temp.fd < 0) {
    const int error = errno;
    out.temp_name.clear();
    out.target_name.clear();
    errno = error;
    return -1;
  }
  out.target = std::move(out.file);
  out.file = std::move(temp);
  return 0;
}

// The temporary takes the owner and group of the file that it replaces where it can (as root),
// and its mode; the setuid, setgid and sticky bits only with both, as cp and install keep them,
// so that no file becomes a setuid file of another owner's.
void take_owner_and_mode(int fd, const struct stat& replaced) {
  bool owner_kept = ::fchown(fd, replaced.st_uid, replaced.st_gid) == 0;
  struct stat made;
  if (!owner_kept && ::fstat(fd, &made) == 0) {
    owner_kept = made.st_uid == replaced.st_uid && made.st_gid == replaced.st_gid;
  }
  static_cast<void>(::fchmod(fd, replaced.st_mode & (owner_kept ? 07777 : 0777)));
}

// Whether the open file is replaced by a rename: not a device, a pipe, a standard stream or a
// file of several names, where the rename would put another file in place of what the user has.
bool replaceable(int fd, struct stat& info) {
  return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1 &&
         standard_stream_of(fd) < 0;
}

}  // namespace

int open_replacing_output(output_file& out, const char* path, std::size_t buffer_size) {
  if (std::strcmp(path, "-") == 0) {
    return open_output(out, path, buffer_size);
  }
  out.path = path;
  out.created = false;
  out.standard = false;
  if (path[0] == '\0') {
    errno = ENOENT;
    return fail(out);
  }
  out.file = unique_fd(::open(path, O_WRONLY | O_CLOEXEC));
  if (out.file.fd < 0 && errno != ENOENT) {
    return fail(out);
  }
  struct stat info {};
  if (out.file.fd < 0) {
    if (open_temporary(out) != 0) {
      return fail(out);
    }
    out.created = true;
  } else if (replaceable(out.file.fd, info) && open_temporary(out) == 0) {
    out.created = true;
    take_owner_and_mode(out.file.fd, info);
  }
  finish_opening(out, buffer_size);
  return 0;
}

void write_beside(output_file& out) {
  struct stat info {};
  if (!out.discard && !out.standard && out.regular && replaceable(out.file.fd, info) &&
      open_temporary(out) == 0) {
    take_owner_and_mode(out.file.fd, info);
  }
}

int commit_output(output_file& out, bool keep) {
  const int closed = close_output(out);
  if (out.temp_name.empty()) {
    return closed;
  }
  if (closed == 0 && keep && ::rename(out.temp_name.c_str(), out.target_name.c_str()) != 0) {
    static_cast<void>(fail(out));
  }
  if (out.error != 0 || !keep) {
    ::unlink(out.temp_name.c_str());
  }
  // The temporary is gone, in its place or removed: a later commit leaves the name alone.
  out.temp_name.clear();
  static_cast<void>(close_fd(out.target));
  return out.error != 0 ? -1 : 0;
}

int lock_output(output_file& out) {
  const int fd = out.target.fd >= 0 ? out.target.fd : out.file.fd;
  if (out.discard || out.standard || !out.regular || fd < 0) {
    return 0;
  }
  // Devices and pipes keep nothing, and a file system without locks cannot tell: only a lock
  // that another run holds refuses.
  return ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK ? -1 : 0;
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
  std::memcpy(out.buffer.data() + out.used, bytes, count);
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
