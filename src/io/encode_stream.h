#pragma once

#include "dmc/dmc_encoder.h"
#include "io/output_file.h"
#include "wave/wave_reader.h"

namespace morvel {

// Writes the preview's header, built from the declared data size before any sample is read.
[[nodiscard]] int write_preview_header(output_file& preview, const wave_reader& reader,
                                       int upsample_pct);

constexpr int encode_failed_write = -1;  // the failing output holds the error
constexpr int encode_failed_read = -2;   // the source's error ended the data

// Converts all the reader's data, block by block, into the two outputs. Returns 0 or an
// encode_failed_ code.
[[nodiscard]] int encode_stream(dmc_encoder& encoder, wave_reader& reader, output_file& stream,
                                output_file& preview);

}  // namespace morvel
