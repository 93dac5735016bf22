#pragma once

#include <string>
#include <vector>

#include "morvel/morvel.h"

namespace morvel {

constexpr const char* default_preview_path = "decomp.wav";

// --chip and which of the options that it stands for were given as well, which win.
struct chip_request {
  bool asked = false;
  const char* rate = "ntsc:15";
  const char* read_as_file = nullptr;  // a rate after a bare --chip, which was read as a file
  const char* start = "0";             // --start's value: the implied --end's level
  bool rate_given = false;
  bool quality_given = false;
  bool loudness_given = false;  // --normalize, --gain or --amplitude
  bool end_given = false;
  bool pad_given = false;
  bool loop_given = false;
};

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
  chip_request chip;
  bool force = false;                     // write the stream over a sound file
  const char* conversion_only = nullptr;  // the first option given that only converting takes
  std::vector<char*> positional;          // the arguments that are not options, in their order
  // An option's value as it was probably meant, "--normalize=28" or "--pad 16+1", when the
  // word after it was read as a positional argument instead; else empty.
  std::string meant;
};

// A mistake in the options, as parse_options names it.
struct option_mistake {
  std::string name;   // the option as written; the whole name of one that takes no value
  std::string value;  // with option_bad_value, the value given
  morvel_option option = MORVEL_RATE_HZ;  // with option_bad_value, the setting that it names
  bool chip_rate = false;  // with option_bad_value, the value is not a rate of the chip's table
  // With option_ambiguous, the long options that the name begins; with option_unknown, the
  // one that is close to the name, if any.
  std::vector<std::string> near_names;
};

constexpr int option_unknown = -1;         // not an option of morvel's
constexpr int option_missing_value = -2;   // an option that takes a value came without one
constexpr int option_bad_value = -3;       // a value out of range or not a number
constexpr int option_ambiguous = -4;       // the beginning of several long options
constexpr int option_takes_no_value = -5;  // a value given to an option that takes none

// Parses the options, which may come before, between and after the other arguments, and sets
// their values on converter, which checks them. An argument that starts like a negative number
// is no option, and every argument after "--" is none. Returns 0, or an option_ code with the
// mistake named in mistake.
[[nodiscard]] int parse_options(int argc, char** argv, options& chosen, morvel_converter* converter,
                                option_mistake& mistake);

// Sets what --chip stands for on converter: the rate, --quality, --normalize, --end at the start
// level and --pad 16+1, each unless it or an option that it does not go with was given
// (--gain or --amplitude for --normalize, --loop for --end).
void apply_chip(const chip_request& chip, morvel_converter* converter);

}  // namespace morvel
