#include "cli/plot_file.h"

#include <cstdio>
#include <cstring>

#include "cli/messages.h"
#include "io/file_identity.h"
#include "io/output_guard.h"

namespace morvel {

namespace {

// What plot_path names besides the picture, or nullptr. Names count as well as files, since an
// output may not exist yet.
const char* file_under_plot_path(int input_fd, const char* plot_path, const char* stream_path,
                                 const char* preview_path) {
  if (std::strcmp(plot_path, stream_path) == 0) {
    return "dmc";
  }
  if (preview_path != nullptr && std::strcmp(plot_path, preview_path) == 0) {
    return "preview";
  }
  switch (find_clash(input_fd, plot_path, stream_path)) {
    case file_clash::stream_is_input:
      return "wave";
    case file_clash::stream_is_preview:
      return "dmc";
    default:
      break;
  }
  if (preview_path != nullptr &&
      find_clash(input_fd, plot_path, preview_path) == file_clash::stream_is_preview) {
    return "preview";
  }
  return nullptr;
}

// Says that the plot would be the other file, if there is one; returns 1 then, else 0.
int refuse_plot(const char* plot_path, const char* other) {
  if (other == nullptr) {
    return 0;
  }
  std::fputs(plot_failure, stderr);
  std::fprintf(stderr, "%s: same file as the %s file\n", plot_path, other);
  return 1;
}

}  // namespace

int check_plot_path(int input_fd, const char* plot_path, const char* stream_path,
                    const char* preview_path) {
  return refuse_plot(plot_path,
                     file_under_plot_path(input_fd, plot_path, stream_path, preview_path));
}

int open_plot_file(output_file& plot, int input_fd, const char* plot_path, const char* stream_path,
                   const char* preview_path) {
  if (check_plot_path(input_fd, plot_path, stream_path, preview_path) != 0) {
    return 1;
  }
  if (open_replacing_output(plot, plot_path) != 0) {
    return report(plot_failure, plot_path, plot.error);
  }
  if (plot.created) {
    guard_output(plot);
  }
  // The file that the plot replaces, else the one it writes; a new temporary is no other file.
  const int fd = plot.target.fd >= 0 ? plot.target.fd : plot.file.fd;
  const char* other = same_open_file(fd, input_fd)        ? "wave"
                      : names_open_file(stream_path, fd)  ? "dmc"
                      : names_open_file(preview_path, fd) ? "preview"
                                                          : nullptr;
  if (refuse_plot(plot_path, other) != 0) {
    return 1;
  }
  if (lock_output(plot) != 0) {
    return report_output_in_use(plot_failure, plot_path);
  }
  return 0;
}

int write_plot_file(output_file& plot, const unsigned char* svg, unsigned long size) {
  if (truncate_output(plot) != 0 || write_output(plot, svg, size) != 0 || close_output(plot) != 0) {
    return report(plot_failure, plot.path, plot.error);
  }
  return 0;
}

}  // namespace morvel
