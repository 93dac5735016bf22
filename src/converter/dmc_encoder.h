#pragma once

#include <cstddef>
#include <cstdint>

#include "converter/counter_lanes.h"
#include "wave/wave_header.h"
#include "wave/wave_reader.h"

namespace morvel {

struct output_file;

constexpr int level_min = -32;
constexpr int level_max = 31;

// The state of one conversion. A stream byte holds eight delta bits, the first in bit 0; a 1 bit
// steps the counter up, a 0 bit down, and the counter stays within level_min..level_max.
struct dmc_encoder {
  int phase = 99;  // resampling accumulator, in hundredths of an output bit
  int target = 0;  // the sample last read, scaled by the amplitude
  int level = 0;   // the counter
  std::uint8_t pending = 0;
  int pending_bits = 0;    // bits of pending already decided
  int upsample_pct = 100;  // 100 to 1000: a sample drives at most ten bits
  int amplitude = 24;      // 2 to 40
};

// s * amplitude / 32768, rounded to the nearest integer with halves going up.
constexpr int scale_sample(int sample, int amplitude) {
  // The offset keeps the shifted value positive, so the shift is a floor division.
  constexpr int offset = 64 << 15;
  return ((sample * amplitude + 16384 + offset) >> 15) - 64;
}

// The preview's counter value after a bit, as an unsigned 8-bit sample.
constexpr std::uint8_t preview_sample(int level) {
  return static_cast<std::uint8_t>(4 * level + 128);
}

// The preview header: one 8-bit channel at the output bit rate, and a frame count estimated
// from the declared data size.
wave_header_params make_preview_params(const wave_format& format, std::uint32_t bytes_left,
                                       int upsample_pct);

// The most bits that one sample drives: the phase carried in is at most 99.
constexpr std::size_t most_bits_per_sample(int upsample_pct) {
  return static_cast<std::size_t>((99 + upsample_pct) / 100);
}

// The room that encode_samples needs in the preview buffer for count samples: their bits, the
// seven that may complete the last byte, and the lanes' whole last run, which may reach past
// them.
constexpr std::size_t max_preview_bytes(std::size_t count, int upsample_pct) {
  return count * most_bits_per_sample(upsample_pct) + 7 + lane_targets_max;
}

struct encoded_bytes {
  std::size_t stream = 0;
  std::size_t preview = 0;
};

// Encodes samples in order, writing each finished stream byte to stream and one preview sample
// per bit to preview. When data_ends, the last sample closes the stream: its hold stops at the
// next byte boundary, and a byte left unfinished is completed with silent samples.
encoded_bytes encode_samples(dmc_encoder& encoder, const std::int16_t* samples, std::size_t count,
                             bool data_ends, std::uint8_t* stream, std::uint8_t* preview);

// Converts all the reader's data. Returns 0, or the failing output's negative code.
[[nodiscard]] int encode_stream(dmc_encoder& encoder, wave_reader& reader, output_file& stream,
                                output_file& preview);

// The whole conversion of an open reader: the preview's header, built from the declared data
// size before any sample is read, then encode_stream. Returns 0, or -1 when a write failed.
[[nodiscard]] int convert_wave(dmc_encoder& encoder, wave_reader& reader, output_file& stream,
                               output_file& preview);

}  // namespace morvel
