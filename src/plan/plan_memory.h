#pragma once

#include <cstdint>
#include <string>

#include "plan/plan_types.h"

// Where a set may lie: from the base up to the CPU's vectors, or in bank-switched windows at the
// base; and the budget within it.
namespace morvel {

struct plan_memory {
  std::uint64_t budget = 0;         // the bytes that the set may take in all
  std::uint32_t bank_capacity = 0;  // with banks, what one bank holds
};

// Checks the base, the banks and the budget, and fills in the default budget. Returns false with
// the line that says why they are refused.
[[nodiscard]] bool check_memory(const plan_settings& settings, plan_memory& memory,
                                std::string& mistake);

}  // namespace morvel
