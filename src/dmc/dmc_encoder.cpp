#include "dmc/dmc_encoder.h"

namespace morvel {

wave_header_params make_preview_params(const wave_format& format, std::uint32_t bytes_left,
                                       int upsample_pct) {
  // A percentage of the input's rate is phase units per input sample. The products are formed
  // in 64 bits; an estimate of more frames than a header counts is the most that it does, the
  // rate is kept modulo 2^32.
  const auto pct = static_cast<std::uint64_t>(upsample_pct);
  wave_header_params params;
  params.frames =
      preview_frames_held(std::uint64_t{bytes_left} / format.block_align * pct / phase_per_bit);
  params.sample_rate = static_cast<std::uint32_t>(format.sample_rate * pct / phase_per_bit);
  params.bytes_per_sample = 1;
  params.channels = 1;
  return params;
}

encoded_bytes encode_samples(dmc_encoder& encoder, const std::int16_t* samples, std::size_t count,
                             bool data_ends, std::uint8_t* stream, std::uint8_t* preview) {
  return encoder.kernel->encode(encoder, samples, count, data_ends, stream, preview);
}

}  // namespace morvel
