/*
 * Scores a decoded counter against a reference at 97 delays, an eighth of a bit apart, while
 * holding only a stretch of either signal. The reference passes one low-pass and high-pass pair
 * for each eighth in use, so a delay becomes a choice of stream plus a shift by whole bits. The
 * levels pass a single pair, and compare_filtered adds the stretch that both sides cover to
 * running sums, then frees those levels. Both sides are started, pushed in blocks and finished,
 * which flushes the filters' tails, before a last comparison.
 */
#include "quality/delay_sums.h"

#include <algorithm>
#include <cmath>

#include "quality/measure_kernels.h"

namespace morvel {
namespace {

constexpr double high_pass_hz = 20;

}  // namespace

delay_parts parts_of_delay(int steps) {
  // Adding delay_steps_max first keeps the dividend from going negative, so the division rounds
  // down rather than towards zero. For steps = -3, (-3 + 48) / 8 - 6 gives -1 and the fraction is
  // -3 + 8 = 5: one bit early, then five eighths late.
  const int whole =
      (steps + delay_steps_max) / quality_delay_steps_per_bit - quality_delay_max_bits;
  return {whole, steps - whole * quality_delay_steps_per_bit};
}

void start_reference_bank(reference_bank& bank, double cutoff, double bit_rate) {
  for (int f = 0; f < quality_delay_steps_per_bit; ++f) {
    const auto i = static_cast<std::size_t>(f);
    // The lead makes the first output the one for index -6, which the largest delay reads at bit
    // 0.
    start_low_pass(bank.low[i], make_low_pass(cutoff, static_cast<double>(f) / 8),
                   quality_delay_max_bits);
    start_high_pass(bank.high[i], high_pass_hz, bit_rate);
    bank.filtered[i].clear();
    bank.used[i] = true;
  }
  bank.first = -quality_delay_max_bits;
  bank.made = -quality_delay_max_bits;
}

namespace {

void take_bank_outputs(reference_bank& bank) {
  std::array<high_pass_stream*, quality_delay_steps_per_bit> filters{};
  std::array<const float*, quality_delay_steps_per_bit> inputs{};
  std::array<double*, quality_delay_steps_per_bit> outputs{};
  std::size_t streams = 0;
  // Every eighth takes the same inputs, and so completes as many outputs.
  std::size_t made = 0;
  for (std::size_t f = 0; f < bank.low.size(); ++f) {
    if (!bank.used[f]) {
      continue;
    }
    made = bank.low[f].out.size();
    std::vector<double>& filtered = bank.filtered[f];
    const std::size_t old = filtered.size();
    filtered.resize(old + made);
    filters[streams] = &bank.high[f];
    inputs[streams] = bank.low[f].out.data();
    outputs[streams] = filtered.data() + old;
    ++streams;
  }
  run_high_passes(filters.data(), inputs.data(), made, outputs.data(), streams);
  bank.made += static_cast<std::int64_t>(made);
}

}  // namespace

void push_reference(reference_bank& bank, const float* reference, std::size_t count, float offset) {
  for (std::size_t f = 0; f < bank.low.size(); ++f) {
    if (bank.used[f]) {
      push_low_pass(bank.low[f], reference, count, offset);
    }
  }
  take_bank_outputs(bank);
}

// The flush brings made to six past the reference's length, so compare_filtered, which stops six
// short of made, can reach the last bit.
void finish_reference(reference_bank& bank) {
  for (std::size_t f = 0; f < bank.low.size(); ++f) {
    if (bank.used[f]) {
      finish_low_pass(bank.low[f]);
    }
  }
  take_bank_outputs(bank);
}

// An eighth can be dropped but not taken up again, since its filters miss the input from here on.
// The marks must cover the fraction of every delay still to be compared.
void keep_eighths(reference_bank& bank, const std::array<bool, quality_delay_steps_per_bit>& used) {
  for (std::size_t f = 0; f < bank.used.size(); ++f) {
    if (bank.used[f] && !used[f]) {
      bank.used[f] = false;
      std::vector<double>().swap(bank.filtered[f]);
    }
  }
}

// The largest delay reads six indices behind its bit, so those stay. With several sums on one
// bank, next must be the lowest of theirs.
void drop_reference_before(reference_bank& bank, std::uint64_t next) {
  // Never past what is filtered: the bank holds nothing beyond it to let go of.
  const std::int64_t keep_from =
      std::min(static_cast<std::int64_t>(next) - quality_delay_max_bits, bank.made);
  if (keep_from <= bank.first) {
    return;
  }
  const auto dropped = static_cast<std::ptrdiff_t>(keep_from - bank.first);
  for (std::size_t f = 0; f < bank.filtered.size(); ++f) {
    if (bank.used[f]) {
      bank.filtered[f].erase(bank.filtered[f].begin(), bank.filtered[f].begin() + dropped);
    }
  }
  bank.first = keep_from;
}

void start_delay_sums(delay_sums& sums, double cutoff, double bit_rate, double scale,
                      std::uint64_t fix_after) {
  sums = delay_sums{};
  start_low_pass(sums.low, make_low_pass(cutoff, 0), 0);
  start_high_pass(sums.high, high_pass_hz, bit_rate);
  sums.scale = scale;
  sums.fix_after = fix_after;
}

void low_pass_levels(delay_sums& sums, const std::int8_t* levels, std::size_t count, float offset) {
  push_low_pass(sums.low, levels, count, offset);
}

void finish_low_pass_levels(delay_sums& sums) {
  finish_low_pass(sums.low);
}

// Reads what the last low-pass step left in low.out without clearing it, so it must run once after
// each such step; a second run would append the same values again.
void high_pass_levels(delay_sums* const* sums, std::size_t count) {
  if (count == 0) {
    return;
  }
  // Side by side while the low-passes have completed as many outputs, as gains in step have.
  std::vector<high_pass_stream*> filters;
  std::vector<const float*> inputs;
  std::vector<double*> outputs;
  for (std::size_t g = 0; g < count; ++g) {
    delay_sums& s = *sums[g];
    const std::size_t made = s.low.out.size();
    const std::size_t old = s.filtered.size();
    s.filtered.resize(old + made);
    s.made += made;
    if (made != sums[0]->low.out.size()) {
      run_high_pass(s.high, s.low.out.data(), made, s.filtered.data() + old);
      continue;
    }
    filters.push_back(&s.high);
    inputs.push_back(s.low.out.data());
    outputs.push_back(s.filtered.data() + old);
  }
  run_high_passes(filters.data(), inputs.data(), sums[0]->low.out.size(), outputs.data(),
                  filters.size());
}

void push_levels(delay_sums& sums, const std::int8_t* levels, std::size_t count, float offset) {
  low_pass_levels(sums, levels, count, offset);
  delay_sums* const one = &sums;
  high_pass_levels(&one, 1);
}

void finish_levels(delay_sums& sums) {
  finish_low_pass_levels(sums);
  delay_sums* const one = &sums;
  high_pass_levels(&one, 1);
}

void compare_filtered(delay_sums& sums, const reference_bank& bank, shared_energies* shared) {
  const measure_kernel& kernel = best_measure_kernel();
  // Bit i meets the reference at i - 6 .. i + 6.
  const std::int64_t reference_end = bank.made - quality_delay_max_bits;
  // A delay of -6 bits reads six indices ahead, hence the shorter bound. While the bank has not
  // got that far the bound is 0, not a negative number wrapped to a huge unsigned one.
  const std::uint64_t end = std::min<std::uint64_t>(
      sums.made, reference_end > 0 ? static_cast<std::uint64_t>(reference_end) : 0);
  std::uint64_t i = sums.next;
  while (i < end) {
    // Every delay up to the bit where the best one is kept, then that one alone.
    const std::uint64_t stop = sums.fixed ? end : std::min(end, std::max(i, sums.fix_after));
    // With next = 900, fix_after = 1000 and end = 1500, the first round sums bits 900 to 999 at
    // all 97 delays and the second sums 1000 to 1499 at the best one.
    const double* decoded = sums.filtered.data() + (i - sums.next);
    const std::size_t length = static_cast<std::size_t>(stop - i);
    if (shared != nullptr && (shared->from != i || shared->to != stop)) {
      *shared = shared_energies{};
      shared->from = i;
      shared->to = stop;
    }
    sums.decoded_energy += kernel.sum(decoded, decoded, length);
    const int low = sums.fixed ? sums.best : -delay_steps_max;
    const int high = sums.fixed ? sums.best : delay_steps_max;
    const auto delays = static_cast<std::size_t>(high - low + 1);
    std::array<const double*, delay_count> references{};
    for (int steps = low; steps <= high; ++steps) {
      const delay_parts p = parts_of_delay(steps);
      // At i = 100 and steps = -3 this points at index 101 of the stream delayed by 5/8, which is
      // the reference at 100.375.
      references[static_cast<std::size_t>(steps - low)] =
          bank.filtered[static_cast<std::size_t>(p.fraction)].data() +
          (static_cast<std::int64_t>(i) - p.whole - bank.first);
    }
    std::array<double, delay_count> cross{};
    kernel.crosses(decoded, references.data(), delays, length, cross.data());
    for (std::size_t d = 0; d < delays; ++d) {
      // The delay's place in the full arrays: d itself while all are summed, but 45 when only -3
      // is kept.
      const auto at = static_cast<std::size_t>(low + delay_steps_max) + d;
      const bool known = shared != nullptr && shared->summed[at];
      const double energy =
          known ? shared->energy[at] : kernel.sum(references[d], references[d], length);
      if (shared != nullptr && !known) {
        shared->summed[at] = true;
        shared->energy[at] = energy;
      }
      sums.cross[at] += cross[d];
      sums.reference_energy[at] += energy;
    }
    i = stop;
    if (!sums.fixed && i >= sums.fix_after) {
      // From here decoded_energy grows while the other delays' sums stand still, so only the SNR
      // at best stays meaningful.
      sums.best = best_delay(sums);
      sums.fixed = true;
    }
  }
  // The first value left must belong to bit next, so the values and the index move together.
  sums.filtered.erase(sums.filtered.begin(),
                      sums.filtered.begin() + static_cast<std::ptrdiff_t>(i - sums.next));
  sums.next = i;
}

namespace {

fit_sums sums_at(const delay_sums& sums, std::size_t at) {
  return {sums.decoded_energy, sums.cross[at], sums.reference_energy[at]};
}

}  // namespace

double snr_at_delay(const delay_sums& sums, int steps) {
  return fit_snr_db(sums_at(sums, static_cast<std::size_t>(steps + delay_steps_max)),
                    {false, sums.scale});
}

int best_delay(const delay_sums& sums) {
  std::array<fit_sums, delay_count> at_delay;
  for (std::size_t at = 0; at < at_delay.size(); ++at) {
    at_delay[at] = sums_at(sums, at);
  }
  return morvel::best_delay(at_delay.data(), delay_steps_max, {false, sums.scale});
}

}  // namespace morvel
