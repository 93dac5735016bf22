#pragma once

#include <cstdint>
#include <string>

#include "dmc/stream_length.h"

namespace morvel {

constexpr const char* default_preview_path = "decomp.wav";
constexpr double rate_min = 1000;
constexpr double rate_max = 200000;

// The options before infile; positional holds the index of infile in argv.
struct options {
  const char* preview_path = default_preview_path;  // nullptr: no preview
  int start_level = 0;
  bool mix = false;
  length_rule pad;
  std::uint64_t max_bytes = 0;  // 0: no limit
  bool decode = false;
  double rate = 0;       // 0: not given
  double amplitude = 0;  // 0: not given
  bool amplitude_auto = false;
  bool quality = false;
  const char* plot_path = nullptr;
  bool help = false;
  bool version = false;
  const char* conversion_only = nullptr;  // the first option given that only converting takes
  int positional = 1;
};

constexpr int option_unknown = -1;        // not an option of morvel's
constexpr int option_missing_value = -2;  // an option that takes a value came without one
constexpr int option_bad_value = -3;      // a value out of range or not a number

// Parses the options, which stop at the first argument that is not one, or after "--". Returns
// 0, or an option_ code with the option as written in name and its value in value.
[[nodiscard]] int parse_options(int argc, char** argv, options& chosen, std::string& name,
                                std::string& value);

}  // namespace morvel
