#include "io/unique_fd.h"

#include <unistd.h>

namespace morvel {

unique_fd& unique_fd::operator=(unique_fd&& other) noexcept {
  if (this != &other) {
    (void)close_fd(*this);
    fd = other.fd;
    other.fd = -1;
  }
  return *this;
}

unique_fd::~unique_fd() {
  (void)close_fd(*this);
}

int close_fd(unique_fd& file) {
  if (file.fd < 0) {
    return 0;
  }
  // The descriptor is gone whatever close reports, so it is never closed twice.
  const int result = ::close(file.fd);
  file.fd = -1;
  return result;
}

}  // namespace morvel
