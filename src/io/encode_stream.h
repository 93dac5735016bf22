#pragma once

#include <cstdint>

#include "dmc/block_encoder.h"
#include "dmc/block_stream.h"
#include "dmc/dmc_encoder.h"
#include "io/output_file.h"
#include "wave/wave_reader.h"

namespace morvel {

// Writes the preview's header, built from the declared data size before any sample is read.
[[nodiscard]] int write_preview_header(output_file& preview, const wave_reader& reader,
                                       int upsample_pct);

// Writes a header of one 8-bit channel: at the start of what is written, or with in_place over
// the one already written at offset 0.
[[nodiscard]] int write_wave_header(output_file& out, std::uint64_t frames, std::uint32_t rate,
                                    bool in_place);

// encode_blocks into two output files. Returns 0 or an encode_failed_ code.
[[nodiscard]] int encode_stream(const block_encoder& encoder, wave_reader& reader,
                                output_file& stream, output_file& preview,
                                const stream_shape& shape, stream_summary& summary);

}  // namespace morvel
