/*
 * Computes the measure's inner loops: sums of products, a low-pass and a high-pass run twice. The
 * plain loops set the exact result, rounding included, and the vector bodies arrange their
 * additions to match it. Those bodies are forced inline, so thin wrappers can compile one body for
 * the build's base target and again for wider instruction sets. On first use a list is built of
 * the kernels the processor can run, fastest first, and the public lookups hand out pointers into
 * it.
 */
#include "quality/measure_kernels.h"

#include <algorithm>
#include <array>
#include <cstring>

// The vector kernels are written with the GCC and Clang vector extensions; the wide one also
// needs the processor to say that it has AVX2.
#if !defined(MORVEL_PORTABLE) && defined(__GNUC__)
#define MORVEL_MEASURE_VECTORS 1
#if defined(__x86_64__)
// Where this stays undefined, the preprocessor reads the name as 0 in the #if tests below, and the
// functions with a target attribute drop out with their entries in the list.
#define MORVEL_MEASURE_WIDE 1
#endif
#endif

namespace morvel {
namespace {

using lanes = std::array<double, delay_lanes>;

// Works in place and overwrites the lanes. With lanes 1, 2, .. 8 the first turn leaves 6, 8, 10,
// 12 in front, the second 16, 20, and the last 36. Rounding depends on this order, so each way of
// summing must end here to give the same bits.
double fold(lanes& l) {
  for (std::size_t width = delay_lanes / 2; width > 0; width /= 2) {
    for (std::size_t i = 0; i < width; ++i) {
      l[i] += l[i + width];
    }
  }
  return l[0];
}

// With length 10, lane 0 takes the products 0 and 8, lane 1 takes 1 and 9, and the other lanes
// take one each. A length of 0 gives 0.
double sum_reference(const double* a, const double* b, std::size_t length) {
  lanes sums{};
  for (std::size_t n = 0; n < length; ++n) {
    sums[n % delay_lanes] += a[n] * b[n];
  }
  return fold(sums);
}

void crosses_reference(const double* decoded, const double* const* references, std::size_t delays,
                       std::size_t length, double* cross) {
  for (std::size_t d = 0; d < delays; ++d) {
    cross[d] = sum_reference(decoded, references[d], length);
  }
}

// With 129 taps, output 0 weighs line[128] by tap 0 and line[0] by tap 128. The line must
// therefore hold count + taps_count - 1 values, 228 of them for 100 outputs.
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

// Runs the streams one after another, and each filter keeps its state for the next call, so a
// stream may be cut into blocks at any place.
void high_pass_reference(high_pass_stream* const* filters, const float* const* inputs,
                         std::size_t count, double* const* outputs, std::size_t streams) {
  for (std::size_t s = 0; s < streams; ++s) {
    run_high_pass(*filters[s], inputs[s], count, outputs[s]);
  }
}

#if MORVEL_MEASURE_VECTORS

// The size is in bytes: four doubles here, eight or sixteen floats below. Where the target's
// registers are narrower, the compiler splits each operation into several, so the same code builds
// without AVX.
typedef double double4 __attribute__((vector_size(32)));
typedef float float8 __attribute__((vector_size(32)));
typedef float float16 __attribute__((vector_size(64)));
static_assert(delay_lanes == 8, "two vectors of four hold the lanes");

// Lanes 0..3 in one vector and 4..7 in the other; the values after the last whole eight go to
// their lanes one by one, as the reference adds them.
__attribute__((always_inline)) inline double sum_vectors(const double* a, const double* b,
                                                         std::size_t length) {
  // Both start from zero, as the reference's lanes do, so that the first addition rounds and signs
  // alike.
  double4 s0{}, s1{};
  std::size_t n = 0;
  // The test adds to n because length - delay_lanes would wrap round for a length below 8. With
  // length 19 the vectors cover values 0 to 15, and 16 to 18 are left for the loop after.
  for (; n + delay_lanes <= length; n += delay_lanes) {
    double4 a0, a1, b0, b1;
    // Copying makes no demand on alignment, whereas reading through a double4 pointer would
    // promise a multiple of 32 bytes that the callers' arrays need not have.
    std::memcpy(&a0, a + n, sizeof a0);
    std::memcpy(&a1, a + n + 4, sizeof a1);
    std::memcpy(&b0, b + n, sizeof b0);
    std::memcpy(&b1, b + n + 4, sizeof b1);
    s0 += a0 * b0;
    s1 += a1 * b1;
  }
  lanes sums;
  std::memcpy(sums.data(), &s0, sizeof s0);
  std::memcpy(sums.data() + 4, &s1, sizeof s1);
  // Here n is a multiple of 8, so the leftover values start again at lane 0.
  for (; n < length; ++n) {
    sums[n % delay_lanes] += a[n] * b[n];
  }
  return fold(sums);
}

// Four delays at a time share each load of the decoded values, each delay in its two vectors of
// lanes as sum_vectors keeps them; the delays after the last whole four go one by one.
__attribute__((always_inline)) inline void crosses_vectors(const double* decoded,
                                                           const double* const* references,
                                                           std::size_t delays, std::size_t length,
                                                           double* cross) {
  constexpr std::size_t group = 4;
  std::size_t d = 0;
  // With 10 delays, two turns take eight of them and the loop at the end takes the other two.
  for (; d + group <= delays; d += group) {
    double4 c[group][2] = {};
    std::size_t n = 0;
    for (; n + delay_lanes <= length; n += delay_lanes) {
      double4 d0, d1;
      std::memcpy(&d0, decoded + n, sizeof d0);
      std::memcpy(&d1, decoded + n + 4, sizeof d1);
      for (std::size_t g = 0; g < group; ++g) {
        double4 r0, r1;
        std::memcpy(&r0, references[d + g] + n, sizeof r0);
        std::memcpy(&r1, references[d + g] + n + 4, sizeof r1);
        c[g][0] += d0 * r0;
        c[g][1] += d1 * r1;
      }
    }
    for (std::size_t g = 0; g < group; ++g) {
      lanes l;
      std::memcpy(l.data(), &c[g][0], sizeof c[g][0]);
      std::memcpy(l.data() + 4, &c[g][1], sizeof c[g][1]);
      // The stop n depends on length alone, so the four delays share it, and each adds its own
      // leftover products before its lanes are folded.
      for (std::size_t m = n; m < length; ++m) {
        l[m % delay_lanes] += decoded[m] * references[d + g][m];
      }
      cross[d + g] = fold(l);
    }
  }
  for (; d < delays; ++d) {
    cross[d] = sum_vectors(decoded, references[d], length);
  }
}

// 32 outputs at a time in four vectors that stay in registers through every tap, each output
// adding its taps in the reference's order; the outputs after the last whole 32 as the
// reference does them.
template <typename floats>
__attribute__((always_inline)) inline void low_pass_vectors(const float* line, const float* taps,
                                                            std::size_t taps_count,
                                                            std::size_t count, float* out) {
  // Eight floats a vector make a block of 32 outputs, and sixteen make one of 64.
  constexpr std::size_t width = sizeof(floats) / sizeof(float);
  constexpr std::size_t block = 4 * width;
  std::size_t j = 0;
  for (; j + block <= count; j += block) {
    floats s0{}, s1{}, s2{}, s3{};
    // This is the input that tap 0 weighs for output j. Lane i of the loads below holds the same
    // for output j + i, and each further tap moves them all one input back. The furthest load, at
    // k = 0, ends at line[j + block + taps_count - 2], which is still within what count outputs
    // need.
    const float* newest = line + j + taps_count - 1;
    for (std::size_t k = 0; k < taps_count; ++k) {
      // w - 0 is w in every lane, a negative zero too.
      const floats weight = taps[k] - floats{};
      floats x0, x1, x2, x3;
      std::memcpy(&x0, newest - k, sizeof x0);
      std::memcpy(&x1, newest - k + width, sizeof x1);
      std::memcpy(&x2, newest - k + 2 * width, sizeof x2);
      std::memcpy(&x3, newest - k + 3 * width, sizeof x3);
      // The vectors run across outputs and not across taps. Splitting the taps of one output over
      // lanes would change the order of its additions, and with it the rounding.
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
  // Moving line and out by j alike makes output j the first of this call. Of 100 outputs in blocks
  // of 32, 96 are done by now and 4 are left; with fewer than one block, all are done here.
  low_pass_reference(line + j, taps, taps_count, count - j, out + j);
}

// Four streams in a group, one a lane, each lane doing what run_high_pass does in the same order;
// a group of fewer fills its other lanes with silence through a filter of its own.
struct high_pass_group {
  static constexpr std::size_t width = 4;
  std::size_t used = 0;
  high_pass_stream idle;
  std::array<high_pass_stream*, width> f{};
  std::array<const float*, width> in{};
  std::array<double*, width> out{};
  // The step is 1 for a lane in use, whose index moves with i, and 0 for an idle one, which stays
  // at index 0 of its single value.
  std::size_t step[width] = {};
  // An idle lane reads its one silent value and writes its one output again and again.
  float silence[1] = {0};
  double unused[1] = {0};
  double4 b0, b1, b2, a1, a2;
  // The past values of the two passes, one stream a lane, in the order of high_pass_stream's
  // state.
  double4 x1, x2, y1, y2, v1, v2;
};

// Gathers the filters' coefficients and states into lanes. It needs 1 to 4 streams, since the idle
// filter copies the first one. Idle lanes point into g itself, so a started group must not be
// copied or moved. The filters must be distinct, because each lane loads its state before any is
// written back.
__attribute__((always_inline)) inline void start_group(high_pass_group& g,
                                                       high_pass_stream* const* filters,
                                                       const float* const* inputs,
                                                       double* const* outputs, std::size_t used) {
  constexpr std::size_t width = high_pass_group::width;
  g.used = used;
  g.idle = *filters[0];
  // From a zero state, silence stays zero through any finite coefficients, so the idle lanes hold
  // nothing left over from the first stream.
  g.idle.state.fill(0);
  for (std::size_t l = 0; l < width; ++l) {
    g.f[l] = l < used ? filters[l] : &g.idle;
    g.in[l] = l < used ? inputs[l] : g.silence;
    g.out[l] = l < used ? outputs[l] : g.unused;
    g.step[l] = l < used ? 1 : 0;
  }
  const auto& f = g.f;
  g.b0 = double4{f[0]->f.b0, f[1]->f.b0, f[2]->f.b0, f[3]->f.b0};
  g.b1 = double4{f[0]->f.b1, f[1]->f.b1, f[2]->f.b1, f[3]->f.b1};
  g.b2 = double4{f[0]->f.b2, f[1]->f.b2, f[2]->f.b2, f[3]->f.b2};
  g.a1 = double4{f[0]->f.a1, f[1]->f.a1, f[2]->f.a1, f[3]->f.a1};
  g.a2 = double4{f[0]->f.a2, f[1]->f.a2, f[2]->f.a2, f[3]->f.a2};
  // Turns the states round, from six values a stream to four streams a value: row 2, for example,
  // holds y[n-1] of all four lanes, ready to be copied into one vector.
  double by_lane[6][width];
  for (std::size_t i = 0; i < 6; ++i) {
    for (std::size_t l = 0; l < width; ++l) {
      by_lane[i][l] = f[l]->state[i];
    }
  }
  double4 state[6];
  std::memcpy(state, by_lane, sizeof state);
  g.x1 = state[0];
  g.x2 = state[1];
  g.y1 = state[2];
  g.y2 = state[3];
  g.v1 = state[4];
  g.v2 = state[5];
}

// Advances all four lanes by one value. The second pass takes y as its input and y1, y2 as its
// past inputs, so six stored values serve both passes where two separate filters would keep eight.
__attribute__((always_inline)) inline void step_group(high_pass_group& g, std::size_t i) {
  const double4 x = {g.in[0][i * g.step[0]], g.in[1][i * g.step[1]], g.in[2][i * g.step[2]],
                     g.in[3][i * g.step[3]]};
  const double4 y = g.b0 * x + g.b1 * g.x1 + g.b2 * g.x2 - g.a1 * g.y1 - g.a2 * g.y2;
  const double4 v = g.b0 * y + g.b1 * g.y1 + g.b2 * g.y2 - g.a1 * g.v1 - g.a2 * g.v2;
  // The shifts come after both sums have read the old values, and the older of each pair moves
  // first; the other way round, x2 would get the new x.
  g.x2 = g.x1;
  g.x1 = x;
  g.y2 = g.y1;
  g.y1 = y;
  g.v2 = g.v1;
  g.v1 = v;
  for (std::size_t l = 0; l < high_pass_group::width; ++l) {
    g.out[l][i * g.step[l]] = v[l];
  }
}

// Writes back only the lanes in use and lets the idle filter go. The order in the braces must
// match the order in which start_group unpacks the state.
__attribute__((always_inline)) inline void finish_group(high_pass_group& g) {
  for (std::size_t l = 0; l < g.used; ++l) {
    g.f[l]->state = {g.x1[l], g.x2[l], g.y1[l], g.y2[l], g.v1[l], g.v2[l]};
  }
}

// Each step of a filter waits on the one before, so two groups run side by side, eight streams
// at a time, while more than four are left.
__attribute__((always_inline)) inline void high_pass_vectors(high_pass_stream* const* filters,
                                                             const float* const* inputs,
                                                             std::size_t count,
                                                             double* const* outputs,
                                                             std::size_t streams) {
  constexpr std::size_t width = high_pass_group::width;
  std::size_t first = 0;
  // With 10 streams, one turn takes 0 to 7 and the last two go to the single group below. With 6,
  // one turn takes 4 and 2, and first ends at 8, beyond streams. Exactly 4 skip the loop and fill
  // the single group.
  for (; first + width < streams; first += 2 * width) {
    // The loop's condition keeps this difference at 1 or more, so it can't wrap, and start_group
    // gets at least one stream.
    const std::size_t second = std::min(width, streams - first - width);
    high_pass_group g[2];
    start_group(g[0], filters + first, inputs + first, outputs + first, width);
    start_group(g[1], filters + first + width, inputs + first + width, outputs + first + width,
                second);
    for (std::size_t i = 0; i < count; ++i) {
      step_group(g[0], i);
      step_group(g[1], i);
    }
    finish_group(g[0]);
    finish_group(g[1]);
  }
  // As first may have passed streams, this test also keeps the subtraction below from wrapping.
  if (first < streams) {
    high_pass_group g;
    start_group(g, filters + first, inputs + first, outputs + first, streams - first);
    for (std::size_t i = 0; i < count; ++i) {
      step_group(g, i);
    }
    finish_group(g);
  }
}

// These wrappers give the inline bodies an address for the kernel list, compiled for whatever the
// build itself targets.
void crosses_fast(const double* decoded, const double* const* references, std::size_t delays,
                  std::size_t length, double* cross) {
  crosses_vectors(decoded, references, delays, length, cross);
}

double sum_fast(const double* a, const double* b, std::size_t length) {
  return sum_vectors(a, b, length);
}

void low_pass_fast(const float* line, const float* taps, std::size_t taps_count, std::size_t count,
                   float* out) {
  low_pass_vectors<float8>(line, taps, taps_count, count, out);
}

void high_pass_fast(high_pass_stream* const* filters, const float* const* inputs, std::size_t count,
                    double* const* outputs, std::size_t streams) {
  high_pass_vectors(filters, inputs, count, outputs, streams);
}

#if MORVEL_MEASURE_WIDE
// The attribute lets the compiler use AVX2 for the body inlined here. On a processor without it
// the function could stop on an illegal instruction, so it is reached only through list entries
// that make_kernels adds after asking the processor.
__attribute__((target("avx2"))) void crosses_wide(const double* decoded,
                                                  const double* const* references,
                                                  std::size_t delays, std::size_t length,
                                                  double* cross) {
  crosses_vectors(decoded, references, delays, length, cross);
}

__attribute__((target("avx2"))) double sum_wide(const double* a, const double* b,
                                                std::size_t length) {
  return sum_vectors(a, b, length);
}

__attribute__((target("avx2"))) void low_pass_wide(const float* line, const float* taps,
                                                   std::size_t taps_count, std::size_t count,
                                                   float* out) {
  low_pass_vectors<float8>(line, taps, taps_count, count, out);
}

__attribute__((target("avx2"))) void high_pass_wide(high_pass_stream* const* filters,
                                                    const float* const* inputs, std::size_t count,
                                                    double* const* outputs, std::size_t streams) {
  high_pass_vectors(filters, inputs, count, outputs, streams);
}

// AVX-512 gains on the low-pass alone, whose outputs are independent; the sums and the
// high-passes are as long in either width, so this kernel takes the AVX2 ones.
__attribute__((target("avx512f"))) void low_pass_wider(const float* line, const float* taps,
                                                       std::size_t taps_count, std::size_t count,
                                                       float* out) {
  low_pass_vectors<float16>(line, taps, taps_count, count, out);
}
#endif

#endif

// Four is the most that make_kernels adds. It doesn't check the bound, so a fifth kernel needs a
// larger array.
struct kernel_list {
  std::array<measure_kernel, 4> kernels{};
  std::size_t count = 0;
};

// The order of these blocks is the order of preference. A processor with AVX2 but not AVX-512 gets
// "wide", "fast" and "reference".
kernel_list make_kernels() {
  kernel_list list;
#if MORVEL_MEASURE_WIDE
  // Both are asked for because this entry mixes an AVX-512 low-pass with the AVX2 functions.
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f")) {
    list.kernels[list.count++] = {"wider", sum_wide, crosses_wide, low_pass_wider, high_pass_wide};
  }
  if (__builtin_cpu_supports("avx2")) {
    list.kernels[list.count++] = {"wide", sum_wide, crosses_wide, low_pass_wide, high_pass_wide};
  }
#endif
#if MORVEL_MEASURE_VECTORS
  list.kernels[list.count++] = {"fast", sum_fast, crosses_fast, low_pass_fast, high_pass_fast};
#endif
  // Added without a condition, so the list is never empty.
  list.kernels[list.count++] = {"reference", sum_reference, crosses_reference, low_pass_reference,
                                high_pass_reference};
  return list;
}

// The list is built on the first call, once even if several threads arrive together, and then
// stays in place, so pointers into it hold for the rest of the program.
const kernel_list& kernels() {
  static const kernel_list list = make_kernels();
  return list;
}

}  // namespace

measure_kernel_table measure_kernels() {
  return {kernels().kernels.data(), kernels().count};
}

// The whole name must match, so "wide" doesn't find "wider". The loop walks pointers into the
// static list, which is why the address of its variable can be returned.
const measure_kernel* find_measure_kernel(std::string_view name) {
  for (const measure_kernel& kernel : measure_kernels()) {
    if (name == kernel.name) {
      return &kernel;
    }
  }
  return nullptr;
}

// The first entry exists in every build, and make_kernels puts the preferred one there.
const measure_kernel& best_measure_kernel() {
  return kernels().kernels[0];
}

}  // namespace morvel
