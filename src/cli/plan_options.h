#pragma once

#include <string>
#include <vector>

#include "plan/plan_types.h"

namespace morvel {

// What morvel plan is asked: the set's settings, the list file or the sounds, and the outputs.
struct plan_options {
  plan_settings settings;
  const char* list_path = nullptr;
  std::string out_dir = ".";
  bool previews = false;
  bool help = false;
  std::vector<char*> sounds;  // the arguments that are not options
};

// Parses plan's options, which go anywhere among the sounds, as the converter's do; argv[0] is
// "plan". Returns 0, or an option_ code of cli/options.h with the option as written in name and
// its value in value.
[[nodiscard]] int parse_plan_options(int argc, char** argv, plan_options& chosen, std::string& name,
                                     std::string& value);

}  // namespace morvel
