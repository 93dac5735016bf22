#pragma once

#include <cstdint>

#include "io/encode_stream.h"
#include "io/input_file.h"
#include "io/output_file.h"

namespace morvel {

// Writes the sound of the stream read from input: a header at rate bits per second, then one
// sample per bit, from a counter that starts at start_level. The header counts the frames of
// an input whose size is known, and is made exact afterwards where the output can be
// rewritten. Returns 0 or an encode_failed_ code.
[[nodiscard]] int decode_stream_file(input_file& input, output_file& out, int start_level,
                                     std::uint32_t rate);

}  // namespace morvel
