/*
 * Replays bits through the encoder's own step_level and preview_sample, keeping the level in the
 * decoder between calls so a stream can arrive in pieces.
 */
#include "dmc/dmc_decoder.h"

#include "dmc/dmc_encoder.h"

namespace morvel {

void decode_stream_bytes(dmc_decoder& decoder, const std::uint8_t* stream, std::size_t count,
                         std::uint8_t* preview) {
  int level = decoder.level;
  for (std::size_t i = 0; i < count; ++i) {
    for (int bit = 0; bit < 8; ++bit) {
      level = step_level(level, (stream[i] >> bit & 1) != 0);
      *preview++ = preview_sample(level);
    }
  }
  decoder.level = level;
}

}  // namespace morvel
