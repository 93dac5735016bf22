#include "io/file_identity.h"

#include <sys/stat.h>

#include <string>

namespace morvel {

namespace {

struct identity {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
};

identity from_stat(int result, const struct stat& info) {
  if (result != 0) {
    return {};
  }
  return {true, info.st_dev, info.st_ino};
}

identity identity_of(const char* path) {
  struct stat info;
  return from_stat(::stat(path, &info), info);
}

bool same(const identity& a, const identity& b) {
  return a.exists && b.exists && a.device == b.device && a.inode == b.inode;
}

// Whether path, which does not exist, would be created as name in the current directory.
bool would_be_created_here(const std::string& path, const char* name) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    return path == name;
  }
  const std::string directory = slash == 0 ? "/" : path.substr(0, slash);
  return path.compare(slash + 1, std::string::npos, name) == 0 &&
         same(identity_of(directory.c_str()), identity_of("."));
}

}  // namespace

file_clash find_clash(int input_fd, const char* stream_path, const char* preview_path) {
  struct stat info;
  const identity input = from_stat(::fstat(input_fd, &info), info);
  const identity stream = identity_of(stream_path);
  const identity preview = identity_of(preview_path);
  if (same(stream, input)) {
    return file_clash::stream_is_input;
  }
  if (same(preview, input)) {
    return file_clash::preview_is_input;
  }
  if (stream.exists ? same(stream, preview) : would_be_created_here(stream_path, preview_path)) {
    return file_clash::stream_is_preview;
  }
  return file_clash::none;
}

}  // namespace morvel
