/*
 * Pairs the target of each bit with the level that the encoder reached for it, and feeds the pairs
 * to the quality meter, the chip meter and the plot. Targets and levels come from separate calls
 * and in blocks of different sizes, so they queue in tap.pairs until both sides of a bit are
 * there. start_tap must come first and finish_tap last.
 */
#include "lib/measure_tap.h"

#include <algorithm>

#include "dmc/dmc_encoder.h"
#include "dmc/limits.h"

namespace morvel {
namespace {

// Measures and plots the bits whose target and level have both come.
void take_ready(measure_tap& tap) {
  const std::size_t ready = pairs_ready(tap.pairs);
  if (ready == 0) {
    return;
  }
  const float* const targets = tap.pairs.targets.data();
  const std::int8_t* const levels = tap.pairs.levels.data();
  meter_bits(tap.meter, targets, levels, ready);
  chip_meter_bits(tap.chip, targets, levels, ready);
  add_to_plot(tap.plot, targets, levels, ready);
  if (tap.keep_all) {
    tap.all_targets.insert(tap.all_targets.end(), targets, targets + ready);
    tap.all_levels.insert(tap.all_levels.end(), levels, levels + ready);
  }
  // Dropped last, because targets and levels point into the queues that this shortens.
  drop_pairs(tap.pairs, ready);
}

}  // namespace

void start_tap(measure_tap& tap, double input_rate, double bit_rate, bool silence_after_end,
               bool keep_all) {
  tap = measure_tap{};
  tap.on = true;
  tap.silence_after_end = silence_after_end;
  tap.keep_all = keep_all;
  start_quality_meter(tap.meter, input_rate, bit_rate);
  start_plot(tap.plot);
}

// Each sample's run of bits ends where the next one's starts, so no bit is missed or driven twice.
// With a phase_start of 0, a phase_per_bit of 100 and a upsample_pct of 250, sample 0 would drive
// bits 0 and 1, and sample 1 bits 2 to 4.
void tap_samples(measure_tap& tap, const std::int16_t* samples, std::size_t count, int upsample_pct,
                 int amplitude) {
  // Sample k drives the bits from floor((phase_start + k * upsample_pct) / phase_per_bit) on.
  const auto pct = static_cast<std::uint64_t>(upsample_pct);
  std::vector<float> held;
  for (std::size_t i = 0; i < count; ++i) {
    // Counted from the start of the sound and not of the block, so that the runs continue evenly
    // from one call to the next.
    const std::uint64_t k = tap.samples + i;
    const std::uint64_t first = (phase_start + k * pct) / phase_per_bit;
    const std::uint64_t next = (phase_start + (k + 1) * pct) / phase_per_bit;
    // The target is in level counter units: a sample of 16384 at amplitude 100 gives 50.
    const float target = static_cast<float>(samples[i]) * static_cast<float>(amplitude) / 32768.0f;
    held.insert(held.end(), static_cast<std::size_t>(next - first), target);
  }
  tap.samples += count;
  add_targets(tap.pairs, held.data(), held.size());
  take_ready(tap);
}

// These samples already come one to a bit, so they need only the amplitude, with no division by
// 32768.
void tap_at_bit_rate(measure_tap& tap, const float* samples, std::size_t count, double amplitude) {
  std::vector<float> scaled(count);
  std::transform(samples, samples + count, scaled.begin(),
                 [amplitude](float x) { return static_cast<float>(amplitude * x); });
  add_targets(tap.pairs, scaled.data(), count);
  take_ready(tap);
}

void tap_preview(measure_tap& tap, const std::uint8_t* preview, std::size_t count) {
  if (tap.sound_ended) {
    return;
  }
  std::vector<std::int8_t> levels(count);
  std::transform(preview, preview + count, levels.begin(), [](std::uint8_t sample) {
    return static_cast<std::int8_t>(level_of_preview_sample(sample));
  });
  add_levels(tap.pairs, levels.data(), count);
  take_ready(tap);
}

quality_figures finish_tap(measure_tap& tap) {
  // Levels left without a target are measured against silence: 1000 levels with 990 targets add 10
  // zeros. This must precede finish_quality_meter for those bits to count; without
  // silence_after_end they are left out.
  if (tap.silence_after_end && tap.pairs.levels.size() > tap.pairs.targets.size()) {
    const std::vector<float> silence(tap.pairs.levels.size() - tap.pairs.targets.size(), 0.0f);
    add_targets(tap.pairs, silence.data(), silence.size());
    take_ready(tap);
  }
  return finish_quality_meter(tap.meter);
}

}  // namespace morvel
