#pragma once

#include <cstddef>
#include <cstdint>

namespace morvel {

// Stream lengths of the form n * block + extra bytes, n >= 0, as players that fetch whole
// blocks and one byte more expect them.
struct length_rule {
  std::uint64_t block = 0;  // 0: any length
  std::uint64_t extra = 0;
};

// The most bytes that a pad may add: players fetch blocks far smaller, and a pad of a mistyped
// block would write gigabytes.
constexpr std::uint64_t pad_bytes_max = 65536;

// The shortest length of the rule's form that holds length bytes.
std::uint64_t padded_length(std::uint64_t length, const length_rule& rule);

// The longest length of the rule's form from 1 up to limit, or -1 when there is none: a cut
// keeps at least one byte.
std::int64_t longest_length_within(std::uint64_t limit, const length_rule& rule);

// Pad bytes of alternating bits that go on from the last bit written (up when last_up), so that
// the counter wavers by one step: 0xAA after a 1 bit, 0x55 after a 0 bit. Writes count stream
// bytes and their 8 * count preview samples, and moves level along.
void make_pad(bool last_up, int& level, std::size_t count, std::uint8_t* stream,
              std::uint8_t* preview);

}  // namespace morvel
