#pragma once

#include "dmc/block_stream.h"
#include "wave/wave_header.h"

namespace morvel {

// Appends the 44-byte header that params describe. Returns false when the output failed.
[[nodiscard]] bool put_preview_header(const byte_sink& preview, const wave_header_params& params);

// Writes the header of exact over the one of written, at the start of the output, where they
// differ and the output can be written over; an output that cannot keeps the first. Returns 0
// or encode_failed_write.
[[nodiscard]] int fix_preview_header(const byte_sink& preview, const wave_header_params& written,
                                     const wave_header_params& exact);

}  // namespace morvel
