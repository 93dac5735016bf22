#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "dmc/chip_aim.h"
#include "dmc/dmc_encoder.h"
#include "dmc/search_encoder.h"

namespace morvel {

// Encodes sound already at the bit rate, one sample (full scale 1.0) per bit: greedily, by
// the stepping rule of the exact path on the rounded target, or by searching for the path
// closest to the target.
struct rate_encoder {
  double amplitude = amplitude_default;
  int level = 0;  // the counter after the last bit written
  std::uint8_t pending = 0;
  int pending_bits = 0;
  std::uint64_t bits_in = 0;               // samples taken, one per bit
  std::unique_ptr<search_encoder> search;  // only for the search
  // The search ends its path at end_level where it can; greedy stepping leaves the walk there
  // to the block loop.
  bool ends_at_level = false;
  int end_level = 0;
  // Aimed at the console's output instead of the counter, and the samples whose aim the counter
  // could not reach.
  bool aims_chip = false;
  chip_aim aim;
  std::uint64_t clipped = 0;
};

void start_rate_encoder(rate_encoder& encoder, double amplitude, bool search, int start_level);

// Aims the encoder that was started from start_level at the console's output; its search then
// weighs its error after the console's filters at bit_rate.
void aim_at_chip(rate_encoder& encoder, double bit_rate, int start_level);

// The most bits that count more samples can finish: those samples, the search's delay and the
// silence that completes the last byte.
constexpr std::size_t max_rate_bits(std::size_t count) {
  return count + search_delay + 8;
}

// Encodes count samples, writing each finished stream byte and each decided bit's preview
// sample.
encoded_bytes encode_rate_samples(rate_encoder& encoder, const float* samples, std::size_t count,
                                  std::uint8_t* stream, std::uint8_t* preview);

// Completes the last byte with silence and decides every bit still open.
encoded_bytes finish_rate_encoding(rate_encoder& encoder, std::uint8_t* stream,
                                   std::uint8_t* preview);

}  // namespace morvel
