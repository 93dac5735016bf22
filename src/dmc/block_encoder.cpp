#include "dmc/block_encoder.h"

namespace morvel {

namespace {

// About 40 KiB of preview a block, whatever the upsampling, so that a block fits the output
// buffer and no more.
constexpr std::size_t preview_per_block = 40960;

encoded_bytes encode_exact(void* context, const sample_block& samples, bool data_ends,
                           std::uint8_t* stream, std::uint8_t* preview) {
  return encode_samples(*static_cast<dmc_encoder*>(context), samples.s16, samples.count, data_ends,
                        stream, preview);
}

int exact_level(const void* context) {
  return static_cast<const dmc_encoder*>(context)->level;
}

// Frame k is read at bit floor((phase_start + k * upsample_pct) / phase_per_bit).
std::uint64_t exact_frames_for_bits(const void* context, std::uint64_t bits) {
  const auto pct =
      static_cast<std::uint64_t>(static_cast<const dmc_encoder*>(context)->upsample_pct);
  const std::uint64_t phase = bits * phase_per_bit - phase_start;
  return bits == 0 ? 0 : (phase + pct - 1) / pct;
}

}  // namespace

block_encoder exact_block_encoder(dmc_encoder& encoder) {
  block_encoder block;
  block.context = &encoder;
  block.block_samples = preview_per_block / most_bits_per_sample(encoder.upsample_pct);
  block.preview_room = max_preview_bytes(block.block_samples, encoder.upsample_pct);
  block.stream_room = max_stream_bytes(block.block_samples, encoder.upsample_pct);
  block.encode = encode_exact;
  block.level = exact_level;
  block.frames_for_bits = exact_frames_for_bits;
  return block;
}

}  // namespace morvel
