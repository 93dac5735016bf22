#include "io/open_outputs.h"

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
    remove_guarded_outputs();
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
  if (lock_output(stream) != 0) {
    remove_guarded_outputs();
    return outputs_stream_in_use;
  }
  if (lock_output(preview) != 0) {
    remove_guarded_outputs();
    return outputs_preview_in_use;
  }
  // The targets stay as they are until the run has succeeded, where they can. A temporary is
  // guarded before a signal can end the run.
  const sigset_t before = hold_signals();
  write_beside(stream);
  write_beside(preview);
  guard_output(stream);
  guard_output(preview);
  release_signals(before);
  if (truncate_output(stream) != 0 || truncate_output(preview) != 0) {
    remove_guarded_outputs();
    return stream.error != 0 ? outputs_stream_failed : outputs_preview_emptying_failed;
  }
  return 0;
}

}  // namespace morvel
