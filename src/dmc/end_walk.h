#pragma once

#include <cstddef>
#include <cstdint>

// The bytes that take the counter from where a stream ended to a chosen level. Every bit moves
// the counter one step, except a step into a limit (-32 or 31), which it absorbs; so whole bytes
// end at a level of the parity the walk started from, unless the walk touches a limit.
namespace morvel {

// The most bytes that a walk takes, from any level to any other.
constexpr std::size_t walk_bytes_max = 9;

// The fewest whole bytes that take the counter from level from to level to: 0 when it is there.
std::size_t walk_bytes(int from, int to);

// Writes the walk_bytes(level, to) bytes of the walk, and their 8 preview samples each: steps
// towards to, through a limit when the parity asks for it, and then wavering by one step about
// to, away from a limit. Moves level to to.
void make_walk(int& level, int to, std::uint8_t* stream, std::uint8_t* preview);

}  // namespace morvel
