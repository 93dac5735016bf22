#pragma once

namespace morvel {

// Owns an open file descriptor and closes it quietly when destroyed; release_fd closes it
// explicitly where the result matters.
struct unique_fd {
  unique_fd() = default;
  explicit unique_fd(int descriptor) : fd(descriptor) {}
  unique_fd(unique_fd&& other) noexcept : fd(other.fd) { other.fd = -1; }
  unique_fd& operator=(unique_fd&& other) noexcept;
  unique_fd(const unique_fd&) = delete;
  unique_fd& operator=(const unique_fd&) = delete;
  ~unique_fd();

  int fd = -1;
};

// Closes the descriptor, if any, and leaves none. Returns 0, or -1 with errno set.
[[nodiscard]] int close_fd(unique_fd& file);

}  // namespace morvel
