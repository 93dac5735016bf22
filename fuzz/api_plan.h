#pragma once

#include <cstddef>
#include <cstdint>

#include "api_controls.h"
#include "morvel/morvel.h"

// The API fuzz target's plan: what its control bytes choose, and the options set from it.
namespace morvel::fuzz {

// Aborts with what failed unless it holds.
void require(bool holds, const char* what);

// What the controls choose.
struct plan {
  unsigned entry = entry_memory;
  std::uint8_t flags = 0;
  std::uint8_t rate_choice = 0;
  double rate = 0;  // the bit rate, once the input's rate is known
  std::uint8_t path = 0;
  int min_peak = 0;  // 0: not set
  std::uint8_t amplitude = 0;
  int start_level = 0;
  std::uint8_t end = 0;
  std::uint8_t loudness = 0;
  std::uint8_t pad = 0;
  std::uint64_t max_bytes = 0;
  std::uint8_t output = 0;
  std::size_t piece = 0;
  unsigned fault = fault_none;
  unsigned fault_at = 0;
  unsigned channels = 1;
  bool broken_pledge = false;
  double frame_rate = 8000;
  std::uint8_t probe = 0;

  bool pushed() const { return entry == entry_push_s16 || entry == entry_push_float; }
  bool preview() const { return (output & output_no_preview) == 0; }
  bool loop() const { return (end & loop_flag) != 0; }
  bool ends_at_level() const { return (end & end_level_flag) != 0; }
  int end_level() const { return (end & 63) - 32; }
  std::uint64_t pad_block() const { return pad_blocks[pad & 7]; }
  std::uint64_t pad_extra() const { return pad >> 3; }
};

plan read_plan(const std::uint8_t* controls);

// The rate path's bit rate, from the rate that the input declares (or 16 kHz when it declares
// none); 0 for the exact path.
double bit_rate_of(std::uint8_t choice, double input_rate);

// Sets the plan's options, each as its style says, after an option refused out of its range;
// requires that each is taken and the refused one left as it was.
void set_options(morvel_converter* c, const plan& p);

}  // namespace morvel::fuzz
