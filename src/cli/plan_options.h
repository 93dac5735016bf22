#pragma once

#include <string>
#include <vector>

#include "morvel/morvel.h"

namespace morvel {

// What morvel plan itself needs of its options; the set's settings go to the plan.
struct plan_options {
  const char* list_path = nullptr;
  std::string out_dir = ".";
  bool help = false;
  std::vector<char*> sounds;  // the arguments that are not options
};

// Parses plan's options, which go anywhere among the sounds, as the converter's do, and sets
// their values on plan, which checks them; argv[0] is "plan". Returns 0, or an option_ code of
// cli/options.h with the option as written in name and its value in value.
[[nodiscard]] int parse_plan_options(int argc, char** argv, plan_options& chosen, morvel_plan* plan,
                                     std::string& name, std::string& value);

}  // namespace morvel
