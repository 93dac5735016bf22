#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "quality/measure_engine.h"
#include "quality/measure_filters.h"
#include "quality/quality_measure.h"

// The energies that give the measure's SNR at every delay of the reference at once, gathered a
// block at a time: the decoded counter against the reference delayed by each eighth of a bit
// from -6 to 6 bits.
namespace morvel {

constexpr int delay_steps_max = quality_delay_max_bits * quality_delay_steps_per_bit;
constexpr int delay_count = 2 * delay_steps_max + 1;

// The whole bits and the eighth of a delay of steps eighths, -delay_steps_max..delay_steps_max:
// steps = 8 * whole + fraction, fraction 0..7.
struct delay_parts {
  int whole;
  int fraction;
};
delay_parts parts_of_delay(int steps);

// The reference filtered at each eighth of a bit of delay. filtered[f][j - first] is the
// reference at index j delayed by f eighths, from index -quality_delay_max_bits on, so that every
// delay finds its values at the first bit.
struct reference_bank {
  std::array<low_pass_stream, quality_delay_steps_per_bit> low;
  std::array<high_pass_stream, quality_delay_steps_per_bit> high;
  std::array<std::vector<double>, quality_delay_steps_per_bit> filtered;
  // The eighths still filtered: once every delay that is compared is fixed, the others are not.
  std::array<bool, quality_delay_steps_per_bit> used{};
  std::int64_t first = -quality_delay_max_bits;
  std::int64_t made = -quality_delay_max_bits;  // one past the last index filtered
};

void start_reference_bank(reference_bank& bank, double cutoff, double bit_rate);
// Takes count values of the reference, offset added to each.
void push_reference(reference_bank& bank, const float* reference, std::size_t count, float offset);
void finish_reference(reference_bank& bank);
// Filters from now on only the eighths that used marks.
void keep_eighths(reference_bank& bank, const std::array<bool, quality_delay_steps_per_bit>& used);
// Lets go of what no bit from index next on needs.
void drop_reference_before(reference_bank& bank, std::uint64_t next);

// The decoded counter's side: its filtered values, and for every delay the sums over the bits
// compared so far. Once fix_after bits are compared, the delay with the best SNR is kept and the
// others are no longer summed.
struct delay_sums {
  low_pass_stream low;
  high_pass_stream high;
  std::vector<double> filtered;  // from index next on
  std::uint64_t made = 0;        // one past the last index filtered
  std::uint64_t next = 0;        // the next bit to compare
  std::uint64_t fix_after = UINT64_MAX;
  double scale = 1;  // the reference's factor
  double decoded_energy = 0;
  std::array<double, delay_count> cross{};
  std::array<double, delay_count> reference_energy{};
  bool fixed = false;
  int best = 0;  // the delay kept once fixed, in eighths of a bit
};

// The reference's energy at each delay over one stretch of bits, [from, to): the gains of a
// scan compare the same stretches against one reference, so the first to need an energy sums
// it and the others take it.
struct shared_energies {
  std::uint64_t from = 0;
  std::uint64_t to = 0;
  std::array<bool, delay_count> summed{};
  std::array<double, delay_count> energy{};
};

void start_delay_sums(delay_sums& sums, double cutoff, double bit_rate, double scale,
                      std::uint64_t fix_after);
// Takes count levels, offset added to each.
void push_levels(delay_sums& sums, const std::int8_t* levels, std::size_t count, float offset);
void finish_levels(delay_sums& sums);
// The same in two steps, so that the gains of a scan pass their high-passes side by side: the
// low-pass of one gain's levels, and then the high-pass of what the low-passes of count gains
// completed.
void low_pass_levels(delay_sums& sums, const std::int8_t* levels, std::size_t count, float offset);
void finish_low_pass_levels(delay_sums& sums);
void high_pass_levels(delay_sums* const* sums, std::size_t count);
// Compares every bit that both sides have filtered far enough, taking the reference's energies
// from shared where it has them and leaving there those it sums; the sums are the same with
// shared or without.
void compare_filtered(delay_sums& sums, const reference_bank& bank,
                      shared_energies* shared = nullptr);

// The SNR at a delay of steps eighths of a bit, over the bits compared.
double snr_at_delay(const delay_sums& sums, int steps);
// The delay with the best SNR; of equal ones, the nearest to none, and then the later.
int best_delay(const delay_sums& sums);

}  // namespace morvel
