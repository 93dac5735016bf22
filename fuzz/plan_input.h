#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The framing of the plan fuzz target's input: a control byte, then sections, each a 16-bit
// little-endian length and that many bytes (the last may be cut short): the settings, a line
// "name=value" each; the list file's text; the settings of one sound added by itself, when the
// control asks; and up to three sound files, the first sounds' in order.
namespace morvel::fuzz {

using bytes = std::vector<std::uint8_t>;

// The bits of the control byte.
enum : std::uint8_t {
  plan_by_callbacks = 1,  // the files through morvel_plan_give_input, in pieces
  plan_one_sound = 2,     // a sound added by morvel_plan_add_sound after the list
  plan_early_calls = 4,   // the files and the report asked for before the run
  plan_run_twice = 8,     // the same plan run again, which must make the same files
};

// The high four bits choose the callbacks' pieces: 1 + 37 n bytes.
inline std::size_t plan_piece_size(std::uint8_t controls) {
  return 1 + std::size_t{controls} / 16 * 37;
}

constexpr std::size_t plan_files_max = 3;
// Longer inputs are left out, so that every run takes milliseconds.
constexpr std::size_t plan_input_max = 4096;

struct plan_input {
  std::uint8_t controls = 0;
  std::vector<std::pair<std::string, std::string>> settings;
  std::string list;
  std::string one_sound;
  std::vector<bytes> files;
};

plan_input read_plan_input(const std::uint8_t* data, std::size_t size);
bytes write_plan_input(const plan_input& input);

}  // namespace morvel::fuzz
