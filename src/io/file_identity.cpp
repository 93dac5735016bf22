/*
 * Tells whether paths and descriptors lead to the same file. Both kinds are reduced to an identity
 * by stat or fstat, and one comparison serves all the checks. Whatever cannot be examined becomes
 * an identity that does not exist, which matches nothing, so callers get no separate error.
 */
#include "io/file_identity.h"

#include <sys/stat.h>
#include <unistd.h>

namespace morvel {

namespace {

struct identity {
  bool exists = false;
  bool character_device = false;
  dev_t device = 0;
  ino_t inode = 0;
};

identity from_stat(int result, const struct stat& info) {
  // After a failed call info was never filled in, so it must not be read.
  if (result != 0) {
    return {};
  }
  return {true, S_ISCHR(info.st_mode), info.st_dev, info.st_ino};
}

// No path, or "-" for a standard stream, names no file to compare by name.
identity identity_of(const char* path) {
  struct stat info;
  if (path == nullptr || (path[0] == '-' && path[1] == '\0')) {
    return {};
  }
  // info goes by reference, so from_stat sees what stat has filled in.
  return from_stat(::stat(path, &info), info);
}

identity identity_of(int fd) {
  struct stat info;
  return from_stat(::fstat(fd, &info), info);
}

// A device such as /dev/null keeps nothing, so two uses of it are no clash.
bool same(const identity& a, const identity& b) {
  // An inode number is unique only within its device, so both have to match.
  return a.exists && b.exists && !a.character_device && a.device == b.device && a.inode == b.inode;
}

// The order decides what is reported: when all three are one file, the answer is stream_is_input.
file_clash clash_of(const identity& input, const identity& stream, const identity& preview) {
  if (same(stream, input)) {
    return file_clash::stream_is_input;
  }
  if (same(preview, input)) {
    return file_clash::preview_is_input;
  }
  if (same(stream, preview)) {
    return file_clash::stream_is_preview;
  }
  return file_clash::none;
}

}  // namespace

file_clash find_clash(int input_fd, const char* stream_path, const char* preview_path) {
  return clash_of(identity_of(input_fd), identity_of(stream_path), identity_of(preview_path));
}

file_clash find_open_clash(int input_fd, int stream_fd, int preview_fd) {
  return clash_of(identity_of(input_fd), identity_of(stream_fd), identity_of(preview_fd));
}

bool same_open_file(int a, int b) {
  return same(identity_of(a), identity_of(b));
}

bool names_existing_file(const char* path) {
  // stat follows links, so a link that leads nowhere counts as no file.
  return identity_of(path).exists;
}

bool names_open_file(const char* path, int fd) {
  const bool standard = path != nullptr && path[0] == '-' && path[1] == '\0';
  // identity_of gives nothing for "-", so the standard output is looked up by its descriptor.
  return same(standard ? identity_of(STDOUT_FILENO) : identity_of(path), identity_of(fd));
}

}  // namespace morvel
