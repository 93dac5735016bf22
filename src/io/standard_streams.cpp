#include "io/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "io/file_identity.h"

namespace morvel {

namespace {

bool closed_at_start[3] = {false, false, false};

}  // namespace

void fill_closed_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
      closed_at_start[fd] = true;
      // The lowest free descriptor is the closed one; it stays open for the whole run.
      const int opened = ::open("/dev/null", O_RDWR);
      if (opened >= 0 && opened != fd) {
        ::close(opened);
      }
    }
  }
}

bool was_closed_at_start(int fd) {
  return fd >= 0 && fd <= 2 && closed_at_start[fd];
}

void quiet_standard_error_for(int fd) {
  if (fd < 0 || !same_open_file(fd, STDERR_FILENO)) {
    return;
  }
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null >= 0) {
    ::dup2(null, STDERR_FILENO);
    ::close(null);
  }
}

}  // namespace morvel
