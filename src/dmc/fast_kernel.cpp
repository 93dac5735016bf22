#include "dmc/fast_kernel.h"

#include "dmc/kernel_support.h"

#if MORVEL_FAST_KERNEL

#include <algorithm>
#include <cstring>

#include "dmc/counter_lanes.h"
#include "wave/little_endian.h"

namespace morvel {

namespace {

// With an amplitude of at most 30 every target lies in -30..30, and the counter, which only
// rises while below its target and only falls while above it, stays in -30..31: it never meets
// its limits.
constexpr int unclamped_amplitude_max = 30;

// How many bits each sample drives: that repeats with the phase, whose period divides
// phase_per_bit. Where samples are expanded one by one, bits holds the cycle repeated for one
// run's samples.
struct hold_cycle {
  std::uint8_t bits[lane_targets_max + phase_per_bit];
  std::uint8_t phase_after[phase_per_bit];
  std::size_t length = 0;
};

void make_hold_cycle(int phase, int upsample_pct, hold_cycle& cycle) {
  cycle.length = 0;
  int p = phase;
  do {
    p += upsample_pct;
    cycle.bits[cycle.length] = static_cast<std::uint8_t>(p / phase_per_bit);
    p %= phase_per_bit;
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

struct kernel_scratch {
  // Room for the two words of a hold stored past the last target.
  std::int8_t targets[lane_targets_max + 2 * max_hold];
  std::int8_t scaled[lane_targets_max];
  std::uint8_t lane_bits[lane_targets_max / 8];
  hold_cycle cycle;
  held_lanes lanes;
  lane_scratch lane;
};

namespace {

static_assert(max_hold <= 2 * sizeof(std::uint64_t), "expand_holds stores a hold in two words");

// One call's progress: the counter in counter units, the stream bits and the next preview byte.
struct kernel_run {
  kernel_scratch& scratch;
  int amplitude;
  bool clamped;
  int counter;
  bit_writer bits;
  std::uint8_t* preview;
};

void keep_run(kernel_run& run, std::size_t bit_count) {
  run.preview += bit_count;
  // A local writer stays in registers: its stores through stream cannot alias it.
  bit_writer bits = run.bits;
  put_bit_bytes(bits, run.scratch.lane_bits, bit_count);
  run.bits = bits;
}

// At 100 % every bit reads a sample, so the samples' targets are the bits' targets.
void encode_one_bit_each(kernel_run& run, const std::int16_t* samples, std::size_t count) {
  kernel_scratch& s = run.scratch;
  for (std::size_t taken = 0; taken < count;) {
    const std::size_t n = std::min(lane_targets_max, count - taken);
    scale_to_counter_targets(samples + taken, n, run.amplitude, s.targets);
    run.counter =
        run_counter(run.counter, s.targets, n, run.clamped, s.lane, run.preview, s.lane_bits);
    keep_run(run, n);
    taken += n;
  }
}

// When a lane holds whole hold cycles (120, 125, 150, 200, 500, 800, 1000 % and others whose
// cycle fits), every lane starts at the same point of the cycle and one map expands them all.
void encode_whole_cycles(kernel_run& run, const std::int16_t* samples, std::size_t count) {
  kernel_scratch& s = run.scratch;
  // Each run takes whole cycles but the last, so every run starts a cycle.
  for (std::size_t taken = 0; taken < count;) {
    const std::size_t n = std::min(lane_count * s.lanes.samples_per_lane, count - taken);
    scale_to_counter_targets(samples + taken, n, run.amplitude, s.targets);
    const std::size_t bit_count = cycle_bits(s.cycle, n);
    run.counter = run_counter_held(run.counter, s.targets, n, bit_count, s.lanes, run.clamped,
                                   s.lane, run.preview, s.lane_bits);
    keep_run(run, bit_count);
    taken += n;
  }
}

// Any other rate (101, 333, 999 %): each sample's target is stored once for each of its bits.
void encode_expanded_holds(kernel_run& run, const std::int16_t* samples, std::size_t count,
                           int upsample_pct) {
  kernel_scratch& s = run.scratch;
  // Held samples that surely fit one run: their bits, with a whole bit for the phase carried in.
  const std::size_t held_per_run = (lane_targets_max - max_hold) *
                                   static_cast<std::size_t>(phase_per_bit) /
                                   static_cast<std::size_t>(upsample_pct);
  repeat_hold_cycle(std::min(count, held_per_run), s.cycle);
  const bool long_holds = most_bits_per_sample(upsample_pct) > sizeof(std::uint64_t);
  for (std::size_t taken = 0; taken < count;) {
    const std::size_t n = std::min(held_per_run, count - taken);
    scale_to_counter_targets(samples + taken, n, run.amplitude, s.scaled);
    const std::uint8_t* holds = s.cycle.bits + taken % s.cycle.length;
    const std::size_t bit_count = long_holds ? expand_holds<true>(s.scaled, holds, n, s.targets)
                                             : expand_holds<false>(s.scaled, holds, n, s.targets);
    run.counter = run_counter(run.counter, s.targets, bit_count, run.clamped, s.lane, run.preview,
                              s.lane_bits);
    keep_run(run, bit_count);
    taken += n;
  }
}

}  // namespace

encoded_bytes encode_held_samples(dmc_encoder& encoder, const std::int16_t* samples,
                                  std::size_t count, std::uint8_t* stream, std::uint8_t* preview) {
  if (count == 0) {
    return {};
  }
  if (!encoder.scratch) {
    encoder.scratch.reset(new kernel_scratch);
  }
  kernel_scratch& scratch = *encoder.scratch;
  hold_cycle& cycle = scratch.cycle;
  make_hold_cycle(encoder.phase, encoder.upsample_pct, cycle);
  kernel_run run{scratch,
                 encoder.amplitude,
                 encoder.amplitude > unclamped_amplitude_max,
                 encoder.level - level_min,
                 {encoder.pending, encoder.pending_bits, stream},
                 preview};
  if (cycle.length == 1 && cycle.bits[0] == 1) {
    encode_one_bit_each(run, samples, count);
  } else if (make_held_lanes(cycle.bits, cycle.length, count, scratch.lanes)) {
    encode_whole_cycles(run, samples, count);
  } else {
    encode_expanded_holds(run, samples, count, encoder.upsample_pct);
  }
  flush_bytes(run.bits);
  encoder.phase = cycle.phase_after[(count - 1) % cycle.length];
  encoder.target = scale_sample(samples[count - 1], encoder.amplitude);
  encoder.level = run.counter + level_min;
  encoder.pending = static_cast<std::uint8_t>(run.bits.word);
  encoder.pending_bits = run.bits.bits;
  return {static_cast<std::size_t>(run.bits.stream - stream),
          static_cast<std::size_t>(run.preview - preview)};
}

}  // namespace morvel

#else

namespace morvel {

struct kernel_scratch {};

}  // namespace morvel

#endif

namespace morvel {

void kernel_scratch_deleter::operator()(kernel_scratch* scratch) const {
  delete scratch;
}

}  // namespace morvel
