#pragma once

#include <cstddef>
#include <cstdint>

#include "converter/dmc_encoder.h"

namespace morvel {

// Encodes samples exactly as encode_samples does for samples that are not the last of the data,
// over arrays: the samples are scaled, expanded to one target per bit by the hold pattern, and
// the bits decided in one tight loop.
encoded_bytes encode_held_samples(dmc_encoder& encoder, const std::int16_t* samples,
                                  std::size_t count, std::uint8_t* stream, std::uint8_t* preview);

}  // namespace morvel
