#pragma once

#include <cstddef>
#include <cstdint>

#include "dmc/dmc_encoder.h"

namespace morvel {

// One way of turning blocks of input samples into stream bytes and preview samples, so that
// the exact path and the rate path share the loop that reads, cuts, pads and writes.
struct block_encoder {
  void* context = nullptr;
  std::size_t block_samples = 0;  // input samples a block takes at most
  std::size_t preview_room = 0;   // preview bytes a block writes at most
  std::size_t stream_room = 0;    // stream bytes a block writes at most
  // Encodes count samples; with data_ends, they are the last and the stream is completed to a
  // whole byte.
  encoded_bytes (*encode)(void* context, const std::int16_t* samples, std::size_t count,
                          bool data_ends, std::uint8_t* stream, std::uint8_t* preview) = nullptr;
  // The counter after the last bit written.
  int (*level)(const void* context) = nullptr;
  // The input frames that the first bits of the stream took.
  std::uint64_t (*frames_for_bits)(const void* context, std::uint64_t bits) = nullptr;
};

// The exact path: encode_samples over blocks of about 40 KiB of preview.
block_encoder exact_block_encoder(dmc_encoder& encoder);

}  // namespace morvel
