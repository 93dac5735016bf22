#include "dmc/counter_lanes.h"

#include "dmc/kernel_support.h"

#if MORVEL_FAST_KERNEL

#include <algorithm>
#include <cstring>

namespace morvel {

// The counter's path is a chain, each step depending on the one before, but two paths that
// stand at the same value once stay together from there. So the targets are cut into sixteen
// stretches, one per lane of a vector: every lane first runs its stretch from a guessed start,
// and then reruns from where the lane before it truly ended, until the rerun meets the first
// run. Away from the limits every step changes the counter by one, so only paths of the same
// parity meet; they do soon after the target passes between them, and the reruns are short.
namespace {

using lane_vector = std::int8_t __attribute__((vector_size(lane_count)));
// Preview samples and bit bytes run past 127, so they are unsigned.
using output_vector = std::uint8_t __attribute__((vector_size(lane_count)));

// Bits are gathered eight steps to a byte, and the bytes of sixteen such groups transposed
// like the samples, so a lane is a whole number of those.
constexpr std::size_t steps_per_group = 8 * lane_count;

lane_vector load(const std::int8_t* from) {
  lane_vector v;
  std::memcpy(&v, from, sizeof v);
  return v;
}

void store(void* to, lane_vector v) {
  std::memcpy(to, &v, sizeof v);
}

bool all_equal(lane_vector a, lane_vector b) {
  const lane_vector differ = a != b;
  std::uint64_t words[2];
  std::memcpy(words, &differ, sizeof words);
  return (words[0] | words[1]) == 0;
}

// Four rounds of interleaving row i with row i + 8 transpose 16 x 16 bytes: each round rotates
// the eight bits of (row, column) left by one.
template <typename vector>
void transpose(vector (&rows)[lane_count]) {
  for (int round = 0; round < 4; ++round) {
    vector mixed[lane_count];
    for (std::size_t i = 0; i < lane_count / 2; ++i) {
      const vector a = rows[i];
      const vector b = rows[i + lane_count / 2];
      mixed[2 * i] =
          __builtin_shufflevector(a, b, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
      mixed[2 * i + 1] = __builtin_shufflevector(a, b, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29,
                                                 14, 30, 15, 31);
    }
    std::copy(mixed, mixed + lane_count, rows);
  }
}

// Lane j's stretch is row j of a matrix of rows `stride` bytes apart; the lane layout holds
// one step of every lane per vector.
void to_lanes(const std::int8_t* rows, std::size_t stride, std::int8_t* lanes) {
  for (std::size_t s = 0; s < stride; s += lane_count) {
    lane_vector block[lane_count];
    for (std::size_t j = 0; j < lane_count; ++j) {
      block[j] = load(rows + j * stride + s);
    }
    transpose(block);
    std::memcpy(lanes + s * lane_count, block, sizeof block);
  }
}

// Transposes block back and stores its row j at rows[j] + first.
void store_rows(output_vector (&block)[lane_count], std::uint8_t* const (&rows)[lane_count],
                std::size_t first) {
  transpose(block);
  for (std::size_t j = 0; j < lane_count; ++j) {
    std::memcpy(rows[j] + first, &block[j], lane_count);
  }
}

// A comparison gives -1 where it holds.
template <bool clamped>
lane_vector step(lane_vector counter, lane_vector target) {
  if constexpr (clamped) {
    // The counter rises while below both target + 1 and its top, and falls while above both
    // the target and its bottom; it stays put at a limit that the target lies beyond.
    const lane_vector rise_below = (target + 1) + (target == counter_max);
    const lane_vector fall_above = target - (target < 0);
    return counter + ((counter > fall_above) - (counter < rise_below));
  } else {
    // Down is -1 | 1, up is 0 | 1.
    return counter + ((counter > target) | 1);
  }
}

// First runs of every lane, side by side so that none waits on another's chain; counters
// start where the runs start and end where they end.
template <bool clamped, std::size_t runs>
void run_lanes(lane_vector (&counters)[runs], const std::int8_t* targets, std::size_t steps,
               std::int8_t* const (&after)[runs]) {
  for (std::size_t s = 0; s < steps; ++s) {
    const lane_vector target = load(targets + s * lane_count);
    for (std::size_t run = 0; run < runs; ++run) {
      counters[run] = step<clamped>(counters[run], target);
      store(after[run] + s * lane_count, counters[run]);
    }
  }
}

// Reruns every lane from start over its earlier run, stopping once all lanes have met it.
// Returns where each lane ended, which is unchanged when they all met.
template <bool clamped>
lane_vector rerun_lanes(lane_vector start, lane_vector ended, const std::int8_t* targets,
                        std::size_t steps, std::int8_t* after) {
  lane_vector counter = start;
  for (std::size_t s = 0; s < steps; s += lane_count) {
    lane_vector earlier{};
    for (std::size_t k = s; k < s + lane_count; ++k) {
      counter = step<clamped>(counter, load(targets + k * lane_count));
      earlier = load(after + k * lane_count);
      store(after + k * lane_count, counter);
    }
    if (all_equal(counter, earlier)) {
      return ended;
    }
  }
  return counter;
}

// A start near the lane's first target with the given parity.
std::int8_t guess_start(std::int8_t first_target, int parity) {
  int guess = std::clamp(int{first_target}, 0, counter_max);
  if ((guess & 1) != parity) {
    guess += guess < counter_max ? 1 : -1;
  }
  return static_cast<std::int8_t>(guess);
}

struct first_runs {
  std::int8_t starts[lane_count];  // where each lane's run began
  lane_vector ended;
};

// Unheld by a limit, the counter's parity after an even number of steps is its parity before,
// and one run of the right parity per lane suffices.
first_runs run_unclamped(int counter, std::size_t steps, const std::int8_t* targets,
                         std::int8_t* after) {
  first_runs runs;
  runs.starts[0] = static_cast<std::int8_t>(counter);
  for (std::size_t j = 1; j < lane_count; ++j) {
    runs.starts[j] = guess_start(targets[j], counter & 1);
  }
  lane_vector counters[1] = {load(runs.starts)};
  run_lanes<false>(counters, targets, steps, {after});
  runs.ended = counters[0];
  return runs;
}

// A limit can change the parity, so every lane runs once from each parity, and keeps the run
// whose parity its true start has if the lanes before it meet their runs. The runs start in
// the middle, since one that started at a limit could change its parity at once; the counter
// spends its time either near the middle or held at a limit, where every path meets.
first_runs run_clamped(int counter, std::size_t steps, const std::int8_t* targets,
                       std::int8_t* after, std::int8_t* odd_after) {
  std::int8_t even_starts[lane_count];
  std::int8_t odd_starts[lane_count];
  std::fill_n(even_starts, lane_count, std::int8_t{counter_max / 2 + 1});
  std::fill_n(odd_starts, lane_count, std::int8_t{counter_max / 2});
  even_starts[0] = odd_starts[0] = static_cast<std::int8_t>(counter);
  lane_vector counters[2] = {load(even_starts), load(odd_starts)};
  run_lanes<true>(counters, targets, steps, {after, odd_after});
  std::int8_t even_ends[lane_count];
  std::int8_t odd_ends[lane_count];
  store(even_ends, counters[0]);
  store(odd_ends, counters[1]);

  first_runs runs;
  std::int8_t take_odd[lane_count];
  std::int8_t ends[lane_count];
  int start = counter;
  for (std::size_t j = 0; j < lane_count; ++j) {
    take_odd[j] = static_cast<std::int8_t>(-(start & 1));
    runs.starts[j] = take_odd[j] != 0 ? odd_starts[j] : even_starts[j];
    ends[j] = take_odd[j] != 0 ? odd_ends[j] : even_ends[j];
    start = ends[j];
  }
  const lane_vector odd = load(take_odd);
  for (std::size_t s = 0; s < steps * lane_count; s += lane_count) {
    store(after + s, (load(odd_after + s) & odd) | (load(after + s) & ~odd));
  }
  runs.ended = load(ends);
  return runs;
}

// Bit and preview sample of every step, from the counters after each step and the lanes'
// starts: a bit is 1 where the counter rose or stayed at its top. Lane j's preview samples go
// to preview_rows[j] and its bits to bit_rows[j].
template <bool clamped>
void emit(lane_vector before, const std::int8_t* after, std::size_t steps,
          std::uint8_t* const (&preview_rows)[lane_count],
          std::uint8_t* const (&bit_rows)[lane_count]) {
  output_vector weights[8];  // the bit of each step in its byte
  for (int k = 0; k < 8; ++k) {
    std::memset(&weights[k], 1 << k, sizeof weights[k]);
  }
  for (std::size_t group = 0; group < steps; group += steps_per_group) {
    output_vector bytes[lane_count];
    for (std::size_t block = 0; block < steps_per_group; block += lane_count) {
      output_vector samples[lane_count];
      for (std::size_t half = 0; half < lane_count; half += 8) {
        output_vector byte{};
        for (std::size_t k = 0; k < 8; ++k) {
          const lane_vector now = load(after + (group + block + half + k) * lane_count);
          lane_vector rose = now > before;
          if constexpr (clamped) {
            rose |= now == counter_max;
          }
          byte |= __builtin_convertvector(rose, output_vector) & weights[k];
          const output_vector counter = __builtin_convertvector(now, output_vector);
          samples[half + k] = (counter + counter) + (counter + counter);
          before = now;
        }
        bytes[(block + half) / 8] = byte;
      }
      store_rows(samples, preview_rows, group + block);
    }
    store_rows(bytes, bit_rows, group / 8);
  }
}

// Emits straight into preview the lanes that end by count, and the others into the scratch,
// from which the part below count is copied: the stores stay the same for every lane.
template <bool clamped>
void emit_below(lane_vector before, const std::int8_t* after, std::size_t steps, std::size_t count,
                std::uint8_t* tail, std::uint8_t* preview, std::uint8_t* bits) {
  std::uint8_t* preview_rows[lane_count];
  std::uint8_t* bit_rows[lane_count];
  for (std::size_t j = 0; j < lane_count; ++j) {
    preview_rows[j] = ((j + 1) * steps <= count ? preview : tail) + j * steps;
    bit_rows[j] = bits + j * (steps / 8);
  }
  emit<clamped>(before, after, steps, preview_rows, bit_rows);
  const std::size_t cut = count / steps * steps;
  if (cut < count) {
    std::memcpy(preview + cut, tail + cut, count - cut);
  }
}

// Runs, reruns and emits the lanes of targets already in the lane layout.
template <bool clamped>
int run_over_lanes(int counter, const std::int8_t* lane_targets, std::size_t steps,
                   std::size_t count, lane_scratch& scratch, std::uint8_t* preview,
                   std::uint8_t* bits) {
  std::int8_t* const lane_after = scratch.after;
  first_runs runs;
  if constexpr (clamped) {
    runs = run_clamped(counter, steps, lane_targets, lane_after, scratch.odd_after);
  } else {
    runs = run_unclamped(counter, steps, lane_targets, lane_after);
  }
  // Each rerun makes at least one more lane right, the first lane being right from the start.
  lane_vector ended = runs.ended;
  for (;;) {
    // A lane truly starts where the one before it ended.
    std::int8_t true_starts[1 + lane_count];
    true_starts[0] = static_cast<std::int8_t>(counter);
    store(true_starts + 1, ended);
    if (std::equal(true_starts, true_starts + lane_count, runs.starts)) {
      break;
    }
    std::copy(true_starts, true_starts + lane_count, runs.starts);
    ended = rerun_lanes<clamped>(load(runs.starts), ended, lane_targets, steps, lane_after);
  }
  emit_below<clamped>(load(runs.starts), lane_after, steps, count, scratch.preview_tail, preview,
                      bits);
  const std::size_t last = count - 1;
  return lane_after[last % steps * lane_count + last / steps];
}

}  // namespace

int run_counter(int counter, std::int8_t* targets, std::size_t count, bool clamped,
                lane_scratch& scratch, std::uint8_t* preview, std::uint8_t* bits) {
  const std::size_t per_lane = (count + lane_count - 1) / lane_count;
  const std::size_t steps = (per_lane + steps_per_group - 1) / steps_per_group * steps_per_group;
  // Steps past the last target change nothing that is kept.
  std::fill(targets + count, targets + steps * lane_count, std::int8_t{0});
  std::int8_t* const lane_targets = scratch.lane_targets;
  to_lanes(targets, steps, lane_targets);
  return clamped
             ? run_over_lanes<true>(counter, lane_targets, steps, count, scratch, preview, bits)
             : run_over_lanes<false>(counter, lane_targets, steps, count, scratch, preview, bits);
}

bool make_held_lanes(const std::uint8_t* cycle, std::size_t cycle_length, std::size_t samples,
                     held_lanes& lanes) {
  std::size_t cycle_bits = 0;
  for (std::size_t k = 0; k < cycle_length; ++k) {
    cycle_bits += cycle[k];
  }
  // The fewest whole cycles whose bits fill whole groups.
  std::size_t cycles = steps_per_group;
  while (cycles % 2 == 0 && cycle_bits * (cycles / 2) % steps_per_group == 0) {
    cycles /= 2;
  }
  const std::size_t steps = cycles * cycle_bits;
  const std::size_t samples_per_lane = cycles * cycle_length;
  if (steps > lane_steps_max || samples_per_lane % lane_count != 0) {
    return false;
  }
  // As many of those as fill the lanes, but no more lanes than the samples need.
  const std::size_t per_lane = (samples + lane_count - 1) / lane_count;
  const std::size_t repeats = std::clamp<std::size_t>(
      (per_lane + samples_per_lane - 1) / samples_per_lane, 1, lane_steps_max / steps);
  lanes.samples_per_lane = repeats * samples_per_lane;
  lanes.steps = repeats * steps;
  std::size_t step = 0;
  for (std::size_t k = 0; k < lanes.samples_per_lane; ++k) {
    for (int bit = 0; bit < cycle[k % cycle_length]; ++bit) {
      lanes.sample_of_step[step++] = static_cast<std::uint16_t>(k);
    }
  }
  return true;
}

int run_counter_held(int counter, std::int8_t* targets, std::size_t samples, std::size_t count,
                     const held_lanes& lanes, bool clamped, lane_scratch& scratch,
                     std::uint8_t* preview, std::uint8_t* bits) {
  std::fill(targets + samples, targets + lanes.samples_per_lane * lane_count, std::int8_t{0});
  std::int8_t* const lane_samples = scratch.lane_samples;
  to_lanes(targets, lanes.samples_per_lane, lane_samples);
  // Every lane starts at the same point of the cycle, so one map serves them all.
  std::int8_t* const lane_targets = scratch.lane_targets;
  // Held in locals: the byte stores could otherwise alias them and force a reload each step.
  const std::size_t steps = lanes.steps;
  const std::uint16_t* const sample_of_step = lanes.sample_of_step;
  for (std::size_t s = 0; s < steps; ++s) {
    store(lane_targets + s * lane_count,
          load(lane_samples + std::size_t{sample_of_step[s]} * lane_count));
  }
  return clamped ? run_over_lanes<true>(counter, lane_targets, lanes.steps, count, scratch, preview,
                                        bits)
                 : run_over_lanes<false>(counter, lane_targets, lanes.steps, count, scratch,
                                         preview, bits);
}

}  // namespace morvel

#endif
