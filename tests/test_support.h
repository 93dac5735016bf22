#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace morvel::test {

using bytes = std::vector<std::uint8_t>;

bytes le16(std::uint16_t value);
bytes le32(std::uint32_t value);
bytes cat(std::initializer_list<bytes> parts);

// A chunk with its id, its true size and a pad byte when the size is odd.
bytes chunk(const char* id, const bytes& body);
// A chunk header that declares any size, followed by whatever body is given.
bytes chunk_declaring(const char* id, std::uint32_t size, const bytes& body = {});
// The 16 bytes of a "fmt " chunk body; block_align defaults to channels * bytes per sample.
bytes fmt_body(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
               int block_align = -1);
bytes fmt16(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits);
// A 40-byte WAVE_FORMAT_EXTENSIBLE "fmt " body, mono at 8000 Hz, whose SubFormat GUID begins
// with sub_format.
bytes extensible_body(std::uint16_t bits, std::uint16_t sub_format, std::uint16_t cb_size = 22);
bytes float32_data(const std::vector<float>& values);
bytes float64_data(const std::vector<double>& values);
// A mono CAF file of little-endian 32-bit floats at rate: its header and chunks big-endian.
bytes caf_float32(const std::vector<float>& values, double rate);
// "RIFF", a size, "WAVE", then the chunks.
bytes riff(std::initializer_list<bytes> chunks);
bytes pcm16(const std::vector<std::int16_t>& samples);
// A mono 16-bit file at 8000 Hz holding the samples.
bytes mono16_wave(const std::vector<std::int16_t>& samples, std::uint32_t rate = 8000);

bytes read_file(const std::string& path);
void write_file(const std::string& path, const bytes& contents);
bool file_exists(const std::string& path);

// A fresh directory, removed with everything in it when the test ends.
struct temp_dir {
  temp_dir();
  ~temp_dir();
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;
  std::string file(const std::string& name) const { return path + "/" + name; }
  std::vector<std::string> names() const;  // sorted
  std::string path;
};

// The executable called name in a folder of PATH, or empty when there is none.
std::string find_on_path(const std::string& name);

// Runs the program at args[0] with args and waits for it: its exit status, or -1 when it did
// not start or a signal ended it.
int run_program(const std::vector<std::string>& args);

}  // namespace morvel::test
