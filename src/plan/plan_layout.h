#pragma once

#include <string>
#include <vector>

#include "plan/plan_memory.h"
#include "plan/plan_types.h"
#include "plan/rate_choice.h"

// The plan of a set from its sounds' candidates: the rates chosen, the banks packed, each part
// placed on a 64-byte boundary with its registers, and the labels.
namespace morvel {

// A choice of candidates that fits, with the bank of every part (all 0 without banks) and the
// sound placed last (without banks).
struct set_fit {
  rate_choice choice;
  std::vector<std::vector<int>> part_banks;  // [sound][part]
};

// The best choice over the candidates that fits the memory; false when none does.
[[nodiscard]] bool fit_set(const std::vector<std::vector<rate_candidate>>& candidates,
                           const plan_settings& settings, const plan_memory& memory, set_fit& fit);

// The line that refuses a set which does not fit even at its lowest rates: the bytes it needs
// and its largest sounds.
std::string set_too_large_text(const std::vector<std::vector<rate_candidate>>& candidates,
                               const std::vector<std::string>& names, const plan_memory& memory,
                               const plan_settings& settings);

// Lays out a fit: addresses, registers, labels, the banks' use, and the best single rate.
plan_result lay_out(const std::vector<std::vector<rate_candidate>>& candidates,
                    const std::vector<plan_sound>& requests, const std::vector<std::string>& names,
                    const plan_settings& settings, const plan_memory& memory, const set_fit& fit);

}  // namespace morvel
