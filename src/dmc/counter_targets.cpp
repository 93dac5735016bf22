#include "dmc/counter_targets.h"

#include "dmc/kernel_support.h"

#if MORVEL_FAST_KERNEL

#include <cstring>

namespace morvel {

namespace {

static_assert(255 * amplitude_max + 16384 <= 65535 && 255 * amplitude_max + 255 <= 65535,
              "the scaling's parts stay within 16 bits");
static_assert(level_min - 1 - level_min >= -128 && counter_max <= 127,
              "counter targets fit a signed byte");

using sample_vector = std::int16_t __attribute__((vector_size(16)));
using unsigned_vector = std::uint16_t __attribute__((vector_size(16)));
using half_vector = std::int8_t __attribute__((vector_size(8)));
using byte_vector = std::int8_t __attribute__((vector_size(16)));

// counter_target of eight samples in 16-bit lanes, in unsigned arithmetic throughout. With
// s + 32768 = 256 h + l, (s a + 16384) >> 15 is ((h a + ((l a + 16384) >> 8)) >> 7) - a, and no
// part of that leaves 16 bits or is negative when shifted.
sample_vector counter_targets(sample_vector samples, std::uint16_t amplitude) {
  const unsigned_vector biased = __builtin_convertvector(samples, unsigned_vector) ^ 0x8000;
  const unsigned_vector sum =
      (biased >> 8) * amplitude + (((biased & 255) * amplitude + 16384) >> 8);
  sample_vector target = __builtin_convertvector(sum >> 7, sample_vector) -
                         static_cast<std::int16_t>(amplitude + level_min);
  // Limited to one below the counter's range and its top, as counter_target limits.
  target = target < -1 ? -1 : target;
  target = target > counter_max ? counter_max : target;
  return target;
}

}  // namespace

void scale_to_counter_targets(const std::int16_t* samples, std::size_t count, int amplitude,
                              std::int8_t* targets) {
  const auto a = static_cast<std::uint16_t>(amplitude);
  std::size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    sample_vector first;
    sample_vector second;
    std::memcpy(&first, samples + i, sizeof first);
    std::memcpy(&second, samples + i + 8, sizeof second);
    const half_vector low = __builtin_convertvector(counter_targets(first, a), half_vector);
    const half_vector high = __builtin_convertvector(counter_targets(second, a), half_vector);
    const byte_vector packed =
        __builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    std::memcpy(targets + i, &packed, sizeof packed);
  }
  for (; i < count; ++i) {
    targets[i] = counter_target(samples[i], amplitude);
  }
}

}  // namespace morvel

#endif
