#include "converter/dmc_fast_path.h"

#include <algorithm>
#include <cstring>

#include "converter/counter_lanes.h"
#include "wave/little_endian.h"

namespace morvel {

namespace {

constexpr std::size_t max_hold = most_bits_per_sample(1000);

// With an amplitude of at most 30 every target lies in -30..30, and the counter, which only
// rises while below its target and only falls while above it, stays in -30..31: it never meets
// its limits.
constexpr int unclamped_amplitude_max = 30;

// A sample scaled and limited to -33..31, in counter units: a target beyond compares with every
// level as those do.
std::int8_t counter_target(int sample, int amplitude) {
  return static_cast<std::int8_t>(std::clamp(scale_sample(sample, amplitude), -33, 31) + 32);
}

using sample_vector = std::int16_t __attribute__((vector_size(16)));
using half_vector = std::int8_t __attribute__((vector_size(8)));
using byte_vector = std::int8_t __attribute__((vector_size(16)));

// counter_target of eight samples in 16-bit lanes. With s = 256 h + l, (s a + 16384) >> 15 is
// (h a + ((l a + 16384) >> 8)) >> 7, and no part of that leaves 16 bits.
sample_vector counter_targets(sample_vector samples, std::int16_t amplitude) {
  const sample_vector high = (samples >> 8) * amplitude;
  const sample_vector low = ((samples & 255) * amplitude + 16384) >> 8;
  sample_vector scaled = (high + low) >> 7;
  scaled = scaled < -33 ? -33 : scaled;
  scaled = scaled > 31 ? 31 : scaled;
  return scaled + 32;
}

void scale_targets(const std::int16_t* samples, std::size_t count, int amplitude,
                   std::int8_t* targets) {
  const auto a = static_cast<std::int16_t>(amplitude);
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

// How many bits each sample drives: that repeats with the phase, whose period divides 100.
// Where samples are expanded one by one, bits holds the cycle repeated for one run's samples.
struct hold_cycle {
  std::uint8_t bits[lane_targets_max + 100];
  std::uint8_t phase_after[100];
  std::size_t length = 0;
};

void make_hold_cycle(int phase, int upsample_pct, hold_cycle& cycle) {
  int p = phase;
  do {
    p += upsample_pct;
    cycle.bits[cycle.length] = static_cast<std::uint8_t>(p / 100);
    p %= 100;
    cycle.phase_after[cycle.length] = static_cast<std::uint8_t>(p);
    ++cycle.length;
  } while (p != phase);
}

// Repeats the cycle in bits so that it covers samples samples from any point of the cycle.
void repeat_hold_cycle(std::size_t samples, hold_cycle& cycle) {
  for (std::size_t made = cycle.length; made < samples + cycle.length; made *= 2) {
    std::memcpy(cycle.bits + made, cycle.bits, std::min(made, sizeof cycle.bits - made));
  }
}

// The bits of the first count samples from the beginning of the cycle.
std::size_t cycle_bits(const hold_cycle& cycle, std::size_t count) {
  std::size_t per_cycle = 0;
  std::size_t partial = 0;
  for (std::size_t k = 0; k < cycle.length; ++k) {
    per_cycle += cycle.bits[k];
    partial += k < count % cycle.length ? cycle.bits[k] : 0;
  }
  return count / cycle.length * per_cycle + partial;
}

// One target per bit from each sample's target and hold; returns the number of bits. With
// long_holds a hold may pass the eight targets of one store.
template <bool long_holds>
std::size_t expand_holds(const std::int8_t* scaled, const std::uint8_t* holds, std::size_t count,
                         std::int8_t* targets) {
  // Copies of a target, of which the next sample overwrites those past the hold.
  const auto put = [targets](std::size_t at, std::int8_t target) {
    const std::uint64_t run = 0x0101010101010101u * static_cast<std::uint8_t>(target);
    std::memcpy(targets + at, &run, sizeof run);
    if constexpr (long_holds) {
      std::memcpy(targets + at + sizeof run, &run, sizeof run);
    }
  };
  std::size_t bits = 0;
  std::size_t i = 0;
  // Four at a time, so that the stores do not wait on the loop.
  for (; i + 4 <= count; i += 4) {
    const std::size_t second = bits + holds[i];
    const std::size_t third = second + holds[i + 1];
    const std::size_t fourth = third + holds[i + 2];
    put(bits, scaled[i]);
    put(second, scaled[i + 1]);
    put(third, scaled[i + 2]);
    put(fourth, scaled[i + 3]);
    bits = fourth + holds[i + 3];
  }
  for (; i < count; ++i) {
    put(bits, scaled[i]);
    bits += holds[i];
  }
  return bits;
}

// Stream bits, the first in bit 0 of the first byte.
struct bit_writer {
  std::uint64_t word;
  int bits;
  std::uint8_t* stream;
};

// bits below 2^count, count at most 32.
void put_bits(bit_writer& w, std::uint32_t bits, int count) {
  w.word |= std::uint64_t{bits} << w.bits;
  w.bits += count;
  if (w.bits >= 32) {
    for (int k = 0; k < 4; ++k) {
      w.stream[k] = static_cast<std::uint8_t>(w.word >> (8 * k));
    }
    w.stream += 4;
    w.word >>= 32;
    w.bits -= 32;
  }
}

void flush_bytes(bit_writer& w) {
  for (; w.bits >= 8; w.bits -= 8) {
    *w.stream++ = static_cast<std::uint8_t>(w.word);
    w.word >>= 8;
  }
}

// Appends count bits, the first in bit 0 of bits[0].
void put_bit_bytes(bit_writer& w, const std::uint8_t* bits, std::size_t count) {
  std::size_t i = 0;
  for (; i + 32 <= count; i += 32) {
    put_bits(w, read_le32(bits + i / 8), 32);
  }
  for (; i < count; i += 8) {
    const int taken = static_cast<int>(std::min<std::size_t>(8, count - i));
    put_bits(w, bits[i / 8] & ((1u << taken) - 1), taken);
  }
}

}  // namespace

encoded_bytes encode_held_samples(dmc_encoder& encoder, const std::int16_t* samples,
                                  std::size_t count, std::uint8_t* stream, std::uint8_t* preview) {
  if (count == 0) {
    return {};
  }
  const int amplitude = encoder.amplitude;
  const bool clamped = amplitude > unclamped_amplitude_max;
  // Held samples that surely fit one run: their bits, with a whole bit for the phase carried in.
  const std::size_t held_per_run =
      (lane_targets_max - max_hold) * 100 / static_cast<std::size_t>(encoder.upsample_pct);
  hold_cycle cycle;
  make_hold_cycle(encoder.phase, encoder.upsample_pct, cycle);
  const bool every_bit_reads = cycle.length == 1 && cycle.bits[0] == 1;
  int counter = encoder.level - level_min;
  bit_writer bits{encoder.pending, encoder.pending_bits, stream};
  std::uint8_t* next_preview = preview;
  // Room for a whole hold written past the last target.
  std::int8_t targets[lane_targets_max + 2 * max_hold];
  std::int8_t scaled[lane_targets_max];
  std::uint8_t lane_bits[lane_targets_max / 8];
  held_lanes lanes;
  const bool whole_cycles =
      !every_bit_reads && make_held_lanes(cycle.bits, cycle.length, count, lanes);
  if (!every_bit_reads && !whole_cycles) {
    repeat_hold_cycle(std::min(count, held_per_run), cycle);
  }
  std::size_t taken = 0;
  while (taken < count) {
    std::size_t bit_count = 0;
    if (every_bit_reads) {
      bit_count = std::min(lane_targets_max, count - taken);
      scale_targets(samples + taken, bit_count, amplitude, targets);
      counter = run_counter(counter, targets, bit_count, clamped, next_preview, lane_bits);
      taken += bit_count;
    } else if (whole_cycles) {
      // Each run takes whole cycles but the last, so every run starts a cycle.
      const std::size_t n = std::min(lane_count * lanes.samples_per_lane, count - taken);
      scale_targets(samples + taken, n, amplitude, targets);
      bit_count = cycle_bits(cycle, n);
      counter =
          run_counter_held(counter, targets, n, bit_count, lanes, clamped, next_preview, lane_bits);
      taken += n;
    } else {
      const std::size_t n = std::min(held_per_run, count - taken);
      scale_targets(samples + taken, n, amplitude, scaled);
      const std::uint8_t* holds = cycle.bits + taken % cycle.length;
      bit_count = most_bits_per_sample(encoder.upsample_pct) > sizeof(std::uint64_t)
                      ? expand_holds<true>(scaled, holds, n, targets)
                      : expand_holds<false>(scaled, holds, n, targets);
      counter = run_counter(counter, targets, bit_count, clamped, next_preview, lane_bits);
      taken += n;
    }
    next_preview += bit_count;
    put_bit_bytes(bits, lane_bits, bit_count);
  }
  flush_bytes(bits);
  encoder.phase = cycle.phase_after[(count - 1) % cycle.length];
  encoder.target = scale_sample(samples[count - 1], amplitude);
  encoder.level = counter + level_min;
  encoder.pending = static_cast<std::uint8_t>(bits.word);
  encoder.pending_bits = bits.bits;
  return {static_cast<std::size_t>(bits.stream - stream),
          static_cast<std::size_t>(next_preview - preview)};
}

}  // namespace morvel
