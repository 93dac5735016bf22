#include "plan/bank_choice.h"

#include <algorithm>
#include <limits>

#include "plan/bank_packing.h"
#include "plan/rate_choice.h"

namespace morvel {

namespace {

constexpr double none = -std::numeric_limits<double>::infinity();
// Sums of qualities closer than this are the same sum.
constexpr double sum_tolerance = 1e-9;
// The most parts that one search places before it keeps what it has found.
constexpr std::uint64_t search_steps_max = std::uint64_t{1} << 21;

std::uint64_t units_of(std::uint64_t bytes) {
  return (bytes + plan_unit - 1) / plan_unit;
}

const banked_option& chosen_of(const std::vector<std::vector<banked_option>>& sounds,
                               const banked_choice& choice, std::size_t i) {
  return sounds[i][static_cast<std::size_t>(choice.option[i])];
}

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
  std::vector<pack_item> items;
  std::vector<std::size_t> owners;
  for (std::size_t i = 0; i < sounds.size(); ++i) {
    for (const std::uint64_t part : sounds[i][static_cast<std::size_t>(rates.option[i])].parts) {
      items.push_back({units_of(part), part});
      owners.push_back(i);
    }
  }
  std::vector<int> bank_of;
  if (!pack_banks(items, room.banks, room.capacity, bank_of)) {
    return false;
  }
  into.option = rates.option;
  into.part_banks.assign(sounds.size(), {});
  for (std::size_t k = 0; k < items.size(); ++k) {
    into.part_banks[owners[k]].push_back(bank_of[k]);
  }
  return true;
}

// A sound's option as the search takes it: its parts largest first, and the part of each.
struct search_option {
  int index = 0;
  double quality_db = 0;
  std::uint64_t units = 0;
  std::vector<pack_item> items;
  std::vector<std::size_t> part_of;
};

search_option search_option_of(const banked_option& option, int index) {
  search_option o;
  o.index = index;
  o.quality_db = option.quality_db;
  o.part_of.resize(option.parts.size());
  for (std::size_t p = 0; p < option.parts.size(); ++p) {
    o.part_of[p] = p;
  }
  std::stable_sort(o.part_of.begin(), o.part_of.end(),
                   [&](std::size_t a, std::size_t b) { return option.parts[a] > option.parts[b]; });
  for (const std::size_t p : o.part_of) {
    o.items.push_back({units_of(option.parts[p]), option.parts[p]});
    o.units += o.items.back().units;
  }
  return o;
}

// Whether a's parts are each no longer than one of b's, largest against largest: whatever packs
// b's parts packs a's in their place.
bool no_larger(const search_option& a, const search_option& b) {
  if (a.items.size() > b.items.size()) {
    return false;
  }
  for (std::size_t k = 0; k < a.items.size(); ++k) {
    if (a.items[k].tail_bytes > b.items[k].tail_bytes) {
      return false;
    }
  }
  return true;
}

// The options of a sound that reach floor and that no other one makes needless: one whose parts
// are no larger (and, where qualities count, of a quality no lower), the first of equals kept.
std::vector<search_option> options_to_search(const std::vector<banked_option>& sound, double floor,
                                             bool qualities_count) {
  std::vector<search_option> all;
  for (std::size_t k = 0; k < sound.size(); ++k) {
    if (sound[k].quality_db >= floor) {
      all.push_back(search_option_of(sound[k], static_cast<int>(k)));
    }
  }
  std::vector<search_option> kept;
  for (std::size_t a = 0; a < all.size(); ++a) {
    const auto covers = [&](const search_option& by, const search_option& of) {
      return no_larger(by, of) && (!qualities_count || by.quality_db >= of.quality_db);
    };
    bool needless = false;
    for (std::size_t b = 0; b < all.size() && !needless; ++b) {
      needless = b != a && covers(all[b], all[a]) && (b < a || !covers(all[a], all[b]));
    }
    if (!needless) {
      kept.push_back(all[a]);
    }
  }
  // The best first, for a good sum early; for a fit alone, the smallest first.
  std::stable_sort(kept.begin(), kept.end(), [&](const search_option& a, const search_option& b) {
    return qualities_count ? a.quality_db > b.quality_db : a.units < b.units;
  });
  return kept;
}

// A branch and bound over the sounds, largest first: an option for each, then a bank for each of
// its parts. Banks past the first empty one are the same as it, banks of the same load are the
// same, and of a sound's equal parts each goes in a bank no earlier than the one before; so each
// packing is met once up to these exchanges, none of which changes what fits after. Where no
// part after one was refused for room, the bounds alone cut the search, and another bank for it
// would meet the same cuts.
struct branch_search {
  const bank_room* room = nullptr;
  bool first_only = false;      // stop at the first that fits, whatever its sum
  std::uint64_t unit_room = 0;  // the most units that the banks can take
  std::vector<std::size_t> order;
  std::vector<std::vector<search_option>> options;  // by place in order
  std::vector<std::uint64_t> fewest_after;          // [k]: the fewest units of order[k...]
  std::vector<std::vector<double>> best_after;      // [k][u]: their most quality in u units
  std::vector<bank_load> loads;
  std::uint64_t total = 0;     // the bytes of every bank
  std::uint64_t free_sum = 0;  // the most that each bank's last part leaves free, summed
  std::uint64_t placed = 0;    // the units in the banks
  std::uint64_t refusals = 0;  // the parts that a bank or the budget had no room for
  std::uint64_t steps = 0;     // the parts placed, up to search_steps_max
  std::vector<const search_option*> taken;
  std::vector<std::vector<int>> banks_of;  // by place, of each item
  bool bounded = false;                    // whether best_sum bounds the sums worth finding
  double best_sum = 0;
  bool found = false;
  std::vector<const search_option*> best_taken;
  std::vector<std::vector<int>> best_banks;
};

bool place_sound(branch_search& s, std::size_t k, double sum, std::uint64_t units);

// Places item j of the option taken for place k, then those after it.
bool place_item(branch_search& s, std::size_t k, std::size_t j, double sum, std::uint64_t units) {
  const search_option& o = *s.taken[k];
  if (j == o.items.size()) {
    return place_sound(s, k + 1, sum, units);
  }
  const pack_item& item = o.items[j];
  const bool same_as_before = j > 0 && o.items[j - 1].tail_bytes == item.tail_bytes;
  const std::size_t from = same_as_before ? static_cast<std::size_t>(s.banks_of[k][j - 1]) : 0;
  for (std::size_t b = from; b < s.loads.size(); ++b) {
    const bank_load before = s.loads[b];
    const bool empty = before.unit_bytes == 0;
    bool met = false;
    for (std::size_t e = from; e < b && !met; ++e) {
      met = s.loads[e].unit_bytes == before.unit_bytes && s.loads[e].most_free == before.most_free;
    }
    const bank_load after = with_item(before, item);
    const std::uint64_t total = s.total - load_bytes(before) + load_bytes(after);
    const std::uint64_t free_sum = s.free_sum - before.most_free + after.most_free;
    // The units still to come take their bytes, less what the banks' last parts may yet free.
    const std::uint64_t still = units + s.fewest_after[k + 1] - s.placed - item.units;
    const std::uint64_t may_free = (plan_unit - 1) * s.loads.size() - free_sum;
    const bool room = load_bytes(after) <= s.room->capacity && total <= s.room->budget &&
                      total + still * plan_unit <= s.room->budget + may_free;
    s.refusals += met || room ? 0 : 1;
    if (!met && room) {
      const std::uint64_t total_before = s.total;
      const std::uint64_t free_before = s.free_sum;
      const std::uint64_t refusals_before = s.refusals;
      s.loads[b] = after;
      s.total = total;
      s.free_sum = free_sum;
      s.placed += item.units;
      s.banks_of[k][j] = static_cast<int>(b);
      const bool stop = ++s.steps > search_steps_max || place_item(s, k, j + 1, sum, units);
      s.loads[b] = before;
      s.total = total_before;
      s.free_sum = free_before;
      s.placed -= item.units;
      // What follows was cut by the bounds alone, which no other bank changes.
      if (stop || s.refusals == refusals_before) {
        return stop;
      }
    }
    if (empty) {
      break;
    }
  }
  return false;
}

// Takes an option for place k, then for the places after it. Returns true to stop.
bool place_sound(branch_search& s, std::size_t k, double sum, std::uint64_t units) {
  if (k == s.order.size()) {
    if (!s.bounded || sum > s.best_sum + sum_tolerance) {
      s.found = true;
      s.bounded = true;
      s.best_sum = sum;
      s.best_taken = s.taken;
      s.best_banks = s.banks_of;
    }
    return s.first_only;
  }
  for (const search_option& o : s.options[k]) {
    if (units + o.units + s.fewest_after[k + 1] > s.unit_room) {
      continue;
    }
    const std::uint64_t left = s.unit_room - units - o.units;
    if (!s.first_only && s.bounded &&
        sum + o.quality_db + s.best_after[k + 1][left] <= s.best_sum + sum_tolerance) {
      continue;
    }
    s.taken[k] = &o;
    s.banks_of[k].assign(o.items.size(), -1);
    if (place_item(s, k, 0, sum + o.quality_db, units + o.units)) {
      return true;
    }
  }
  return false;
}

// Searches the choices whose every option reaches floor, for the first that fits (first_only),
// or for the one of the most sum above bound (where bound is given). Returns whether it found
// one, into choice.
bool search_choices(const std::vector<std::vector<banked_option>>& sounds, const bank_room& room,
                    double floor, bool first_only, const double* bound, banked_choice& choice) {
  branch_search s;
  s.room = &room;
  s.first_only = first_only;
  const std::uint64_t banks = static_cast<std::uint64_t>(room.banks);
  // Each bank that is used leaves less than a unit free after its last part.
  s.unit_room = std::min((room.budget + (plan_unit - 1) * banks) / plan_unit,
                         banks * units_of(room.capacity));
  const std::size_t n = sounds.size();
  std::vector<std::vector<search_option>> by_sound(n);
  std::vector<std::uint64_t> largest(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    by_sound[i] = options_to_search(sounds[i], floor, !first_only);
    if (by_sound[i].empty()) {
      return false;
    }
    for (const search_option& o : by_sound[i]) {
      largest[i] = std::max(largest[i], o.units);
    }
  }
  s.order.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    s.order[i] = i;
  }
  std::stable_sort(s.order.begin(), s.order.end(),
                   [&](std::size_t a, std::size_t b) { return largest[a] > largest[b]; });
  for (const std::size_t i : s.order) {
    s.options.push_back(std::move(by_sound[i]));
  }
  s.fewest_after.assign(n + 1, 0);
  for (std::size_t k = n; k-- > 0;) {
    std::uint64_t fewest = std::numeric_limits<std::uint64_t>::max();
    for (const search_option& o : s.options[k]) {
      fewest = std::min(fewest, o.units);
    }
    s.fewest_after[k] = s.fewest_after[k + 1] + fewest;
  }
  if (s.fewest_after[0] > s.unit_room) {
    return false;
  }
  if (!first_only) {
    // The knapsack of the places after each, over units alone: a bound on what they add.
    const std::size_t width = static_cast<std::size_t>(s.unit_room) + 1;
    s.best_after.assign(n + 1, std::vector<double>(width, none));
    std::fill(s.best_after[n].begin(), s.best_after[n].end(), 0.0);
    for (std::size_t k = n; k-- > 0;) {
      for (const search_option& o : s.options[k]) {
        for (std::size_t u = static_cast<std::size_t>(o.units); u < width; ++u) {
          const double after = s.best_after[k + 1][u - static_cast<std::size_t>(o.units)];
          s.best_after[k][u] = std::max(s.best_after[k][u], after + o.quality_db);
        }
      }
    }
  }
  s.loads.assign(static_cast<std::size_t>(room.banks), bank_load{});
  s.taken.assign(n, nullptr);
  s.banks_of.assign(n, {});
  if (bound != nullptr) {
    s.bounded = true;
    s.best_sum = *bound;
  }
  static_cast<void>(place_sound(s, 0, 0, 0));
  if (!s.found) {
    return false;
  }
  choice.option.assign(n, -1);
  choice.part_banks.assign(n, {});
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t i = s.order[k];
    const search_option& o = *s.best_taken[k];
    choice.option[i] = o.index;
    choice.part_banks[i].assign(o.items.size(), 0);
    for (std::size_t j = 0; j < o.items.size(); ++j) {
      choice.part_banks[i][o.part_of[j]] = s.best_banks[k][j];
    }
  }
  return true;
}

}  // namespace

bool choose_then_pack(const std::vector<std::vector<banked_option>>& sounds, const bank_room& room,
                      banked_choice& choice) {
  std::vector<std::vector<choice_option>> options;
  for (const std::vector<banked_option>& sound : sounds) {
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
  for (std::uint64_t past = room.budget / plan_unit + 1; past - steps > 1;) {
    const std::uint64_t mid = (steps + past) / 2;
    rate_choice probe;
    (choose_rates(options, room.budget - mid * plan_unit, probe) ? steps : past) = mid;
  }
  if (steps == 0 || !packs_within(sounds, options, room, room.budget - steps * plan_unit, choice)) {
    return false;
  }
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
  if (sounds.size() > exact_choice_max) {
    choice = packed;
    return seeded;
  }
  std::vector<double> floors;
  for (const std::vector<banked_option>& sound : sounds) {
    for (const banked_option& o : sound) {
      floors.push_back(o.quality_db);
    }
  }
  std::sort(floors.begin(), floors.end());
  floors.erase(std::unique(floors.begin(), floors.end()), floors.end());
  // floors[low] fits, as the choice made first and packed after shows, and floors[high] does not.
  banked_choice at_low = packed;
  std::size_t low = 0;
  if (seeded) {
    low = static_cast<std::size_t>(std::lower_bound(floors.begin(), floors.end(), packed.worst_db) -
                                   floors.begin());
  } else if (floors.empty() || !search_choices(sounds, room, floors[0], true, nullptr, at_low)) {
    return false;
  }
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
  const double bound = sum_of(sounds, at_low);
  if (!search_choices(sounds, room, floors[low], false, &bound, choice)) {
    choice = at_low;
  }
  fill_figures(sounds, choice);
  return true;
}

std::uint64_t banked_bytes(const std::vector<std::vector<banked_option>>& sounds,
                           const banked_choice& choice, int bank) {
  bank_load load;
  for (std::size_t i = 0; i < sounds.size(); ++i) {
    const std::vector<std::uint64_t>& parts = chosen_of(sounds, choice, i).parts;
    for (std::size_t p = 0; p < parts.size(); ++p) {
      if (choice.part_banks[i][p] == bank) {
        load = with_item(load, {units_of(parts[p]), parts[p]});
      }
    }
  }
  return load_bytes(load);
}

}  // namespace morvel
