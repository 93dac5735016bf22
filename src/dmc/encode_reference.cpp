#include "dmc/dmc_encoder.h"

namespace morvel {

encoded_bytes encode_samples_reference(dmc_encoder& encoder, const std::int16_t* samples,
                                       std::size_t count, bool data_ends, std::uint8_t* stream,
                                       std::uint8_t* preview) {
  // Kept in locals, which the byte stores through preview and stream cannot alias.
  int phase = encoder.phase;
  int target = encoder.target;
  int level = encoder.level;
  unsigned pending = encoder.pending;
  int pending_bits = encoder.pending_bits;
  encoded_bytes out;

  // A bit of 1 when the target is at or above the counter, which moves one level that way
  // within its limits; the preview keeps the level after every bit.
  const auto emit_bit = [&] {
    phase -= phase_per_bit;
    write_bit(target >= level, level, pending, pending_bits, stream, preview, out);
  };

  bool closed = false;
  for (std::size_t i = 0; i < count && !closed; ++i) {
    // Each sample is held for as many bits as the resampling phase gives it; the last one of
    // the data only up to the next byte boundary.
    target = scale_sample(samples[i], encoder.amplitude);
    phase += encoder.upsample_pct;
    const bool last = data_ends && i + 1 == count;
    while (phase >= phase_per_bit && !closed) {
      emit_bit();
      closed = last && pending_bits == 0;
    }
  }
  // Silence completes a byte that the data left unfinished.
  while (data_ends && pending_bits != 0) {
    if (phase < phase_per_bit) {
      target = 0;
      phase += encoder.upsample_pct;
    }
    emit_bit();
  }

  encoder.phase = phase;
  encoder.target = target;
  encoder.level = level;
  encoder.pending = static_cast<std::uint8_t>(pending);
  encoder.pending_bits = pending_bits;
  return out;
}

}  // namespace morvel
