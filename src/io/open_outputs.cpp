#include "io/open_outputs.h"

#include <sys/file.h>

#include <cerrno>

#include "io/output_guard.h"

namespace morvel {

namespace {

// An output that is not wanted takes what is written and keeps nothing.
int open_wanted(output_file& out, const char* path) {
  if (path == nullptr) {
    make_discarding_output(out);
    return 0;
  }
  return open_output(out, path);
}

}  // namespace

int open_outputs(int input_fd, const char* stream_path, const char* preview_path,
                 output_file& stream, output_file& preview, file_clash& clash) {
  if (open_wanted(stream, stream_path) != 0) {
    return outputs_stream_failed;
  }
  if (stream.created) {
    guard_output(stream);
  }
  if (open_wanted(preview, preview_path) != 0) {
    release_guarded_outputs();
    (void)truncate_output(stream);
    return outputs_preview_failed;
  }
  if (preview.created) {
    guard_output(preview);
  }
  clash = find_open_clash(input_fd, stream.file.fd, preview.file.fd);
  if (clash != file_clash::none) {
    remove_guarded_outputs();
    return outputs_clash;
  }
  // Devices and pipes keep nothing, and a file system without locks cannot tell: only a lock
  // that another run holds refuses.
  if (preview.regular && !preview.standard && ::flock(preview.file.fd, LOCK_EX | LOCK_NB) != 0 &&
      errno == EWOULDBLOCK) {
    remove_guarded_outputs();
    return outputs_preview_in_use;
  }
  guard_output(stream);
  guard_output(preview);
  if (truncate_output(stream) != 0 || truncate_output(preview) != 0) {
    remove_guarded_outputs();
    return stream.error != 0 ? outputs_stream_failed : outputs_preview_emptying_failed;
  }
  return 0;
}

}  // namespace morvel
