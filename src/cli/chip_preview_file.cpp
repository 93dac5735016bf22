#include "cli/chip_preview_file.h"

#include <cstdio>
#include <cstring>

#include "cli/messages.h"
#include "io/file_identity.h"
#include "io/output_guard.h"

namespace morvel {

namespace {

const char* chip_failure() {
  return morvel_code_heading(MORVEL_E_WRITE_CHIP_PREVIEW);
}

// Says that the chip preview would be the other file, if there is one; returns 1 then, else 0.
int refuse_chip(const char* chip_path, const char* other) {
  if (other == nullptr) {
    return 0;
  }
  std::fputs(chip_failure(), stderr);
  std::fprintf(stderr, "%s: same file as the %s file\n", chip_path, other);
  return 1;
}

// Whether path names the same file as chip_path, by name or by the file that both lead to.
bool same_path(int input_fd, const char* chip_path, const char* path) {
  return path != nullptr &&
         (std::strcmp(chip_path, path) == 0 ||
          find_clash(input_fd, chip_path, path) == file_clash::stream_is_preview);
}

// The file that an opened output stands for: the one it replaces, else the one it writes.
int file_of(const output_file& out) {
  return out.target.fd >= 0 ? out.target.fd : out.file.fd;
}

}  // namespace

int check_chip_preview_path(int input_fd, const char* chip_path, const conversion_paths& paths) {
  const char* other = find_clash(input_fd, chip_path, nullptr) == file_clash::stream_is_input
                          ? "wave"
                      : same_path(input_fd, chip_path, paths.stream)  ? "dmc"
                      : same_path(input_fd, chip_path, paths.preview) ? "preview"
                      : same_path(input_fd, chip_path, paths.plot)    ? "plot"
                                                                      : nullptr;
  return refuse_chip(chip_path, other);
}

int open_chip_preview_file(output_file& chip, int input_fd, const char* chip_path,
                           const conversion_paths& paths) {
  if (check_chip_preview_path(input_fd, chip_path, paths) != 0) {
    return 1;
  }
  if (open_output(chip, chip_path) != 0) {
    return report(chip_failure(), chip_path, chip.error);
  }
  if (chip.created) {
    guard_output(chip);
  }
  return refuse_chip(chip_path, same_open_file(chip.file.fd, input_fd) ? "wave" : nullptr);
}

int ready_chip_preview_file(output_file& chip, const output_file& stream,
                            const output_file& preview, const output_file& plot) {
  const int fd = chip.file.fd;
  const char* other = same_open_file(fd, file_of(stream))                      ? "dmc"
                      : same_open_file(fd, file_of(preview))                   ? "preview"
                      : plot.file.fd >= 0 && same_open_file(fd, file_of(plot)) ? "plot"
                                                                               : nullptr;
  if (refuse_chip(chip.path, other) != 0) {
    return 1;
  }
  // Locked only now: a lock of its own would keep the other outputs from locking the same file.
  if (lock_output(chip) != 0) {
    return report_output_in_use(chip_failure(), chip.path);
  }
  write_beside(chip);
  guard_output(chip);
  if (truncate_output(chip) != 0) {
    return report(chip_failure(), chip.path, chip.error);
  }
  return 0;
}

}  // namespace morvel
