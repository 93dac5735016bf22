#pragma once

#include <cstdint>

#include "dmc/block_encoder.h"
#include "dmc/dmc_encoder.h"
#include "dmc/stream_length.h"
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

// How the stream is shaped beyond the encoder's settings.
struct stream_shape {
  unsigned channels = 1;        // frames of more channels are mixed into one sample
  std::uint64_t max_bytes = 0;  // the stream is cut there; 0 for no limit
  length_rule pad;              // the stream is completed to a length of this form
};

// What became of the input.
struct stream_summary {
  std::uint64_t stream_bytes = 0;
  std::uint64_t frames_encoded = 0;  // frames whose samples decided a bit that was kept
  bool cut = false;                  // max_bytes left some of the input out
};

constexpr int encode_failed_write = -1;  // the failing output holds the error
constexpr int encode_failed_read = -2;   // the source's error ended the data

// Converts the reader's data, block by block, into the two outputs, cut and padded as shape
// says. Returns 0 or an encode_failed_ code.
[[nodiscard]] int encode_stream(const block_encoder& encoder, wave_reader& reader,
                                output_file& stream, output_file& preview,
                                const stream_shape& shape, stream_summary& summary);

}  // namespace morvel
