#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "dmc/chip_search.h"
#include "dmc/dmc_encoder.h"
#include "dmc/limits.h"

namespace morvel {

// The bits that the search looks ahead before it decides one. Bits are decided a stream byte at
// a time, once this many newer bits have been searched, so a bit waits search_delay to
// search_delay + 7 bits.
constexpr std::size_t search_delay = 48;

constexpr std::size_t search_levels = level_max - level_min + 1;
// The decisions of the bits not yet decided, kept in a ring indexed by bit number.
constexpr std::size_t search_ring = 64;
static_assert(search_delay % 8 == 0, "a decided stream byte leaves search_delay bits searched");
static_assert(search_delay + 8 <= search_ring, "the ring holds every undecided bit");
static_assert(chip_search_ring == search_ring, "the chip's costs keep the ring's bits");

// A search for the bits whose counter levels come closest to the targets in total squared
// error. Levels are kept as counter units, the level minus level_min, 0..search_levels - 1.
struct search_encoder {
  // The cost of the cheapest path to each level after the bits fed, less the cheapest of them.
  // The first and the last level are repeated at both ends: a down step stays at the bottom,
  // an up step at the top, so level i is always reached from metrics[i] or metrics[i + 2].
  float metrics[search_levels + 2] = {};
  // decisions[bit % search_ring][i] is 1 when level i after that bit came from the level above
  // (or, at the top, from itself), 0 when from below (or, at the bottom, from itself).
  std::uint8_t decisions[search_ring][search_levels] = {};
  // path[bit % search_ring]: the level after each bit from decided to traced, on the path last
  // traced back from the cheapest level.
  std::uint8_t path[search_ring] = {};
  // targets[bit % search_ring]: the targets of the bits not yet decided, to search them again.
  float targets[search_ring] = {};
  std::uint64_t fed = 0;
  std::uint64_t decided = 0;
  std::uint64_t traced = 0;
  int level = 0;  // the counter after the last decided bit
  // With the chip's costs, the targets are mixer outputs and the error is weighed after the
  // console's filters.
  std::unique_ptr<chip_costs> chip;
};

// Starts a search from start_level, the counter before the first bit.
void start_search(search_encoder& search, int start_level);

// Makes the search that start_search started weigh its error as the console plays it, at
// bit_rate: its targets are then the mixer outputs to aim at.
void weigh_as_chip(search_encoder& search, double bit_rate, int start_level);

// Searches count targets, one per bit, in counter levels. Writes every bit that is now decided:
// each finished stream byte to stream, the first bit in bit 0, and the level after each bit as
// a preview sample to preview. Room: count + search_delay preview samples, and
// (count + search_delay + 7) / 8 + 1 stream bytes.
encoded_bytes search_targets(search_encoder& search, const float* targets, std::size_t count,
                             std::uint8_t* stream, std::uint8_t* preview);

// Decides every remaining bit on the cheapest path to the end of the targets, writing at most
// search_delay preview samples and their stream bytes when a multiple of 8 targets was fed in
// all. Otherwise the last byte is written with its unused high bits clear.
encoded_bytes finish_search(search_encoder& search, std::uint8_t* stream, std::uint8_t* preview);

// As finish_search, on the cheapest path that ends at end_level. When no undecided path from
// the decided counter reaches it (too far, or of the other parity without a limit within
// reach), finishes on the cheapest path of all instead and returns false.
bool finish_search_at(search_encoder& search, int end_level, std::uint8_t* stream,
                      std::uint8_t* preview, encoded_bytes& made);

}  // namespace morvel
