#include "dmc/dmc_encoder.h"

#include "dmc/fast_kernel.h"
#include "dmc/kernel_support.h"

namespace morvel {

wave_header_params make_preview_params(const wave_format& format, std::uint32_t bytes_left,
                                       int upsample_pct) {
  // A percentage of the input's rate is phase units per input sample. The products are formed
  // in 64 bits; the quotients are kept modulo 2^32.
  const auto pct = static_cast<std::uint64_t>(upsample_pct);
  wave_header_params params;
  params.frames = static_cast<std::uint32_t>(bytes_left / format.block_align * pct / phase_per_bit);
  params.sample_rate = static_cast<std::uint32_t>(format.sample_rate * pct / phase_per_bit);
  params.bytes_per_sample = 1;
  params.channels = 1;
  return params;
}

encoded_bytes encode_samples(dmc_encoder& encoder, const std::int16_t* samples, std::size_t count,
                             bool data_ends, std::uint8_t* stream, std::uint8_t* preview) {
#if !MORVEL_FAST_KERNEL
  return encode_samples_reference(encoder, samples, count, data_ends, stream, preview);
#else
  // The last sample of the data may stop short of its hold, so it takes the reference.
  const std::size_t held = data_ends && count > 0 ? count - 1 : count;
  const encoded_bytes first = encode_held_samples(encoder, samples, held, stream, preview);
  const encoded_bytes rest =
      encode_samples_reference(encoder, samples + held, count - held, data_ends,
                               stream + first.stream, preview + first.preview);
  return {first.stream + rest.stream, first.preview + rest.preview};
#endif
}

}  // namespace morvel
