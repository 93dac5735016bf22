#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace morvel {

struct dmc_encoder;
struct encoded_bytes;

// encode_samples as one kernel does it; every kernel writes the same bytes.
using encode_function = encoded_bytes (*)(dmc_encoder& encoder, const std::int16_t* samples,
                                          std::size_t count, bool data_ends, std::uint8_t* stream,
                                          std::uint8_t* preview);

struct encoder_kernel {
  const char* name;  // "fast" or "reference"
  encode_function encode;
};

// The kernels this build has, the fastest first. The reference is in every build; the fast
// kernel wherever the compiler has the vector extensions, whose code runs on any processor of
// the target, so nothing needs checking at run time.
struct encoder_kernel_table {
  const encoder_kernel* kernels;
  std::size_t count;
};

encoder_kernel_table encoder_kernels();

// For range-for over the table.
inline const encoder_kernel* begin(encoder_kernel_table table) {
  return table.kernels;
}
inline const encoder_kernel* end(encoder_kernel_table table) {
  return table.kernels + table.count;
}

// The kernel of that name, or null where this build has none.
const encoder_kernel* find_encoder_kernel(std::string_view name);

// The table's first kernel, which a dmc_encoder starts with.
const encoder_kernel* best_encoder_kernel();

}  // namespace morvel
