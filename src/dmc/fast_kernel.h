#pragma once

#include <cstddef>
#include <cstdint>

#include "dmc/dmc_encoder.h"

namespace morvel {

// Encodes samples exactly as encode_samples_reference does for samples that are not the last of
// the data: every sample is scaled and repeated for the bits it drives, and the counter runs
// over those targets in parallel lanes. Writes exactly the stream and preview bytes that it
// returns, and keeps its working space in encoder.scratch. Built only where MORVEL_FAST_KERNEL,
// and run through the "fast" entry of encoder_kernels().
encoded_bytes encode_held_samples(dmc_encoder& encoder, const std::int16_t* samples,
                                  std::size_t count, std::uint8_t* stream, std::uint8_t* preview);

}  // namespace morvel
