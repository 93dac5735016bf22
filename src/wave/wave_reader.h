#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "wave/byte_source.h"
#include "wave/sample_coding.h"
#include "wave/wave_format.h"

namespace morvel {

constexpr int wave_error_not_wave = -2;  // no RIFF/WAVE header
constexpr int wave_error_format = -3;    // "fmt " missing, short, cut off or unusable
constexpr int wave_error_no_data = -4;   // no "data" chunk, an empty one, or a cut-off chunk header

// Bytes read from the source at a time: large enough that reading costs few calls, small enough
// to keep the run's memory small.
constexpr std::size_t default_read_block = 32 * 1024;

// An input walked up to its data, positioned at its next unread data byte.
struct wave_reader {
  wave_format format{};
  byte_source source{};
  std::uint32_t bytes_left = 0;  // data chunk bytes not yet consumed
  sample_coding coding = sample_coding::integer;

  // Bytes read ahead from the file; block_size may be set before open_wave.
  std::size_t block_size = default_read_block;
  std::vector<std::uint8_t> block;
  std::size_t block_next = 0;
  std::size_t block_end = 0;
  bool at_end = false;
  bool read_failed = false;  // the source reported an error; the data ended there
};

// Walks the chunks of source up to the first data byte. Returns 0 or a wave_error code.
[[nodiscard]] int open_wave(wave_reader& reader, byte_source source);

// The next sample as a signed 16-bit value, whatever the coding; 0 once the data is used up.
// The data also ends where the source ends, or fails. An integer sample cut short is made of the
// bytes read; a float sample cut short is 0.
int read_sample(wave_reader& reader);

// Reads up to max_samples samples into samples and returns how many; stops only when the data
// is used up or max_samples is reached.
std::size_t read_samples(wave_reader& reader, std::int16_t* samples, std::size_t max_samples);

// The next sample as a float of full scale 1.0: a float coding's value as float_sample takes
// it, without a detour through 16 bits, and any other the 16-bit value over 32768.
float read_float_sample(wave_reader& reader);

// Reads up to max_samples samples as floats, as read_samples reads them.
std::size_t read_float_samples(wave_reader& reader, float* samples, std::size_t max_samples);

}  // namespace morvel
