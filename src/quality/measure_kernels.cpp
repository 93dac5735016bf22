#include "quality/measure_kernels.h"

#include <array>
#include <cstring>

// The vector kernels are written with the GCC and Clang vector extensions; the wide one also
// needs the processor to say that it has AVX2.
#if !defined(MORVEL_PORTABLE) && defined(__GNUC__)
#define MORVEL_MEASURE_VECTORS 1
#if defined(__x86_64__)
#define MORVEL_MEASURE_WIDE 1
#endif
#endif

namespace morvel {
namespace {

using lanes = std::array<double, delay_lanes>;

double fold(lanes& l) {
  for (std::size_t width = delay_lanes / 2; width > 0; width /= 2) {
    for (std::size_t i = 0; i < width; ++i) {
      l[i] += l[i + width];
    }
  }
  return l[0];
}

void sum_reference(const double* decoded, const double* reference, std::size_t length,
                   double* cross, double* energy) {
  lanes c{};
  lanes e{};
  for (std::size_t n = 0; n < length; ++n) {
    c[n % delay_lanes] += decoded[n] * reference[n];
    if (energy != nullptr) {
      e[n % delay_lanes] += reference[n] * reference[n];
    }
  }
  *cross = fold(c);
  if (energy != nullptr) {
    *energy = fold(e);
  }
}

void low_pass_reference(const float* line, const float* taps, std::size_t taps_count,
                        std::size_t count, float* out) {
  for (std::size_t j = 0; j < count; ++j) {
    float sum = 0;
    for (std::size_t k = 0; k < taps_count; ++k) {
      sum += taps[k] * line[j + taps_count - 1 - k];
    }
    out[j] = sum;
  }
}

#if MORVEL_MEASURE_VECTORS

typedef double double4 __attribute__((vector_size(32)));
typedef float float8 __attribute__((vector_size(32)));
static_assert(delay_lanes == 8, "two vectors of four hold the lanes");

// Lanes 0..3 in one vector and 4..7 in the other; the bits after the last whole eight go to
// their lanes one by one, as the reference adds them.
template <bool with_energy>
__attribute__((always_inline)) inline void sum_vectors(const double* decoded,
                                                       const double* reference, std::size_t length,
                                                       double* cross, double* energy) {
  double4 c0{}, c1{}, e0{}, e1{};
  std::size_t n = 0;
  for (; n + delay_lanes <= length; n += delay_lanes) {
    double4 d0, d1, r0, r1;
    std::memcpy(&d0, decoded + n, sizeof d0);
    std::memcpy(&d1, decoded + n + 4, sizeof d1);
    std::memcpy(&r0, reference + n, sizeof r0);
    std::memcpy(&r1, reference + n + 4, sizeof r1);
    c0 += d0 * r0;
    c1 += d1 * r1;
    if (with_energy) {
      e0 += r0 * r0;
      e1 += r1 * r1;
    }
  }
  lanes c;
  lanes e;
  std::memcpy(c.data(), &c0, sizeof c0);
  std::memcpy(c.data() + 4, &c1, sizeof c1);
  std::memcpy(e.data(), &e0, sizeof e0);
  std::memcpy(e.data() + 4, &e1, sizeof e1);
  for (; n < length; ++n) {
    c[n % delay_lanes] += decoded[n] * reference[n];
    e[n % delay_lanes] += reference[n] * reference[n];
  }
  *cross = fold(c);
  if (with_energy) {
    *energy = fold(e);
  }
}

__attribute__((always_inline)) inline void sum_either(const double* decoded,
                                                      const double* reference, std::size_t length,
                                                      double* cross, double* energy) {
  if (energy != nullptr) {
    sum_vectors<true>(decoded, reference, length, cross, energy);
  } else {
    sum_vectors<false>(decoded, reference, length, cross, energy);
  }
}

// 32 outputs at a time in four vectors that stay in registers through every tap, each output
// adding its taps in the reference's order; the outputs after the last whole 32 as the
// reference does them.
__attribute__((always_inline)) inline void low_pass_vectors(const float* line, const float* taps,
                                                            std::size_t taps_count,
                                                            std::size_t count, float* out) {
  constexpr std::size_t width = 8;
  constexpr std::size_t block = 4 * width;
  std::size_t j = 0;
  for (; j + block <= count; j += block) {
    float8 s0{}, s1{}, s2{}, s3{};
    const float* newest = line + j + taps_count - 1;
    for (std::size_t k = 0; k < taps_count; ++k) {
      const float w = taps[k];
      const float8 weight = {w, w, w, w, w, w, w, w};
      float8 x0, x1, x2, x3;
      std::memcpy(&x0, newest - k, sizeof x0);
      std::memcpy(&x1, newest - k + width, sizeof x1);
      std::memcpy(&x2, newest - k + 2 * width, sizeof x2);
      std::memcpy(&x3, newest - k + 3 * width, sizeof x3);
      s0 += weight * x0;
      s1 += weight * x1;
      s2 += weight * x2;
      s3 += weight * x3;
    }
    std::memcpy(out + j, &s0, sizeof s0);
    std::memcpy(out + j + width, &s1, sizeof s1);
    std::memcpy(out + j + 2 * width, &s2, sizeof s2);
    std::memcpy(out + j + 3 * width, &s3, sizeof s3);
  }
  low_pass_reference(line + j, taps, taps_count, count - j, out + j);
}

void sum_fast(const double* decoded, const double* reference, std::size_t length, double* cross,
              double* energy) {
  sum_either(decoded, reference, length, cross, energy);
}

void low_pass_fast(const float* line, const float* taps, std::size_t taps_count, std::size_t count,
                   float* out) {
  low_pass_vectors(line, taps, taps_count, count, out);
}

#if MORVEL_MEASURE_WIDE
__attribute__((target("avx2"))) void sum_wide(const double* decoded, const double* reference,
                                              std::size_t length, double* cross, double* energy) {
  sum_either(decoded, reference, length, cross, energy);
}

__attribute__((target("avx2"))) void low_pass_wide(const float* line, const float* taps,
                                                   std::size_t taps_count, std::size_t count,
                                                   float* out) {
  low_pass_vectors(line, taps, taps_count, count, out);
}
#endif

#endif

struct kernel_list {
  std::array<measure_kernel, 3> kernels{};
  std::size_t count = 0;
};

kernel_list make_kernels() {
  kernel_list list;
#if MORVEL_MEASURE_WIDE
  if (__builtin_cpu_supports("avx2")) {
    list.kernels[list.count++] = {"wide", sum_wide, low_pass_wide};
  }
#endif
#if MORVEL_MEASURE_VECTORS
  list.kernels[list.count++] = {"fast", sum_fast, low_pass_fast};
#endif
  list.kernels[list.count++] = {"reference", sum_reference, low_pass_reference};
  return list;
}

const kernel_list& kernels() {
  static const kernel_list list = make_kernels();
  return list;
}

}  // namespace

measure_kernel_table measure_kernels() {
  return {kernels().kernels.data(), kernels().count};
}

const measure_kernel* find_measure_kernel(std::string_view name) {
  for (const measure_kernel& kernel : measure_kernels()) {
    if (name == kernel.name) {
      return &kernel;
    }
  }
  return nullptr;
}

const measure_kernel& best_measure_kernel() {
  return kernels().kernels[0];
}

}  // namespace morvel
