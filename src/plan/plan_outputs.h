#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "morvel/morvel.h"
#include "plan/plan_types.h"

// The files of a sample set, made in memory from its plan, one format to a file of code.
namespace morvel {

// The bytes of bank (of the only one, without banks): from the base to the end of its last
// sample without banks, the bank's whole size with them; gaps hold 0x00.
std::vector<std::uint8_t> bank_bytes_of(const plan_result& plan, int bank);

// samples.s, for ca65.
std::string assembler_text(const plan_result& plan);

// samples.h, for C.
std::string c_header_text(const plan_result& plan);

// samples.json.
std::string json_text(const plan_result& plan);

// What the run prints: the table of sounds, the budget used, and the figures beside the best
// single rate's.
std::string report_text(const plan_result& plan);

struct named_output {
  std::string name;
  std::vector<std::uint8_t> bytes;
};

// The set's files, named as they are written: the banks' bytes (samples.bin, or bank0.bin ...),
// samples.s, samples.h, samples.json, and with previews NAME.preview.wav for each sound.
// Returns 0, or a MORVEL_E_ code with its message.
[[nodiscard]] int make_outputs(const plan_result& plan, bool previews,
                               std::vector<named_output>& outputs, std::string& message);

// Every part of the plan in the order of the tables: each sound's, in the order given.
std::vector<const planned_part*> parts_in_order(const plan_result& plan);

}  // namespace morvel
