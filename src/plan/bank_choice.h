#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The choice of one rate per sound and the packing of their parts into banks, made together:
// first the highest lowest quality of the set, then the highest mean, over every choice of
// options and every way of putting their parts in banks that fits. A bank holds its parts when
// their whole 64-byte units, less what the last of them leaves of its last unit, fit in it, and
// the banks' bytes together fit the budget.
namespace morvel {

// One way to take a sound: its samples' lengths, in the order of its stream, and its quality.
struct banked_option {
  std::vector<std::uint64_t> parts;
  double quality_db = 0;
};

struct bank_room {
  int banks = 1;
  std::uint64_t capacity = 0;  // what one bank holds
  std::uint64_t budget = 0;    // what the banks hold in all
};

struct banked_choice {
  std::vector<int> option;                   // each sound's
  std::vector<std::vector<int>> part_banks;  // [sound][part]
  double worst_db = 0;
  double mean_db = 0;
};

// Up to this many sounds the choice is exact, by search_choices from choose_then_pack's;
// beyond, it is choose_then_pack's.
constexpr std::size_t exact_choice_max = 12;

// The best choice and packing that fits; false when none does. Every sound needs one option.
[[nodiscard]] bool choose_banked(const std::vector<std::vector<banked_option>>& sounds,
                                 const bank_room& room, banked_choice& choice);

// The knapsack's choice within the budget, lowered a unit at a time until its parts pack (by
// pack_banks): the choice made first and the packing after, never better than choose_banked's.
[[nodiscard]] bool choose_then_pack(const std::vector<std::vector<banked_option>>& sounds,
                                    const bank_room& room, banked_choice& choice);

// The bytes that bank takes of the parts of the options chosen, as laid out: their units, less
// the most that one of them leaves free as the last.
std::uint64_t banked_bytes(const std::vector<std::vector<banked_option>>& sounds,
                           const banked_choice& choice, int bank);

}  // namespace morvel
