#include "cli/plot_file.h"

#include <cstdio>
#include <cstring>

#include "cli/messages.h"
#include "io/file_identity.h"
#include "io/output_file.h"

namespace morvel {

namespace {

constexpr const char* plot_failure = "couldn't write to plot file\n";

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

}  // namespace

int check_plot_path(int input_fd, const char* plot_path, const char* stream_path,
                    const char* preview_path) {
  const char* other = file_under_plot_path(input_fd, plot_path, stream_path, preview_path);
  if (other == nullptr) {
    return 0;
  }
  std::fputs(plot_failure, stderr);
  std::fprintf(stderr, "%s: same file as the %s file\n", plot_path, other);
  return 1;
}

int write_plot_file(const char* plot_path, const unsigned char* svg, unsigned long size) {
  output_file out;
  if (open_output(out, plot_path) != 0 || truncate_output(out) != 0 ||
      write_output(out, svg, size) != 0 || close_output(out) != 0) {
    return report(plot_failure, plot_path, out.error);
  }
  return 0;
}

}  // namespace morvel
