/*
 * Builds audio files byte by byte for tests and gives them a temporary directory, file access and
 * a way to run programs. The byte helpers nest: le16, le32 and cat make fields, chunk and fmt_body
 * build on them, and riff wraps chunks in a file whose size is worked out from the bytes given.
 * chunk_declaring writes a size of the caller's choice instead, for malformed input. temp_dir ties
 * a directory to the lifetime of an object. find_on_path gives the path that run_program needs, as
 * that does no search of its own.
 */
#include "test_support.h"

#include <dirent.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

// POSIX has the program declare this itself. run_program passes it on, so the child gets the same
// environment.
extern char** environ;

namespace morvel::test {

bytes le16(std::uint16_t value) {
  return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)};
}

bytes le32(std::uint32_t value) {
  return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
          static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

bytes cat(std::initializer_list<bytes> parts) {
  bytes all;
  for (const bytes& part : parts) {
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

// Takes exactly four characters, so id must have that many: "fmt " needs its trailing space.
static bytes id_bytes(const char* id) {
  return bytes(id, id + 4);
}

bytes chunk(const char* id, const bytes& body) {
  // The size leaves out the pad byte: a body of 5 bytes declares 5 but takes 8 + 5 + 1 = 14 bytes.
  bytes result = cat({id_bytes(id), le32(static_cast<std::uint32_t>(body.size())), body});
  if (body.size() % 2 != 0) {
    result.push_back(0);
  }
  return result;
}

bytes chunk_declaring(const char* id, std::uint32_t size, const bytes& body) {
  return cat({id_bytes(id), le32(size), body});
}

bytes fmt_body(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
               int block_align) {
  // An explicit 0 is kept, which is why the default is negative. Otherwise bits round up to whole
  // bytes: 12 bits in stereo give 2 * ((12 + 7) / 8) = 4.
  const auto align =
      static_cast<std::uint16_t>(block_align >= 0 ? block_align : channels * ((bits + 7) / 8));
  return cat({le16(tag), le16(channels), le32(rate), le32(rate * align), le16(align), le16(bits)});
}

bytes fmt16(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
  return chunk("fmt ", fmt_body(1, channels, rate, bits));
}

bytes extensible_body(std::uint16_t bits, std::uint16_t sub_format, std::uint16_t cb_size) {
  // The rest of the GUID is the one shared by all the standard subformats.
  const bytes guid_tail = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                           0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
  // The 16 common bytes are followed by 2 + 2 + 4 + 2 + 14 = 24 more, which makes the 40. bits
  // goes in twice, as the container size and as the valid bits.
  return cat({fmt_body(0xFFFE, 1, 8000, bits), le16(cb_size), le16(bits), le32(4), le16(sub_format),
              guid_tail});
}

bytes float32_data(const std::vector<float>& values) {
  bytes data;
  for (const float value : values) {
    std::uint32_t bits;
    // Copying the bits avoids reading a float through an integer pointer, and le32 then fixes the
    // byte order whatever the host's is. 0.5f is 0x3F000000 and becomes 00 00 00 3F.
    std::memcpy(&bits, &value, sizeof bits);
    const bytes b = le32(bits);
    data.insert(data.end(), b.begin(), b.end());
  }
  return data;
}

namespace {

bytes be(std::uint64_t value, int size) {
  bytes out;
  // Counts down from the top byte, so be(32, 4) gives 00 00 00 20.
  for (int i = size - 1; i >= 0; --i) {
    out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  }
  return out;
}

bytes ascii(const char* text) {
  return bytes(text, text + std::strlen(text));
}

}  // namespace

bytes caf_float32(const std::vector<float>& values, double rate) {
  std::uint64_t rate_bits;
  std::memcpy(&rate_bits, &rate, sizeof rate_bits);
  // desc: rate, "lpcm", flags (float, little-endian), bytes a packet, frames a packet, channels,
  // bits; data: an edit count before the samples.
  const bytes desc =
      cat({be(rate_bits, 8), ascii("lpcm"), be(3, 4), be(4, 4), be(1, 4), be(1, 4), be(32, 4)});
  // The size declared for this chunk includes the edit count, so n values declare 4 + 4n bytes.
  const bytes data = cat({be(0, 4), float32_data(values)});
  return cat({ascii("caff"), be(1, 2), be(0, 2), ascii("desc"), be(desc.size(), 8), desc,
              ascii("data"), be(data.size(), 8), data});
}

bytes float64_data(const std::vector<double>& values) {
  bytes data;
  for (const double value : values) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    // The low half goes first, so the two halves form one little-endian value of 8 bytes.
    const bytes b =
        cat({le32(static_cast<std::uint32_t>(bits)), le32(static_cast<std::uint32_t>(bits >> 32))});
    data.insert(data.end(), b.begin(), b.end());
  }
  return data;
}

bytes riff(std::initializer_list<bytes> chunks) {
  bytes body = id_bytes("WAVE");
  for (const bytes& c : chunks) {
    body.insert(body.end(), c.begin(), c.end());
  }
  // The size counts "WAVE" and the chunks but not the 8 bytes before them. Two mono 16-bit samples
  // give 4 + 24 + 12 = 40 in a file of 48 bytes.
  return cat({id_bytes("RIFF"), le32(static_cast<std::uint32_t>(body.size())), body});
}

bytes pcm16(const std::vector<std::int16_t>& samples) {
  bytes data;
  for (const std::int16_t s : samples) {
    const bytes b = le16(static_cast<std::uint16_t>(s));
    data.insert(data.end(), b.begin(), b.end());
  }
  return data;
}

bytes mono16_wave(const std::vector<std::int16_t>& samples, std::uint32_t rate) {
  return riff({fmt16(1, rate, 16), chunk("data", pcm16(samples))});
}

bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives no bytes, the same as an empty one.
  return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const bytes& contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(contents.data()),
            static_cast<std::streamsize>(contents.size()));
}

bool file_exists(const std::string& path) {
  struct stat info;
  // lstat looks at the link itself, so a symbolic link that leads nowhere still counts as
  // existing.
  return ::lstat(path.c_str(), &info) == 0;
}

temp_dir::temp_dir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/morvel-test-XXXXXX";
  // mkdtemp writes the chosen name over the X's, so it needs a writable buffer that ends in a
  // null.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (::mkdtemp(name.data()) == nullptr) {
    std::perror("mkdtemp");
    std::abort();
  }
  path = name.data();
}

// Empties a directory before removing it, since rmdir takes only empty ones. lstat keeps links
// from being followed: a link to a directory is unlinked and what it leads to stays.
static void remove_tree(const std::string& path) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) {
    return;
  }
  // Access is restored first, since a directory that has lost its permissions can be neither
  // listed nor emptied.
  if (S_ISDIR(info.st_mode)) {
    ::chmod(path.c_str(), 0700);
    if (DIR* dir = ::opendir(path.c_str())) {
      while (const dirent* entry = ::readdir(dir)) {
        // Following ".." would climb out of the directory and delete what surrounds it.
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
          remove_tree(path + "/" + entry->d_name);
        }
      }
      ::closedir(dir);
    }
    ::rmdir(path.c_str());
  } else {
    ::unlink(path.c_str());
  }
}

temp_dir::~temp_dir() {
  remove_tree(path);
}

std::vector<std::string> temp_dir::names() const {
  std::vector<std::string> result;
  if (DIR* dir = ::opendir(path.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
        result.emplace_back(entry->d_name);
      }
    }
    ::closedir(dir);
  }
  // readdir promises no order, so sorting is what lets a test compare the whole list.
  std::sort(result.begin(), result.end());
  return result;
}

std::string find_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path != nullptr ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    // An empty entry in PATH stands for the current directory.
    const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
    struct stat info {};
    // Directories can carry the execute bit too, so a regular file is asked for. stat follows
    // links, so a link to a program is found.
    if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return "";
}

int run_program(const std::vector<std::string>& args) {
  // Points into the strings of args and ends in the null that posix_spawn expects. args must hold
  // at least the program.
  std::vector<char*> argv;
  for (const std::string& arg : args) {
    argv.push_back(const_cast<char*>(arg.c_str()));
  }
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
    return -1;
  }
  int status = 0;
  // WEXITSTATUS has a meaning only when WIFEXITED holds, so an end by signal is sorted out first.
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
    return -1;
  }
  return WEXITSTATUS(status);
}

}  // namespace morvel::test
