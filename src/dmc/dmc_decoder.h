#pragma once

#include <cstddef>
#include <cstdint>

namespace morvel {

// Replays a stream: each bit, the first in bit 0 of a byte, steps the counter up (1) or down
// (0) within its limits, and the level after it becomes one preview sample.
struct dmc_decoder {
  int level = 0;
};

// Decodes count stream bytes into 8 * count preview samples.
void decode_stream_bytes(dmc_decoder& decoder, const std::uint8_t* stream, std::size_t count,
                         std::uint8_t* preview);

}  // namespace morvel
