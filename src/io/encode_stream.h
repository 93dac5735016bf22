#pragma once

#include "dmc/dmc_encoder.h"
#include "io/output_file.h"
#include "wave/wave_reader.h"

namespace morvel {

// Writes the preview's header, built from the declared data size before any sample is read.
[[nodiscard]] int write_preview_header(output_file& preview, const wave_reader& reader,
                                       int upsample_pct);

// Converts all the reader's data, block by block, into the two outputs. Returns 0, or -1 when a
// write failed; the failing output holds the error.
[[nodiscard]] int encode_stream(dmc_encoder& encoder, wave_reader& reader, output_file& stream,
                                output_file& preview);

}  // namespace morvel
