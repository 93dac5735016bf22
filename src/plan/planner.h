#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "plan/plan_types.h"

// The planner's order: the memory checked, every sound read and encoded at each of its rates,
// the rates chosen, the set laid out; all in memory, before any file is written.
namespace morvel {

struct sound_file_bytes {
  const void* data = nullptr;
  std::size_t size = 0;
};

// The plan and the candidates that it points into.
struct made_plan {
  std::vector<std::vector<rate_candidate>> candidates;
  plan_result result;
};

// Plans requests, whose files are in files, in order. Returns 0, or a MORVEL_E_ code with the
// line that says why in message: MORVEL_E_USAGE for memory settings refused, MORVEL_E_PLAN_FIT
// for a set that does not fit, and the converter's codes for a sound that it could not read.
[[nodiscard]] int make_plan(const std::vector<plan_sound>& requests,
                            const std::vector<sound_file_bytes>& files,
                            const plan_settings& settings, made_plan& made, std::string& message);

}  // namespace morvel
