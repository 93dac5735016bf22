/*
 * Picks one option for each sound and a bank for each of its parts. A knapsack over bytes alone
 * gives a first choice, whose budget is lowered until the packing succeeds. For small sets that
 * result seeds a halving search over quality floors, and a last search at the highest floor that
 * fits looks for a better total quality. Both routes end by working out the worst and mean quality
 * from the options finally taken.
 */
#include "plan/bank_choice.h"

#include <algorithm>
#include <limits>

#include "plan/bank_packing.h"
#include "plan/choice_search.h"
#include "plan/rate_choice.h"

namespace morvel {

namespace {

const banked_option& chosen_of(const std::vector<std::vector<banked_option>>& sounds,
                               const banked_choice& choice, std::size_t i) {
  return sounds[i][static_cast<std::size_t>(choice.option[i])];
}

// Reads the options already chosen: qualities of 30 and 40 dB give a worst of 30 and a mean of 35.
void fill_figures(const std::vector<std::vector<banked_option>>& sounds, banked_choice& choice) {
  choice.worst_db = std::numeric_limits<double>::infinity();
  double sum = 0;
  for (std::size_t i = 0; i < sounds.size(); ++i) {
    const double q = chosen_of(sounds, choice, i).quality_db;
    choice.worst_db = std::min(choice.worst_db, q);
    sum += q;
  }
  choice.mean_db = sum / static_cast<double>(sounds.size());
}

// For a fixed number of sounds the highest sum is also the highest mean, so the search can be
// bounded by the sum without dividing.
double sum_of(const std::vector<std::vector<banked_option>>& sounds, const banked_choice& choice) {
  double sum = 0;
  for (std::size_t i = 0; i < sounds.size(); ++i) {
    sum += chosen_of(sounds, choice, i).quality_db;
  }
  return sum;
}

// Whether the knapsack's choice within budget packs, with the banks of its parts when it does.
bool packs_within(const std::vector<std::vector<banked_option>>& sounds,
                  const std::vector<std::vector<choice_option>>& options, const bank_room& room,
                  std::uint64_t budget, banked_choice& into) {
  rate_choice rates;
  if (!choose_rates(options, budget, rates)) {
    return false;
  }
  // The parts of all sounds go into one flat list for the packer; owners remembers which sound
  // each came from.
  std::vector<pack_item> items;
  std::vector<std::size_t> owners;
  for (std::size_t i = 0; i < sounds.size(); ++i) {
    for (const std::uint64_t part : sounds[i][static_cast<std::size_t>(rates.option[i])].parts) {
      items.push_back({units_spanned(part), part});
      owners.push_back(i);
    }
  }
  std::vector<int> bank_of;
  if (!pack_banks(items, room.banks, room.capacity, bank_of)) {
    return false;
  }
  // Written only once both steps succeeded, so a failed attempt leaves the caller's earlier choice
  // whole.
  into.option = rates.option;
  into.part_banks.assign(sounds.size(), {});
  // The items were added sound by sound and part by part, so appending in the same order restores
  // the [sound][part] layout.
  for (std::size_t k = 0; k < items.size(); ++k) {
    into.part_banks[owners[k]].push_back(bank_of[k]);
  }
  return true;
}

}  // namespace

bool choose_then_pack(const std::vector<std::vector<banked_option>>& sounds, const bank_room& room,
                      banked_choice& choice) {
  std::vector<std::vector<choice_option>> options;
  for (const std::vector<banked_option>& sound : sounds) {
    // Options keep their positions, so an index that the knapsack returns is valid in sounds as
    // well.
    options.emplace_back();
    for (const banked_option& o : sound) {
      options.back().push_back(option_of_parts(o.parts, o.quality_db));
    }
  }
  if (packs_within(sounds, options, room, room.budget, choice)) {
    fill_figures(sounds, choice);
    return true;
  }
  // A budget a unit lower takes fewer bytes and packs more easily: the highest that packs is
  // found by halving between the budget and the lowest that the knapsack still fits, tried first.
  std::uint64_t steps = 0;  // the most units below the budget at which a choice fits
  // Starting one past the budget's whole units keeps the subtraction from wrapping: a budget of
  // 200 with units of 64 gives past = 4, so mid is at most 3 and 8 bytes remain.
  for (std::uint64_t past = room.budget / plan_unit + 1; past - steps > 1;) {
    const std::uint64_t mid = (steps + past) / 2;
    rate_choice probe;
    (choose_rates(options, room.budget - mid * plan_unit, probe) ? steps : past) = mid;
  }
  // With steps at 0 only the full budget is left, and that has failed above. Otherwise the lowest
  // budget is packed first, which also gives choice a valid answer to improve on.
  if (steps == 0 || !packs_within(sounds, options, room, room.budget - steps * plan_unit, choice)) {
    return false;
  }
  // Lowering the budget by fails units does not pack and by fits units does; the loop narrows the
  // two until they are neighbours, and choice holds the packing found for fits.
  std::uint64_t fails = 0;
  std::uint64_t fits = steps;
  while (fits - fails > 1) {
    const std::uint64_t mid = (fails + fits) / 2;
    banked_choice trial;
    if (packs_within(sounds, options, room, room.budget - mid * plan_unit, trial)) {
      fits = mid;
      choice = trial;
    } else {
      fails = mid;
    }
  }
  fill_figures(sounds, choice);
  return true;
}

bool choose_banked(const std::vector<std::vector<banked_option>>& sounds, const bank_room& room,
                   banked_choice& choice) {
  banked_choice packed;
  const bool seeded = choose_then_pack(sounds, room, packed);
  // Past the limit the first choice is the answer, and its failure is the failure of the whole.
  if (sounds.size() > exact_choice_max) {
    choice = packed;
    return seeded;
  }
  const std::vector<double> floors = distinct_qualities(sounds);
  // floors[low] fits, as the choice made first and packed after shows, and floors[high] does not.
  banked_choice at_low = packed;
  std::size_t low = 0;
  if (seeded) {
    // The seed's worst quality is one of the sounds' own qualities, so the lower bound lands on
    // its floor; floors must be in rising order for this.
    low = static_cast<std::size_t>(std::lower_bound(floors.begin(), floors.end(), packed.worst_db) -
                                   floors.begin());
  } else if (floors.empty() || !search_choices(sounds, room, floors[0], true, nullptr, at_low)) {
    // The lowest floor shuts out no option, so when even that fails nothing fits.
    return false;
  }
  // One past the last floor, taken as failing; mid stays below it, so it is never used as an
  // index.
  std::size_t high = floors.size();
  while (high - low > 1) {
    const std::size_t mid = (low + high) / 2;
    banked_choice trial;
    if (search_choices(sounds, room, floors[mid], true, nullptr, trial)) {
      low = mid;
      at_low = trial;
    } else {
      high = mid;
    }
  }
  // The total to beat at the floor now settled.
  const double bound = sum_of(sounds, at_low);
  // When the search returns false, at_low stands: it already keeps this floor and fits.
  if (!search_choices(sounds, room, floors[low], false, &bound, choice)) {
    choice = at_low;
  }
  fill_figures(sounds, choice);
  return true;
}

// Needs part_banks filled in for the chosen options. The order of the parts does not matter, as a
// load keeps only a sum and a maximum.
std::uint64_t banked_bytes(const std::vector<std::vector<banked_option>>& sounds,
                           const banked_choice& choice, int bank) {
  bank_load load;
  for (std::size_t i = 0; i < sounds.size(); ++i) {
    const std::vector<std::uint64_t>& parts = chosen_of(sounds, choice, i).parts;
    for (std::size_t p = 0; p < parts.size(); ++p) {
      if (choice.part_banks[i][p] == bank) {
        load = with_item(load, {units_spanned(parts[p]), parts[p]});
      }
    }
  }
  return load_bytes(load);
}

}  // namespace morvel
