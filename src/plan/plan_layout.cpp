/*
 * Picks one encoding per sound so that the set fits its memory, then gives each part of the chosen
 * encodings a bank, an address and register values. fit_set makes the choice, through a knapsack
 * without banks or a joint packing with them. Its set_fit goes to lay_out with the same
 * candidates, since it holds indices into them. When fit_set fails, set_too_large_text words the
 * refusal. lay_out also reruns the choice with each chip rate alone, as a figure for comparison
 * that doesn't change the layout.
 */
#include "plan/plan_layout.h"

#include <algorithm>
#include <numeric>

#include "dmc/chip_memory.h"
#include "plan/bank_choice.h"
#include "plan/labels.h"

namespace morvel {

namespace {

// Keeps the order of sounds and candidates, so an option number chosen from these costs is also
// the index of its candidate.
std::vector<std::vector<choice_option>> options_of(
    const std::vector<std::vector<rate_candidate>>& candidates) {
  std::vector<std::vector<choice_option>> options;
  for (const std::vector<rate_candidate>& sound : candidates) {
    options.emplace_back();
    for (const rate_candidate& c : sound) {
      options.back().push_back(option_of_parts(c.parts, c.quality_db));
    }
  }
  return options;
}

// The choice over options that fits: without banks the knapsack's; with them, the choice made
// with the packing of its parts.
bool fit_options(const std::vector<std::vector<rate_candidate>>& candidates,
                 const std::vector<std::vector<choice_option>>& options,
                 const plan_settings& settings, const plan_memory& memory, set_fit& fit) {
  // Resets the banks of an earlier use; after a false return they are still empty and the fit
  // can't be laid out.
  fit.part_banks.assign(candidates.size(), {});
  if (settings.banks == 0) {
    if (!choose_rates(options, memory.budget, fit.choice)) {
      return false;
    }
    // Giving every part bank 0 lets lay_out treat memory without banks as a single bank.
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      fit.part_banks[i].assign(
          candidates[i][static_cast<std::size_t>(fit.choice.option[i])].parts.size(), 0);
    }
    return true;
  }
  std::vector<std::vector<banked_option>> sounds;
  for (const std::vector<rate_candidate>& sound : candidates) {
    sounds.emplace_back();
    for (const rate_candidate& c : sound) {
      sounds.back().push_back({c.parts, c.quality_db});
    }
  }
  banked_choice banked;
  if (!choose_banked(sounds, {settings.banks, memory.bank_capacity, memory.budget}, banked)) {
    return false;
  }
  fit.choice.option = banked.option;
  // No one sound ends the set when there are banks; lay_out picks the last part of each bank
  // itself.
  fit.choice.last = -1;
  fit.choice.worst_db = banked.worst_db;
  fit.choice.mean_db = banked.mean_db;
  fit.part_banks = banked.part_banks;
  return true;
}

// Positions in the result are not those in candidates, because the other rates are dropped; an
// option number found here must not index the full lists. It clears every when some sound has no
// encoding at this rate, as one sound without it rules the rate out for the set.
std::vector<std::vector<rate_candidate>> only_rate(
    const std::vector<std::vector<rate_candidate>>& candidates, int index, bool& every) {
  std::vector<std::vector<rate_candidate>> at;
  every = true;
  for (const std::vector<rate_candidate>& sound : candidates) {
    at.emplace_back();
    for (const rate_candidate& c : sound) {
      if (c.index == index) {
        at.back().push_back(c);
      }
    }
    every = every && !at.back().empty();
  }
  return at;
}

single_rate_figures best_single_rate(const std::vector<std::vector<rate_candidate>>& candidates,
                                     const plan_settings& settings, const plan_memory& memory) {
  single_rate_figures best;
  for (int index = 0; index < chip_rate_count; ++index) {
    bool every = false;
    const std::vector<std::vector<rate_candidate>> at = only_rate(candidates, index, every);
    set_fit fit;
    // A rate that some sound lacks is passed over before the choice is tried, since the choice
    // needs at least one option for each sound.
    if (!every || !fit_options(at, options_of(at), settings, memory, fit)) {
      continue;
    }
    // The worst sound decides first and the mean only breaks its ties, the same order as the main
    // choice. On a full tie the lower index stays, because the loop climbs and both tests are
    // strict.
    if (!best.found || fit.choice.worst_db > best.worst_db ||
        (fit.choice.worst_db == best.worst_db && fit.choice.mean_db > best.mean_db)) {
      best = {true, index, fit.choice.worst_db, fit.choice.mean_db};
    }
  }
  return best;
}

}  // namespace

bool fit_set(const std::vector<std::vector<rate_candidate>>& candidates,
             const plan_settings& settings, const plan_memory& memory, set_fit& fit) {
  return fit_options(candidates, options_of(candidates), settings, memory, fit);
}

std::string set_too_large_text(const std::vector<std::vector<rate_candidate>>& candidates,
                               const std::vector<std::string>& names, const plan_memory& memory,
                               const plan_settings& settings) {
  // At its lowest rates each sound takes its fewest units; the best of them placed last.
  std::vector<std::uint64_t> fewest;
  std::uint64_t units = 0;
  std::uint64_t saving = 0;
  for (const std::vector<rate_candidate>& sound : candidates) {
    choice_option least;
    // Starting at the largest value lets the first candidate replace it. An empty list would leave
    // it in the sum, so each sound must have a candidate.
    least.units = ~std::uint64_t{0};
    for (const rate_candidate& c : sound) {
      const choice_option o = option_of_parts(c.parts, c.quality_db);
      if (o.units < least.units) {
        least = o;
      }
    }
    fewest.push_back(least.tail_bytes);
    units += least.units;
    // Only the sample at the very end can leave its last unit unfilled, so the largest single
    // saving counts, not their sum. A sound of 65 bytes spans 2 units, or 128 bytes, and would
    // save 63.
    saving = std::max(saving, least.units * plan_unit - least.tail_bytes);
  }
  std::vector<std::size_t> order(candidates.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Sorts indices rather than sizes so that names can be looked up afterwards; equal sizes keep
  // the order given.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return fewest[a] > fewest[b]; });
  std::string largest;
  for (std::size_t k = 0; k < order.size() && k < 3; ++k) {
    largest += (k == 0 ? "" : ", ") + names[order[k]] + " (" + std::to_string(fewest[order[k]]) +
               " bytes)";
  }
  // For sounds of 4081 and 65 bytes: 64 + 2 units are 4224 bytes, less the larger saving of 63, so
  // 4161.
  const std::uint64_t needs = units * plan_unit - saving;
  const std::string room = settings.banks == 0
                               ? "the budget's " + std::to_string(memory.budget)
                               : std::to_string(settings.banks) + " banks of " +
                                     std::to_string(memory.bank_capacity) + " bytes, " +
                                     std::to_string(memory.budget) + " in all";
  return "the set needs " + std::to_string(needs) + " bytes at its lowest rates" +
         (needs > memory.budget ? ", more than " : " and does not fit in ") + room +
         "; the largest: " + largest;
}

plan_result lay_out(const std::vector<std::vector<rate_candidate>>& candidates,
                    const std::vector<plan_sound>& requests, const std::vector<std::string>& names,
                    const plan_settings& settings, const plan_memory& memory, const set_fit& fit) {
  plan_result plan;
  plan.settings = settings;
  plan.budget = memory.budget;
  plan.bank_capacity = memory.bank_capacity;
  plan.worst_db = fit.choice.worst_db;
  plan.mean_db = fit.choice.mean_db;
  std::vector<std::size_t> part_counts;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    planned_sound sound;
    sound.source = requests[i].source;
    sound.loop = requests[i].loop;
    // Points into candidates without copying, so the caller must keep those vectors alive and
    // unchanged for as long as the plan is used.
    sound.chosen = &candidates[i][static_cast<std::size_t>(fit.choice.option[i])];
    part_counts.push_back(sound.chosen->parts.size());
    plan.sounds.push_back(sound);
  }
  const std::vector<std::string> labels = unique_labels(names, part_counts);
  // Each bank's parts in the order given, the one that leaves the most of its last unit free
  // placed last (without banks, the last part of the sound that the choice placed last).
  const int bank_count = std::max(1, settings.banks);
  for (int bank = 0; bank < bank_count; ++bank) {
    std::vector<std::pair<std::size_t, std::size_t>> placed;
    for (std::size_t i = 0; i < plan.sounds.size(); ++i) {
      for (std::size_t p = 0; p < part_counts[i]; ++p) {
        if (fit.part_banks[i][p] == bank) {
          placed.emplace_back(i, p);
        }
      }
    }
    // The unused end of a part's last unit: 63 bytes for a part of 65, 15 for one of 4081.
    const auto free_of = [&](const std::pair<std::size_t, std::size_t>& at) {
      const std::uint64_t bytes = plan.sounds[at.first].chosen->parts[at.second];
      return units_spanned(bytes) * plan_unit - bytes;
    };
    // Without banks this must be the sound that the knapsack put last: the budget was met with
    // only that sound's tail cut short, and another order could overrun it. With banks, the first
    // of equally good parts is taken.
    const auto last =
        settings.banks == 0
            ? std::find_if(placed.begin(), placed.end(),
                           [&](const std::pair<std::size_t, std::size_t>& at) {
                             return static_cast<int>(at.first) == fit.choice.last &&
                                    at.second + 1 == part_counts[at.first];
                           })
            : std::max_element(placed.begin(), placed.end(), [&](const auto& a, const auto& b) {
                return free_of(a) < free_of(b);
              });
    if (last != placed.end()) {
      // Moves the one part to the end and keeps the others in order: a b c d with b chosen becomes
      // a c d b. An empty bank has nothing to move.
      std::rotate(last, last + 1, placed.end());
    }
    std::uint64_t cursor = settings.base;
    for (const auto& [i, p] : placed) {
      const rate_candidate& c = *plan.sounds[i].chosen;
      // Rounding up before a part is placed, not after, leaves the cursor at the true end of the
      // last sample. After 65 bytes at $C000 it stands at $C041, and the next part starts at
      // $C080.
      cursor = units_spanned(cursor) * plan_unit;
      planned_part part;
      part.bank = bank;
      part.address = static_cast<std::uint32_t>(cursor);
      // The parts lie end to end in the stream, without the gaps that they get in memory: after
      // parts of 4081 and 4081 bytes the third starts at 8162. The 64-bit zero also sets the type
      // of the sum.
      part.offset = std::accumulate(
          c.parts.begin(), c.parts.begin() + static_cast<std::ptrdiff_t>(p), std::uint64_t{0});
      part.bytes = c.parts[p];
      part.reg_4010 = rate_register(c.index, plan.sounds[i].loop);
      part.reg_4011 = level_register(c.part_levels[p]);
      part.reg_4012 = address_register(part.address);
      part.reg_4013 = length_register(part.bytes);
      part.label = part_label(labels[i], p);
      cursor += part.bytes;
      // A sound's parts may come up in different banks and out of order, so all its slots are made
      // at the first one and each part goes to its own index; later calls change nothing.
      plan.sounds[i].parts.resize(part_counts[i]);
      plan.sounds[i].parts[p] = part;
    }
    bank_use use;
    use.index = bank;
    use.file = settings.banks == 0 ? "samples.bin" : "bank" + std::to_string(bank) + ".bin";
    // Counts the gaps between samples too, and is 0 for a bank that got no part, which is still
    // listed.
    use.used = cursor - settings.base;
    plan.used += use.used;
    plan.banks.push_back(use);
  }
  for (std::size_t i = 0; i < plan.sounds.size(); ++i) {
    plan.sounds[i].name = labels[i];
  }
  plan.single_rate = best_single_rate(candidates, settings, memory);
  return plan;
}

}  // namespace morvel
