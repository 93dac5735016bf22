/*
 * Converts 16- and 32-bit integers to and from bytes by shifting, so neither host byte order nor
 * alignment matters; callers supply the 2 or 4 bytes.
 */
#pragma once

#include <cstdint>

// Every multi-byte integer in a WAV file is little-endian.
namespace morvel {

constexpr std::uint16_t read_le16(const std::uint8_t* bytes) {
  return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

constexpr std::uint32_t read_le32(const std::uint8_t* bytes) {
  // Widened before shifting, since a top byte of 0x80 or more would reach the sign bit of an int.
  return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
         std::uint32_t{bytes[3]} << 24;
}

inline void put_le16(std::uint8_t* dest, std::uint16_t value) {
  dest[0] = static_cast<std::uint8_t>(value);
  dest[1] = static_cast<std::uint8_t>(value >> 8);
}

inline void put_le32(std::uint8_t* dest, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    // The cast keeps the low 8 bits: 0x12345678 is stored as 78 56 34 12.
    dest[i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

}  // namespace morvel
