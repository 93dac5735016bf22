// Preloaded into morvel by the tests: once MORVEL_TEST_READ_LIMIT bytes have been read from
// descriptors above 2, read fails with EIO, as a failing disk fails in the middle of a file.
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

extern "C" ssize_t read(int fd, void* buffer, size_t count) {
  using read_function = ssize_t (*)(int, void*, size_t);
  static const auto next_read = reinterpret_cast<read_function>(dlsym(RTLD_NEXT, "read"));
  static long long left = [] {
    const char* limit = std::getenv("MORVEL_TEST_READ_LIMIT");
    return limit != nullptr ? std::atoll(limit) : -1;
  }();
  if (fd <= 2 || left < 0) {
    return next_read(fd, buffer, count);
  }
  if (left == 0) {
    errno = EIO;
    return -1;
  }
  const ssize_t got = next_read(fd, buffer, static_cast<size_t>(left) < count ? left : count);
  if (got > 0) {
    left -= got;
  }
  return got;
}
