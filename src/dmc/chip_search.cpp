/*
 * Extends the best path into every counter level by one bit at a time, judging each by its error
 * behind the console's filters. start_chip_costs must come first; filter_target then carries the
 * target through the same filters, and search_chip_bit reads one set of path states, writes the
 * other and swaps them. Beside the survivors runs a single decided path, which decide_chip_bit
 * advances and from which restart_chip_costs refills the survivors.
 */
#include "dmc/chip_search.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "dmc/chip_filters.h"
#include "dmc/chip_mixer.h"

// The search's step runs in 256-bit vectors where the processor has them, chosen when the
// program loads; without fused multiply-adds, so that every processor finds the same bits.
#if !defined(MORVEL_PORTABLE) && defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define MORVEL_WIDE_VECTORS __attribute__((target_clones("avx2", "default")))
#else
#define MORVEL_WIDE_VECTORS
#endif

namespace morvel {

namespace {

// One extra slot at each end lets the step read indices i and i + 2 for every level without a
// branch.
constexpr std::size_t padded = chip_search_levels + 2;

// The copies stand for a counter held at its limit: the lowest level's way from below comes from
// itself. Call this after the inner values are written.
void repeat_ends(float* values) {
  values[0] = values[1];
  values[padded - 1] = values[padded - 2];
}

}  // namespace

void start_chip_costs(chip_costs& costs, double bit_rate, int start_level) {
  costs = chip_costs{};
  // Only the coefficients are taken from these filters, so their rest output doesn't matter.
  const chip_filters filters = make_chip_filters(bit_rate, 0);
  costs.a1 = static_cast<float>(filters.first.a);
  costs.a2 = static_cast<float>(filters.second.a);
  costs.b = static_cast<float>(filters.last.b);
  costs.band_b = static_cast<float>(make_rc_low_pass(chip_low_band_hz, bit_rate).b);
  for (std::size_t i = 0; i < chip_search_levels; ++i) {
    costs.output[i + 1] =
        static_cast<float>(mix_channel(chip_value(static_cast<int>(i) + level_min)));
  }
  // Must precede the differences below: with the ends repeated, rise of the lowest level and fall
  // of the highest are 0, as a held counter makes no step.
  repeat_ends(costs.output);
  for (std::size_t i = 0; i < chip_search_levels; ++i) {
    costs.rise[i] = costs.output[i + 1] - costs.output[i];
    costs.fall[i] = costs.output[i + 1] - costs.output[i + 2];
  }
  // With the other states at 0, a target that rests at the start level's output filters to 0.
  costs.target_in = mix_channel(chip_value(start_level));
}

// Each call advances the target's state, so call it once a bit, in order.
float filter_target(chip_costs& costs, double target_output) {
  const double a1 = costs.a1;
  const double a2 = costs.a2;
  const double high_1 = a1 * (costs.target_high_1 + target_output - costs.target_in);
  // The second high-pass needs the first one's previous output, so target_high_1 is replaced only
  // afterwards.
  costs.target_high_2 = a2 * (costs.target_high_2 + high_1 - costs.target_high_1);
  costs.target_high_1 = high_1;
  costs.target_in = target_output;
  costs.target_low += costs.b * (costs.target_high_2 - costs.target_low);
  return static_cast<float>(costs.target_low);
}

namespace {

// One bit over every level, from the survivors' filters in from to those in to; the pointers
// never overlap, so that the loop runs in vectors without checks.
MORVEL_WIDE_VECTORS void step_levels(const chip_costs& costs, const float* __restrict metric,
                                     const chip_paths* __restrict from, chip_paths* __restrict to,
                                     float* __restrict next_metric, std::uint8_t* __restrict ways,
                                     float target, float filtered_target) {
  const float* __restrict h1 = from->high_1;
  const float* __restrict h2 = from->high_2;
  const float* __restrict lp = from->low;
  const float* __restrict band = from->band;
  // The writes skip the front padding; the caller fills both ends once the step is done.
  float* __restrict next_high_1 = to->high_1 + 1;
  float* __restrict next_high_2 = to->high_2 + 1;
  float* __restrict next_low = to->low + 1;
  float* __restrict next_band = to->band + 1;
  const float* __restrict output = costs.output + 1;
  const float* __restrict rise = costs.rise;
  const float* __restrict fall = costs.fall;
  const float a1 = costs.a1;
  const float a2 = costs.a2;
  const float b = costs.b;
  const float band_b = costs.band_b;
  for (std::size_t i = 0; i < chip_search_levels; ++i) {
    const float steady = output[i] - target;
    // Both ways end at the same level, so this cost can't decide between them, but it does weigh
    // in when levels are compared on later bits.
    const float steady_cost = chip_steady_weight * steady * steady;
    // From below (index i) and from above (index i + 2).
    const float below_1 = a1 * (h1[i] + rise[i]);
    const float below_2 = a2 * (h2[i] + below_1 - h1[i]);
    const float below_low = lp[i] + b * (below_2 - lp[i]);
    const float below_error = below_low - filtered_target;
    // The error itself is low-passed here, which makes an error that keeps its sign cost more than
    // one that alternates.
    const float below_band = band[i] + band_b * (below_error - band[i]);
    const float below = metric[i] + below_error * below_error +
                        chip_low_band_weight * below_band * below_band + steady_cost;
    const float above_1 = a1 * (h1[i + 2] + fall[i]);
    const float above_2 = a2 * (h2[i + 2] + above_1 - h1[i + 2]);
    const float above_low = lp[i + 2] + b * (above_2 - lp[i + 2]);
    const float above_error = above_low - filtered_target;
    const float above_band = band[i + 2] + band_b * (above_error - band[i + 2]);
    const float above = metric[i + 2] + above_error * above_error +
                        chip_low_band_weight * above_band * above_band + steady_cost;
    // A tie goes to the way from below. The filter states must follow the same choice as the
    // metric, or a survivor would carry another path's history.
    const bool above_wins = above < below;
    next_metric[i] = above_wins ? above : below;
    next_high_1[i] = above_wins ? above_1 : below_1;
    next_high_2[i] = above_wins ? above_2 : below_2;
    next_low[i] = above_wins ? above_low : below_low;
    next_band[i] = above_wins ? above_band : below_band;
    ways[i] = above_wins;
  }
}

}  // namespace

void search_chip_bit(chip_costs& costs, float* metrics, std::uint8_t* from_above, float target,
                     float filtered_target) {
  // The metrics' own array is written apart and copied back, as the metrics are read in place.
  float next_metric[chip_search_levels];
  chip_paths& to = costs.paths[costs.current ^ 1u];
  step_levels(costs, metrics, &costs.paths[costs.current], &to, next_metric, from_above, target,
              filtered_target);
  // The inner levels go back first, then the padding is renewed for the next bit's reads.
  std::memcpy(metrics + 1, next_metric, sizeof next_metric);
  repeat_ends(metrics);
  repeat_ends(to.high_1);
  repeat_ends(to.high_2);
  repeat_ends(to.low);
  repeat_ends(to.band);
  costs.current ^= 1u;
}

// The fills cover the padding too, so no repeat_ends is needed. Metrics aren't touched, and the
// other set can stay stale because the next bit overwrites it.
void restart_chip_costs(chip_costs& costs) {
  chip_paths& paths = costs.paths[costs.current];
  std::fill(std::begin(paths.high_1), std::end(paths.high_1), costs.decided_high_1);
  std::fill(std::begin(paths.high_2), std::end(paths.high_2), costs.decided_high_2);
  std::fill(std::begin(paths.low), std::end(paths.low), costs.decided_low);
  std::fill(std::begin(paths.band), std::end(paths.band), costs.decided_band);
}

void decide_chip_bit(chip_costs& costs, int before, int after, float filtered_target) {
  // As search_chip_bit computes the way in, so that a search again starts where it left off:
  // its rise and fall are these same differences of outputs.
  const float step = costs.output[after - level_min + 1] - costs.output[before - level_min + 1];
  const float high_1 = costs.a1 * (costs.decided_high_1 + step);
  // Reads the old decided_high_1, so that is updated on the next line, not before.
  costs.decided_high_2 = costs.a2 * (costs.decided_high_2 + high_1 - costs.decided_high_1);
  costs.decided_high_1 = high_1;
  costs.decided_low += costs.b * (costs.decided_high_2 - costs.decided_low);
  costs.decided_band += costs.band_b * (costs.decided_low - filtered_target - costs.decided_band);
}

}  // namespace morvel
