/*
 * Selects the encode function a conversion runs from a constant table, by position or by name; the
 * fast entry hands the end of the data to the reference.
 */
#include "dmc/encoder_kernels.h"

#include "dmc/dmc_encoder.h"
#include "dmc/fast_kernel.h"
#include "dmc/kernel_support.h"

namespace morvel {

namespace {

#if MORVEL_FAST_KERNEL
// The last sample of the data may stop short of its hold, so it takes the reference.
encoded_bytes encode_samples_fast(dmc_encoder& encoder, const std::int16_t* samples,
                                  std::size_t count, bool data_ends, std::uint8_t* stream,
                                  std::uint8_t* preview) {
  // With data_ends, 5 samples split into 4 and 1; a count of 0 must not wrap.
  const std::size_t held = data_ends && count > 0 ? count - 1 : count;
  const encoded_bytes first = encode_held_samples(encoder, samples, held, stream, preview);
  // Called even with no samples left: without data_ends it then writes nothing, with it a pending
  // byte is still completed.
  const encoded_bytes rest =
      encode_samples_reference(encoder, samples + held, count - held, data_ends,
                               stream + first.stream, preview + first.preview);
  return {first.stream + rest.stream, first.preview + rest.preview};
}
#endif

constexpr encoder_kernel kernels[] = {
#if MORVEL_FAST_KERNEL
    {"fast", encode_samples_fast},
#endif
    {"reference", encode_samples_reference},
};

}  // namespace

encoder_kernel_table encoder_kernels() {
  return {kernels, sizeof kernels / sizeof kernels[0]};
}

const encoder_kernel* find_encoder_kernel(std::string_view name) {
  for (const encoder_kernel& kernel : kernels) {
    if (name == kernel.name) {
      return &kernel;
    }
  }
  return nullptr;
}

const encoder_kernel* best_encoder_kernel() {
  // The reference entry is unconditional, so index 0 exists in every build.
  return &kernels[0];
}

}  // namespace morvel
