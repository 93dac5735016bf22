#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "wave/sample_coding.h"

namespace morvel {

// The fields of a "fmt " chunk, in the order in which they stand in the file.
struct wave_format {
  std::uint16_t format_tag = 0;
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::uint32_t byte_rate = 0;
  std::uint16_t block_align = 0;
  std::uint16_t bits_per_sample = 0;
  // With format_tag 0xFFFE (extensible): the first two bytes of the SubFormat GUID, read from a
  // chunk of at least 40 bytes whose extension declares at least 22 bytes; 0 otherwise.
  std::uint16_t sub_format = 0;
};

constexpr int wave_error_open = -1;      // the file cannot be opened for reading
constexpr int wave_error_not_wave = -2;  // no RIFF/WAVE header
constexpr int wave_error_format = -3;    // "fmt " missing, short, cut off or unusable
constexpr int wave_error_no_data = -4;   // no "data" chunk, an empty one, or a cut-off chunk header

constexpr std::size_t default_read_block = 64 * 1024;

// An open input, positioned at its next unread data byte.
struct wave_reader {
  wave_format format{};
  int file = -1;
  std::uint32_t bytes_left = 0;  // data chunk bytes not yet consumed
  sample_coding coding = sample_coding::integer;

  // Bytes read ahead from the file; block_size may be set before open_wave.
  std::size_t block_size = default_read_block;
  std::vector<std::uint8_t> block;
  std::size_t block_next = 0;
  std::size_t block_end = 0;
  bool at_end_of_file = false;
};

// Opens path and walks its chunks up to the first data byte. Returns 0 or a wave_error code;
// on failure nothing is left open.
[[nodiscard]] int open_wave(wave_reader& reader, const char* path);

// The next sample as a signed 16-bit value, whatever the coding; 0 once the data is used up.
// The data also ends at the end of the file. An integer sample cut short is made of the bytes
// read; a float sample cut short is 0.
int read_sample(wave_reader& reader);

// Reads up to max_samples samples into samples and returns how many; stops only when the data
// is used up or max_samples is reached.
std::size_t read_samples(wave_reader& reader, std::int16_t* samples, std::size_t max_samples);

void close_wave(wave_reader& reader);

}  // namespace morvel
