#include "io/open_outputs.h"

#include <sys/file.h>

#include <cerrno>

#include "io/output_guard.h"

namespace morvel {

int open_outputs(int input_fd, const char* stream_path, const char* preview_path,
                 output_file& stream, output_file& preview, file_clash& clash) {
  if (open_output(stream, stream_path) != 0) {
    return outputs_stream_failed;
  }
  if (stream.created) {
    guard_output(stream);
  }
  if (open_output(preview, preview_path) != 0) {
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
  if (preview.regular && ::flock(preview.file.fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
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
