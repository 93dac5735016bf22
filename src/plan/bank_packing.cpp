/*
 * Puts parts into banks of equal capacity, counting whole units but letting one part's unused tail
 * lie at the bank's end. A quick pass places the largest parts first, each in the first bank that
 * holds it. If that fails and the items are few enough, a backtracking search tries the other
 * placements. Both passes measure a bank through the same running load.
 */
#include "plan/bank_packing.h"

#include <algorithm>
#include <numeric>

#include "plan/rate_choice.h"

namespace morvel {

namespace {

bool holds(const bank_load& load, const pack_item& item, std::uint64_t capacity) {
  return load_bytes(with_item(load, item)) <= capacity;
}

void add(bank_load& load, const pack_item& item) {
  load = with_item(load, item);
}

// The items in order, largest first.
std::vector<std::size_t> largest_first(const std::vector<pack_item>& items) {
  std::vector<std::size_t> order(items.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Stable, so items of equal size keep their given order and the same input packs the same way.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return items[a].units > items[b].units; });
  return order;
}

bool first_fit_decreasing(const std::vector<pack_item>& items, int banks, std::uint64_t capacity,
                          std::vector<int>& bank_of) {
  std::vector<bank_load> loads(static_cast<std::size_t>(banks));
  for (const std::size_t i : largest_first(items)) {
    int bank = 0;
    while (bank < banks && !holds(loads[static_cast<std::size_t>(bank)], items[i], capacity)) {
      ++bank;
    }
    if (bank == banks) {
      return false;
    }
    add(loads[static_cast<std::size_t>(bank)], items[i]);
    bank_of[i] = bank;
  }
  return true;
}

// Places order[next] and the items after it; banks past the first empty one are the same as it.
bool search(const std::vector<pack_item>& items, const std::vector<std::size_t>& order,
            std::size_t next, std::vector<bank_load>& loads, std::uint64_t capacity,
            std::vector<int>& bank_of) {
  if (next == order.size()) {
    return true;
  }
  const std::size_t i = order[next];
  for (std::size_t bank = 0; bank < loads.size(); ++bank) {
    // The load is copied because removing an item cannot be undone by subtraction: the maximum in
    // most_free forgets the value it replaced.
    const bank_load before = loads[bank];
    if (holds(before, items[i], capacity)) {
      add(loads[bank], items[i]);
      bank_of[i] = static_cast<int>(bank);
      if (search(items, order, next + 1, loads, capacity, bank_of)) {
        return true;
      }
      loads[bank] = before;
    }
    if (before.unit_bytes == 0) {
      break;
    }
  }
  return false;
}

}  // namespace

// With units of 64, parts of 17 and 100 bytes take 1 and 2 units: unit_bytes is 192 and most_free
// is the larger of 47 and 28.
bank_load with_item(const bank_load& load, const pack_item& item) {
  return {load.unit_bytes + item.units * plan_unit,
          std::max(load.most_free, item.units * plan_unit - item.tail_bytes)};
}

// The part with the most free space is counted as the last: 192 less 47 gives 145 bytes.
std::uint64_t load_bytes(const bank_load& load) {
  return load.unit_bytes - load.most_free;
}

bool pack_banks(const std::vector<pack_item>& items, int banks, std::uint64_t capacity,
                std::vector<int>& bank_of) {
  bank_of.assign(items.size(), 0);
  if (first_fit_decreasing(items, banks, capacity, bank_of)) {
    return true;
  }
  // The search can grow exponentially with the items, so it is limited; beyond the limit false
  // means that the quick pass found no packing, not that none exists.
  if (items.size() > exact_packing_max) {
    return false;
  }
  std::vector<bank_load> loads(static_cast<std::size_t>(banks));
  // Starts from empty loads; entries that the failed pass left in bank_of are overwritten as items
  // are placed.
  return search(items, largest_first(items), 0, loads, capacity, bank_of);
}

std::uint64_t bank_bytes(const std::vector<pack_item>& items, const std::vector<int>& bank_of,
                         int bank) {
  bank_load load;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (bank_of[i] == bank) {
      add(load, items[i]);
    }
  }
  return load_bytes(load);
}

}  // namespace morvel
