#pragma once

#include <cstddef>
#include <cstdint>

#include "dmc/dmc_encoder.h"

namespace morvel {

// A block of mono samples: 16-bit, or floats of full scale 1.0 for a path that takes them.
struct sample_block {
  const std::int16_t* s16 = nullptr;
  const float* f32 = nullptr;
  std::size_t count = 0;
};

// One way of turning blocks of input samples into stream bytes and preview samples, so that
// the exact path and the rate path share the loop that reads, cuts, pads and writes.
struct block_encoder {
  void* context = nullptr;
  std::size_t block_samples = 0;  // input samples a block takes at most
  std::size_t preview_room = 0;   // preview bytes a block writes at most
  std::size_t stream_room = 0;    // stream bytes a block writes at most
  bool takes_float = false;       // the block may hold floats instead of 16-bit samples
  // Encodes the block; with data_ends, its samples are the last and the stream is completed to
  // a whole byte.
  encoded_bytes (*encode)(void* context, const sample_block& samples, bool data_ends,
                          std::uint8_t* stream, std::uint8_t* preview) = nullptr;
  // The counter after the last bit written.
  int (*level)(const void* context) = nullptr;
  // The input frames that the first bits of the stream took.
  std::uint64_t (*frames_for_bits)(const void* context, std::uint64_t bits) = nullptr;
};

// The exact path: encode_samples over blocks of about 40 KiB of preview, of 16-bit samples.
block_encoder exact_block_encoder(dmc_encoder& encoder);

}  // namespace morvel
