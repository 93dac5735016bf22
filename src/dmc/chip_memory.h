#pragma once

#include <cstdint>

#include "dmc/stream_length.h"

// The chip's sample memory and its registers: $4012 = A starts a sample at $C000 + 64 A, and
// $4013 = L gives it 16 L + 1 bytes.
namespace morvel {

constexpr std::uint32_t sample_area_start = 0xC000;
// The CPU's vectors take the last 6 bytes of the address space.
constexpr std::uint32_t sample_area_end = 0xFFFA;
constexpr std::uint32_t address_space_end = 0x10000;
constexpr std::uint32_t sample_alignment = 64;
constexpr std::uint64_t sample_length_unit = 16;
// 16 * 255 + 1: the longest sample that the length register gives.
constexpr std::uint64_t sample_bytes_max = 4081;
// The lengths that the chip plays, and the only ones that it loops.
constexpr length_rule chip_length_form{sample_length_unit, 1};

// $4012 for a sample at address, which is 64-aligned within the sample area.
constexpr std::uint8_t address_register(std::uint32_t address) {
  return static_cast<std::uint8_t>((address - sample_area_start) / sample_alignment);
}

// $4013 for a sample of bytes, 16 n + 1 up to sample_bytes_max.
constexpr std::uint8_t length_register(std::uint64_t bytes) {
  return static_cast<std::uint8_t>((bytes - 1) / sample_length_unit);
}

// $4011 for a counter level -32..31: the register's 7-bit counter holds 2 level + 64.
constexpr std::uint8_t level_register(int level) {
  return static_cast<std::uint8_t>(2 * level + 64);
}

// $4010: the rate index, with bit 6 for a loop; bit 7 (the interrupt) is left to the player.
constexpr std::uint8_t rate_register(int index, bool loop) {
  return static_cast<std::uint8_t>(index | (loop ? 0x40 : 0));
}

}  // namespace morvel
