#include "plan/choice_search.h"

#include <algorithm>
#include <functional>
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
    o.items.push_back({units_spanned(option.parts[p]), option.parts[p]});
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

// A branch and bound over the sounds, largest first: an option for each, cut where the options
// so far and the fewest units of those after cannot fit the banks' units or the budget, or
// cannot better the sum found; then, for a whole choice, a search for a bank for each part.
struct branch_search {
  const bank_room* room = nullptr;
  bool first_only = false;      // stop at the first that fits, whatever its sum
  std::uint64_t unit_room = 0;  // the most units that the banks can take
  std::vector<std::size_t> order;
  std::vector<std::vector<search_option>> options;  // by place in order
  std::vector<std::uint64_t> fewest_after;          // [k]: the fewest units of order[k...]
  std::vector<std::uint64_t> parts_after;           // [k]: the most parts of order[k...]
  std::vector<std::vector<double>> best_after;      // [k][u]: their most quality in u units
  std::vector<const search_option*> taken;
  std::uint64_t steps = 0;  // the parts placed, up to search_steps_max
  bool bounded = false;     // whether best_sum bounds the sums worth finding
  double best_sum = 0;
  bool found = false;
  std::vector<const search_option*> best_taken;
  std::vector<std::vector<int>> best_banks;
};

// The most that the last parts of the banks leave free, one a bank: a bound on what the banks
// take less than their parts' whole units.
std::uint64_t most_freed(std::vector<std::uint64_t> frees, std::size_t banks) {
  const std::size_t top = std::min(banks, frees.size());
  std::nth_element(frees.begin(), frees.begin() + static_cast<std::ptrdiff_t>(top), frees.end(),
                   std::greater<>());
  std::uint64_t sum = 0;
  for (std::size_t k = 0; k < top; ++k) {
    sum += frees[k];
  }
  return sum;
}

// The packing of a whole choice's parts, largest first. Banks past the first empty one are the
// same as it, banks of the same load are the same, and of equal parts each goes in a bank no
// earlier than the one before; so each packing is met once up to these exchanges, none of which
// changes what fits after.
struct pack_search {
  const bank_room* room = nullptr;
  std::vector<pack_item> items;
  std::vector<std::uint64_t> units_after;  // [j]: the units of items j...
  std::vector<std::uint64_t> freed_after;  // [j]: the most that they may leave free as lasts
  std::vector<bank_load> loads;
  std::vector<int> bank_of;
  std::uint64_t total = 0;  // the bytes of every bank
  std::uint64_t* steps = nullptr;
};

bool pack_from(pack_search& p, std::size_t j) {
  if (j == p.items.size()) {
    return true;
  }
  const pack_item& item = p.items[j];
  const bool same_as_before = j > 0 && p.items[j - 1].tail_bytes == item.tail_bytes;
  const std::size_t from = same_as_before ? static_cast<std::size_t>(p.bank_of[j - 1]) : 0;
  for (std::size_t b = from; b < p.loads.size(); ++b) {
    const bank_load before = p.loads[b];
    const bool empty = before.unit_bytes == 0;
    bool met = false;
    for (std::size_t e = from; e < b && !met; ++e) {
      met = p.loads[e].unit_bytes == before.unit_bytes && p.loads[e].most_free == before.most_free;
    }
    const bank_load after = with_item(before, item);
    const std::uint64_t total = p.total - load_bytes(before) + load_bytes(after);
    // The parts still to come take their units, less what they may leave free as lasts.
    const bool room =
        load_bytes(after) <= p.room->capacity && total <= p.room->budget &&
        total + p.units_after[j + 1] * plan_unit <= p.room->budget + p.freed_after[j + 1];
    if (!met && room) {
      const std::uint64_t total_before = p.total;
      p.loads[b] = after;
      p.total = total;
      p.bank_of[j] = static_cast<int>(b);
      const bool packed = ++*p.steps <= search_steps_max && pack_from(p, j + 1);
      p.loads[b] = before;
      p.total = total_before;
      if (packed || *p.steps > search_steps_max) {
        return packed;
      }
    }
    if (empty) {
      break;
    }
  }
  return false;
}

// Whether the parts of the options taken pack, with the bank of each by place when they do.
bool packs(branch_search& s, std::vector<std::vector<int>>& banks) {
  pack_search p;
  p.room = s.room;
  p.steps = &s.steps;
  std::vector<std::pair<std::size_t, std::size_t>> owners;
  for (std::size_t k = 0; k < s.taken.size(); ++k) {
    for (std::size_t j = 0; j < s.taken[k]->items.size(); ++j) {
      owners.emplace_back(k, j);
    }
  }
  const auto item_of = [&](const std::pair<std::size_t, std::size_t>& at) {
    return s.taken[at.first]->items[at.second];
  };
  std::stable_sort(owners.begin(), owners.end(), [&](const auto& a, const auto& b) {
    const pack_item x = item_of(a);
    const pack_item y = item_of(b);
    return x.units != y.units ? x.units > y.units : x.tail_bytes > y.tail_bytes;
  });
  const std::size_t n = owners.size();
  p.units_after.assign(n + 1, 0);
  p.freed_after.assign(n + 1, 0);
  for (const auto& at : owners) {
    p.items.push_back(item_of(at));
  }
  std::vector<std::uint64_t> frees;
  for (std::size_t j = n; j-- > 0;) {
    p.units_after[j] = p.units_after[j + 1] + p.items[j].units;
    frees.push_back(p.items[j].units * plan_unit - p.items[j].tail_bytes);
    p.freed_after[j] = most_freed(frees, static_cast<std::size_t>(s.room->banks));
  }
  p.loads.assign(static_cast<std::size_t>(s.room->banks), bank_load{});
  p.bank_of.assign(n, -1);
  if (!pack_from(p, 0)) {
    return false;
  }
  banks.assign(s.taken.size(), {});
  for (std::size_t k = 0; k < s.taken.size(); ++k) {
    banks[k].assign(s.taken[k]->items.size(), -1);
  }
  for (std::size_t j = 0; j < n; ++j) {
    banks[owners[j].first][owners[j].second] = p.bank_of[j];
  }
  return true;
}

// Takes an option for place k, then for the places after it, the frees of the parts so far
// given. Returns true to stop.
bool place_sound(branch_search& s, std::size_t k, double sum, std::uint64_t units,
                 std::vector<std::uint64_t>& frees) {
  if (s.steps > search_steps_max) {
    return true;
  }
  if (k == s.order.size()) {
    std::vector<std::vector<int>> banks;
    if ((!s.bounded || sum > s.best_sum + sum_tolerance) && packs(s, banks)) {
      s.found = true;
      s.bounded = true;
      s.best_sum = sum;
      s.best_taken = s.taken;
      s.best_banks = banks;
      return s.first_only;
    }
    return false;
  }
  const std::size_t banks = static_cast<std::size_t>(s.room->banks);
  for (const search_option& o : s.options[k]) {
    const std::uint64_t least = units + o.units + s.fewest_after[k + 1];
    if (least > s.unit_room) {
      continue;
    }
    if (!s.first_only && s.bounded &&
        sum + o.quality_db + s.best_after[k + 1][s.unit_room - units - o.units] <=
            s.best_sum + sum_tolerance) {
      continue;
    }
    const std::size_t had = frees.size();
    for (const pack_item& item : o.items) {
      frees.push_back(item.units * plan_unit - item.tail_bytes);
    }
    // The parts after may each leave up to a unit but a byte free.
    std::vector<std::uint64_t> may_free = frees;
    may_free.insert(may_free.end(), std::min<std::uint64_t>(s.parts_after[k + 1], banks),
                    plan_unit - 1);
    const bool budget_holds = least * plan_unit <= s.room->budget + most_freed(may_free, banks);
    s.taken[k] = &o;
    const bool stop =
        budget_holds && place_sound(s, k + 1, sum + o.quality_db, units + o.units, frees);
    frees.resize(had);
    if (stop) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool search_choices(const std::vector<std::vector<banked_option>>& sounds, const bank_room& room,
                    double floor, bool first_only, const double* bound, banked_choice& choice) {
  branch_search s;
  s.room = &room;
  s.first_only = first_only;
  const std::uint64_t banks = static_cast<std::uint64_t>(room.banks);
  // Each bank that is used leaves less than a unit free after its last part.
  s.unit_room = std::min((room.budget + (plan_unit - 1) * banks) / plan_unit,
                         banks * units_spanned(room.capacity));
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
  s.parts_after.assign(n + 1, 0);
  for (std::size_t k = n; k-- > 0;) {
    std::uint64_t fewest = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t parts = 0;
    for (const search_option& o : s.options[k]) {
      fewest = std::min(fewest, o.units);
      parts = std::max<std::uint64_t>(parts, o.items.size());
    }
    s.fewest_after[k] = s.fewest_after[k + 1] + fewest;
    s.parts_after[k] = s.parts_after[k + 1] + parts;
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
  s.taken.assign(n, nullptr);
  if (bound != nullptr) {
    s.bounded = true;
    s.best_sum = *bound;
  }
  std::vector<std::uint64_t> frees;
  static_cast<void>(place_sound(s, 0, 0, 0, frees));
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

}  // namespace morvel
