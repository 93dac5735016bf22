#pragma once

#include <cstddef>
#include <string_view>

#include "quality/measure_filters.h"

// The measure's inner loops, each as a plain reference and as vector kernels that give the
// same bits: no kernel fuses a step, and each keeps the reference's order of additions.
namespace morvel {

// The sums that score one delay of the reference over a stretch of bits are taken in
// delay_lanes lanes, bit n adding to lane n % delay_lanes in order; the lanes are then folded in
// halves, lane i taking lane i + 4, then i + 2, then i + 1.
constexpr std::size_t delay_lanes = 8;

// The sum over n < length of a[n] * b[n]: a cross sum, or an energy where a and b are one.
using delay_sum_function = double (*)(const double* a, const double* b, std::size_t length);

// The cross sums of delay_sum_function at delays delays at once: decoded against each of
// references[0..delays - 1] into cross[0..delays - 1].
using cross_function = void (*)(const double* decoded, const double* const* references,
                                std::size_t delays, std::size_t length, double* cross);

// The low-pass of count outputs: out[j] is the sum over k = 0..taps_count - 1, from 0 and in
// that order, of taps[k] * line[j + taps_count - 1 - k].
using low_pass_function = void (*)(const float* line, const float* taps, std::size_t taps_count,
                                   std::size_t count, float* out);

// The high-pass of streams streams side by side, count values each: filters[s] over inputs[s]
// into outputs[s], each as run_high_pass runs it alone.
using high_pass_function = void (*)(high_pass_stream* const* filters, const float* const* inputs,
                                    std::size_t count, double* const* outputs, std::size_t streams);

struct measure_kernel {
  // "wider" (AVX-512), "wide" (AVX2), "fast" (the target's own vectors) or "reference"
  const char* name;
  delay_sum_function sum;
  cross_function crosses;
  low_pass_function low_pass;
  high_pass_function high_pass;
};

struct measure_kernel_table {
  const measure_kernel* kernels;
  std::size_t count;
};

// The kernels that this build has and this processor runs, the fastest first; the reference is
// always there.
measure_kernel_table measure_kernels();

inline const measure_kernel* begin(measure_kernel_table table) {
  return table.kernels;
}
inline const measure_kernel* end(measure_kernel_table table) {
  return table.kernels + table.count;
}

// The kernel of that name, or null where this build or processor has none.
const measure_kernel* find_measure_kernel(std::string_view name);

// The fastest kernel, which the measure uses.
const measure_kernel& best_measure_kernel();

}  // namespace morvel
