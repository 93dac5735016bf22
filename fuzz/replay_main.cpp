// Replays fuzz inputs without libFuzzer: each argument is a file, or a directory whose files are
// all replayed.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

// Returns 1 for a file that cannot be opened, which main adds up as a failure. A failed check
// inside the target aborts the process instead of returning here.
int replay(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "fuzz_replay: cannot read %s\n", path.c_str());
    return 1;
  }
  // The extra parentheses keep this from being parsed as a function declaration.
  const std::vector<std::uint8_t> contents((std::istreambuf_iterator<char>(in)),
                                           std::istreambuf_iterator<char>());
  LLVMFuzzerTestOneInput(contents.data(), contents.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int failures = 0;
  int replayed = 0;
  for (int i = 1; i < argc; ++i) {
    struct stat info;
    if (stat(argv[i], &info) == 0 && S_ISDIR(info.st_mode)) {
      DIR* dir = opendir(argv[i]);
      // A directory that did not open gives a null entry at once, so readdir is never called on
      // null.
      while (const dirent* entry = dir != nullptr ? readdir(dir) : nullptr) {
        // Skips "." and ".." along with hidden files.
        if (entry->d_name[0] != '.') {
          failures += replay(std::string(argv[i]) + "/" + entry->d_name);
          ++replayed;
        }
      }
      if (dir != nullptr) {
        closedir(dir);
      }
    } else {
      failures += replay(argv[i]);
      ++replayed;
    }
  }
  std::printf("fuzz_replay: %d inputs replayed\n", replayed);
  // Replaying nothing counts as a failure, so an empty directory cannot pass for a success.
  return failures == 0 && replayed > 0 ? 0 : 1;
}
