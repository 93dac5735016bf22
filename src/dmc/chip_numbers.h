#pragma once

#include <cstdint>

// How sizes and addresses of the chip's memory are written.
namespace morvel {

// Decimal digits, or digits and "k" for KiB ("16k" is 16384); at most 2^32 - 1.
[[nodiscard]] bool parse_byte_count(const char* text, std::uint64_t& value);

// "$C000", "0xC000" (either case) or decimal "49152"; at most 0xFFFF.
[[nodiscard]] bool parse_address(const char* text, std::uint32_t& value);

}  // namespace morvel
