#pragma once

#include <cstddef>
#include <cstdint>

#include "converter/dmc_encoder.h"

namespace morvel {

// Encodes samples exactly as encode_samples does for samples that are not the last of the data,
// over arrays of targets: one bit per sample in a loop that carries only the counter, held
// samples away from the counter's limits from a table of hold paths, and the rest expanded to
// one target per bit.
encoded_bytes encode_held_samples(dmc_encoder& encoder, const std::int16_t* samples,
                                  std::size_t count, std::uint8_t* stream, std::uint8_t* preview);

}  // namespace morvel
