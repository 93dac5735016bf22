#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "dmc/encoder_kernels.h"
#include "dmc/limits.h"
#include "wave/wave_format.h"
#include "wave/wave_header.h"

namespace morvel {

// The fast kernel's working space, made on its first use.
struct kernel_scratch;
struct kernel_scratch_deleter {
  void operator()(kernel_scratch* scratch) const;
};

// The state of one conversion. A stream byte holds eight delta bits, the first in bit 0; a 1 bit
// steps the counter up, a 0 bit down, and the counter stays within level_min..level_max.
struct dmc_encoder {
  int phase = phase_start;  // resampling accumulator, in phase_per_bit units a bit
  int target = 0;           // the sample last read, scaled by the amplitude
  int level = 0;            // the counter
  std::uint8_t pending = 0;
  int pending_bits = 0;  // bits of pending already decided
  int upsample_pct = upsample_pct_default;
  int amplitude = amplitude_default;
  const encoder_kernel* kernel = best_encoder_kernel();  // an entry of encoder_kernels()
  std::unique_ptr<kernel_scratch, kernel_scratch_deleter> scratch;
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

// The counter value that a preview sample shows.
constexpr int level_of_preview_sample(std::uint8_t sample) {
  return (sample - preview_sample(0)) / 4;
}

// The preview header: one 8-bit channel at the output bit rate, and a frame count estimated
// from the declared data size.
wave_header_params make_preview_params(const wave_format& format, std::uint32_t bytes_left,
                                       int upsample_pct);

// The room that encode_samples needs in the preview buffer for count samples: their bits, and
// the seven that may complete the last byte.
constexpr std::size_t max_preview_bytes(std::size_t count, int upsample_pct) {
  return count * most_bits_per_sample(upsample_pct) + 7;
}

// The room in the stream buffer: those bits and up to seven carried in from the call before.
constexpr std::size_t max_stream_bytes(std::size_t count, int upsample_pct) {
  return max_preview_bytes(count, upsample_pct) / 8 + 1;
}

struct encoded_bytes {
  std::size_t stream = 0;
  std::size_t preview = 0;
};

// The counter after a bit: one level up for a 1, down for a 0, within its limits.
constexpr int step_level(int level, bool up) {
  return up ? (level < level_max ? level + 1 : level) : (level > level_min ? level - 1 : level);
}

// Writes one bit: the counter steps, the level after it becomes a preview sample, and the bit
// joins pending, the stream byte being filled from bit 0, which goes out once it holds eight.
inline void write_bit(bool up, int& level, unsigned& pending, int& pending_bits,
                      std::uint8_t* stream, std::uint8_t* preview, encoded_bytes& out) {
  level = step_level(level, up);
  pending |= static_cast<unsigned>(up) << pending_bits;
  preview[out.preview++] = preview_sample(level);
  if (++pending_bits == 8) {
    stream[out.stream++] = static_cast<std::uint8_t>(pending);
    pending = 0;
    pending_bits = 0;
  }
}

// Encodes samples in order, writing each finished stream byte to stream and one preview sample
// per bit to preview. When data_ends, the last sample closes the stream: its hold stops at the
// next byte boundary, and a byte left unfinished is completed with silent samples. Runs
// encoder.kernel.
encoded_bytes encode_samples(dmc_encoder& encoder, const std::int16_t* samples, std::size_t count,
                             bool data_ends, std::uint8_t* stream, std::uint8_t* preview);

// encode_samples one bit at a time, as plainly as the format reads.
encoded_bytes encode_samples_reference(dmc_encoder& encoder, const std::int16_t* samples,
                                       std::size_t count, bool data_ends, std::uint8_t* stream,
                                       std::uint8_t* preview);

}  // namespace morvel
