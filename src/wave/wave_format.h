#pragma once

#include <cstdint>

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

}  // namespace morvel
