#pragma once

#include <vector>

#include "plan/bank_choice.h"

// The exact search behind choose_banked: a branch and bound over each sound's options, largest
// sound first, cut by the banks' units, by the budget less the most that one last part a bank
// may leave free, and by the knapsack of the sounds after over units for the sum; each whole
// choice that passes is packed by a search over every bank of every part.
namespace morvel {

// Searches the choices whose every option reaches floor, for the first that fits (first_only),
// or for the one of the most sum above bound (where bound is given). Returns whether it found
// one, into choice, with its figures left to the caller. A search keeps the best that it has
// found after two million parts placed.
[[nodiscard]] bool search_choices(const std::vector<std::vector<banked_option>>& sounds,
                                  const bank_room& room, double floor, bool first_only,
                                  const double* bound, banked_choice& choice);

}  // namespace morvel
