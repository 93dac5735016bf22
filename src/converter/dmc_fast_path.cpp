#include "converter/dmc_fast_path.h"

#include <algorithm>
#include <cstring>

namespace morvel {

namespace {

constexpr std::size_t chunk_samples = 1024;
constexpr int max_hold = 10;  // bits per sample at 1000 %
constexpr std::size_t chunk_bits = chunk_samples * max_hold;

// With an amplitude of at most 30 every target lies in -30..30, and the counter, which only
// rises while below its target and only falls while above it, stays in -30..31: it never meets
// its limits and needs no clamp.
constexpr int unclamped_amplitude_max = 30;

// The loop works in preview units, 4 * level + 128, so that each preview sample is the counter
// itself. A target below -33 or above 31 compares with every level as -33 or 31 does, so the
// targets are limited to that range first.
constexpr int preview_min = 4 * level_min + 128;
constexpr int preview_max = 4 * level_max + 128;

std::int16_t preview_target(int sample, int amplitude) {
  return static_cast<std::int16_t>(4 * std::clamp(scale_sample(sample, amplitude), -33, 31) + 128);
}

void scale_targets(const std::int16_t* samples, std::size_t count, int amplitude,
                   std::int16_t* targets) {
  for (std::size_t i = 0; i < count; ++i) {
    targets[i] = preview_target(samples[i], amplitude);
  }
}

// The bits each sample drives repeat with the phase, whose period divides 100.
struct hold_cycle {
  std::uint8_t bits[100];
  std::uint8_t phase_after[100];
  int length = 0;
};

hold_cycle make_hold_cycle(int phase, int upsample_pct) {
  hold_cycle cycle;
  int p = phase;
  do {
    p += upsample_pct;
    cycle.bits[cycle.length] = static_cast<std::uint8_t>(p / 100);
    p %= 100;
    cycle.phase_after[cycle.length] = static_cast<std::uint8_t>(p);
    ++cycle.length;
  } while (p != phase);
  return cycle;
}

// The bits that the sample at position drives; moves position on to the next sample.
int take_hold(const hold_cycle& cycle, int& position) {
  const int held = cycle.bits[position];
  position = position + 1 == cycle.length ? 0 : position + 1;
  return held;
}

// The counter after each bit, straight into the preview. The step is a select, not a branch,
// and the loop carries nothing but the counter.
template <bool clamped>
int step_counter(int counter, const std::int16_t* targets, std::size_t count,
                 std::uint8_t* preview) {
  const auto step = [](int c, int target) {
    c = target >= c ? c + 4 : c - 4;
    return clamped ? std::clamp(c, preview_min, preview_max) : c;
  };
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    for (std::size_t k = 0; k < 8; ++k) {
      counter = step(counter, targets[i + k]);
      preview[i + k] = static_cast<std::uint8_t>(counter);
    }
  }
  for (; i < count; ++i) {
    counter = step(counter, targets[i]);
    preview[i] = static_cast<std::uint8_t>(counter);
  }
  return counter;
}

// Bit i is 1 when target i is at or above the counter before it. Away from the limits that is
// when the counter rose, which compares bytes only.
template <bool clamped>
void decided_bits(int counter_before, const std::int16_t* targets, const std::uint8_t* preview,
                  std::size_t count, std::uint8_t* bits) {
  bits[0] = targets[0] >= counter_before;
  for (std::size_t i = 1; i < count; ++i) {
    bits[i] = clamped ? targets[i] >= preview[i - 1] : preview[i] > preview[i - 1];
  }
}

// Eight bit-bytes as one stream byte, the first in bit 0: read as a little-endian word, the
// multiply moves byte k's low bit to bit 56 + k, and no two partial products meet.
std::uint8_t pack_byte(const std::uint8_t* bits) {
  const std::uint64_t spread = std::uint64_t{bits[0]} | std::uint64_t{bits[1]} << 8 |
                               std::uint64_t{bits[2]} << 16 | std::uint64_t{bits[3]} << 24 |
                               std::uint64_t{bits[4]} << 32 | std::uint64_t{bits[5]} << 40 |
                               std::uint64_t{bits[6]} << 48 | std::uint64_t{bits[7]} << 56;
  return static_cast<std::uint8_t>(spread * 0x0102040810204080u >> 56);
}

struct packer {
  unsigned pending;
  int pending_bits;
  std::uint8_t* stream;
};

void pack_bits(packer& p, const std::uint8_t* bits, std::size_t count) {
  std::size_t i = 0;
  for (; i < count && p.pending_bits != 0; ++i) {
    p.pending |= static_cast<unsigned>(bits[i]) << p.pending_bits;
    if (++p.pending_bits == 8) {
      *p.stream++ = static_cast<std::uint8_t>(p.pending);
      p.pending = 0;
      p.pending_bits = 0;
    }
  }
  for (; i + 8 <= count; i += 8) {
    *p.stream++ = pack_byte(&bits[i]);
  }
  for (; i < count; ++i) {
    p.pending |= static_cast<unsigned>(bits[i]) << p.pending_bits++;
  }
}

// Held at one target t, and away from the limits, the counter climbs to t + 1 or falls to t and
// then alternates between the two; its path depends only on how far from t it starts. A row holds
// that path for every distance the counter can be from a target in preview units, where a level
// step is 4: (4 * level + 128) - (4 * t + 128), from -240 to 244.
constexpr int hold_distance_min = -240;
constexpr int hold_rows = (244 - hold_distance_min) / 4 + 1;

struct hold_table {
  std::int8_t offsets[hold_rows][16];  // counter after each bit, less the counter before
  std::uint16_t bits[hold_rows];       // the bits, the first in bit 0
};

constexpr hold_table make_hold_table() {
  hold_table table{};
  for (int row = 0; row < hold_rows; ++row) {
    const int start = hold_distance_min + 4 * row;
    int counter = start;
    for (int k = 0; k < max_hold; ++k) {
      const bool up = 0 >= counter;
      counter += up ? 4 : -4;
      table.offsets[row][k] = static_cast<std::int8_t>(counter - start);
      table.bits[row] = static_cast<std::uint16_t>(table.bits[row] | unsigned{up} << k);
    }
  }
  return table;
}

constexpr hold_table holds = make_hold_table();

// Every sample's bits from the table; only for amplitudes that keep the counter away from its
// limits. The preview takes 16 bytes a sample, of which the next sample overwrites those past
// its bits. The counter itself does not wait for the table: after k bits at t it stands at
//   clamp(t + ((k + level - t) & 1), level - k, level + k),
// and the parity of the level follows from the number of bits alone.
int encode_holds(int counter, const std::int16_t* targets, std::size_t count,
                 const hold_cycle& cycle, int& position, std::uint8_t*& preview, packer& p) {
  // Locals, since every byte stored could otherwise alias the references.
  int at = position;
  std::uint8_t* out = preview;
  std::uint8_t* stream = p.stream;
  std::uint64_t word = p.pending;
  int word_bits = p.pending_bits;
  int level_parity = (counter >> 2) & 1;
  for (std::size_t i = 0; i < count; ++i) {
    const int held = take_hold(cycle, at);
    const int target = targets[i];
    const unsigned row = static_cast<unsigned>(counter - target - hold_distance_min) / 4;
    std::int8_t offsets[16];
    std::memcpy(offsets, holds.offsets[row], sizeof offsets);
    for (int k = 0; k < 16; ++k) {
      out[k] = static_cast<std::uint8_t>(counter + offsets[k]);
    }
    out += held;
    word |= std::uint64_t{holds.bits[row] & ((1u << held) - 1)} << word_bits;
    word_bits += held;
    if (word_bits >= 32) {
      for (int k = 0; k < 4; ++k) {
        stream[k] = static_cast<std::uint8_t>(word >> (8 * k));
      }
      stream += 4;
      word >>= 32;
      word_bits -= 32;
    }
    const int settles_at = target + 4 * ((held + level_parity + (target >> 2)) & 1);
    counter = std::min(std::max(settles_at, counter - 4 * held), counter + 4 * held);
    level_parity ^= held & 1;
  }
  for (; word_bits >= 8; word_bits -= 8) {
    *stream++ = static_cast<std::uint8_t>(word);
    word >>= 8;
  }
  position = at;
  preview = out;
  p.stream = stream;
  p.pending = static_cast<unsigned>(word);
  p.pending_bits = word_bits;
  return counter;
}

}  // namespace

encoded_bytes encode_held_samples(dmc_encoder& encoder, const std::int16_t* samples,
                                  std::size_t count, std::uint8_t* stream, std::uint8_t* preview) {
  if (count == 0) {
    return {};
  }
  const int amplitude = encoder.amplitude;
  const hold_cycle cycle = make_hold_cycle(encoder.phase, encoder.upsample_pct);
  int position = 0;
  int counter = preview_sample(encoder.level);
  packer stream_bits{encoder.pending, encoder.pending_bits, stream};
  std::uint8_t* next_preview = preview;
  // Room for a whole hold written past the last target.
  std::int16_t targets[chunk_bits + max_hold];
  std::uint8_t bits[chunk_bits];
  const bool unclamped = amplitude <= unclamped_amplitude_max;
  const bool every_bit_reads = cycle.length == 1 && cycle.bits[0] == 1;
  for (std::size_t start = 0; start < count; start += chunk_samples) {
    const std::size_t n = std::min(chunk_samples, count - start);
    const std::int16_t* chunk = samples + start;
    if (unclamped && !every_bit_reads) {
      scale_targets(chunk, n, amplitude, targets);
      counter = encode_holds(counter, targets, n, cycle, position, next_preview, stream_bits);
      continue;
    }
    std::size_t bit_count = 0;
    if (every_bit_reads) {
      scale_targets(chunk, n, amplitude, targets);
      bit_count = n;
    } else {
      for (std::size_t i = 0; i < n; ++i) {
        std::fill_n(&targets[bit_count], max_hold, preview_target(chunk[i], amplitude));
        bit_count += take_hold(cycle, position);
      }
    }
    const int counter_before = counter;
    if (unclamped) {
      counter = step_counter<false>(counter, targets, bit_count, next_preview);
      decided_bits<false>(counter_before, targets, next_preview, bit_count, bits);
    } else {
      counter = step_counter<true>(counter, targets, bit_count, next_preview);
      decided_bits<true>(counter_before, targets, next_preview, bit_count, bits);
    }
    pack_bits(stream_bits, bits, bit_count);
    next_preview += bit_count;
  }
  encoder.phase = cycle.phase_after[(position + cycle.length - 1) % cycle.length];
  encoder.target = scale_sample(samples[count - 1], amplitude);
  encoder.level = (counter - 128) / 4;
  encoder.pending = static_cast<std::uint8_t>(stream_bits.pending);
  encoder.pending_bits = stream_bits.pending_bits;
  return {static_cast<std::size_t>(stream_bits.stream - stream),
          static_cast<std::size_t>(next_preview - preview)};
}

}  // namespace morvel
