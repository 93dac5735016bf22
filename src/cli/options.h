#pragma once

#include <string>
#include <vector>

#include "morvel/morvel.h"

namespace morvel {

constexpr const char* default_preview_path = "decomp.wav";

// What the command line itself needs of the options; their values go to the converter.
struct options {
  const char* preview_path = default_preview_path;  // nullptr: no preview
  bool decode = false;
  bool rate_given = false;
  bool amplitude_given = false;
  bool amplitude_auto = false;
  bool quality = false;
  const char* plot_path = nullptr;
  const char* chip_preview_path = nullptr;
  bool verbose = false;  // say what was made
  bool help = false;
  bool version = false;
  const char* conversion_only = nullptr;  // the first option given that only converting takes
  std::vector<char*> positional;          // the arguments that are not options, in their order
};

constexpr int option_unknown = -1;        // not an option of morvel's
constexpr int option_missing_value = -2;  // an option that takes a value came without one
constexpr int option_bad_value = -3;      // a value out of range or not a number

// Parses the options, which may come before, between and after the other arguments, and sets
// their values on converter, which checks them. An argument that starts like a negative number
// is no option, and every argument after "--" is none. Returns 0, or an option_ code with the
// option as written in name and its value in value.
[[nodiscard]] int parse_options(int argc, char** argv, options& chosen, morvel_converter* converter,
                                std::string& name, std::string& value);

}  // namespace morvel
