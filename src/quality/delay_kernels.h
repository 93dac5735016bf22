#pragma once

#include <cstddef>
#include <string_view>

// The sums that score one delay of the reference over a stretch of bits. Each sum is taken in
// delay_lanes lanes, bit n adding to lane n % delay_lanes in order, and the lanes are then folded
// in halves, lane i taking lane i + 4, then i + 2, then i + 1: every kernel keeps that order, and
// none fuses a step, so all give the same bits, whatever their vectors.
namespace morvel {

constexpr std::size_t delay_lanes = 8;

// Over n < length: decoded[n] * reference[n] into cross, and reference[n] squared into energy
// where energy is not null.
using delay_sum_function = void (*)(const double* decoded, const double* reference,
                                    std::size_t length, double* cross, double* energy);

struct delay_kernel {
  const char* name;  // "wide" (AVX2), "fast" (the target's own vectors) or "reference"
  delay_sum_function sum;
};

struct delay_kernel_table {
  const delay_kernel* kernels;
  std::size_t count;
};

// The kernels that this build has and this processor runs, the fastest first; the reference is
// always there.
delay_kernel_table delay_kernels();

inline const delay_kernel* begin(delay_kernel_table table) {
  return table.kernels;
}
inline const delay_kernel* end(delay_kernel_table table) {
  return table.kernels + table.count;
}

// The kernel of that name, or null where this build or processor has none.
const delay_kernel* find_delay_kernel(std::string_view name);

// The fastest kernel, which the measure uses.
const delay_kernel& best_delay_kernel();

}  // namespace morvel
