#pragma once

#include "lib/conversion_plan.h"
#include "lib/converter.h"
#include "wave/wave_header.h"

// The steps that every conversion takes, whatever supplies its samples.
namespace morvel {

// The caller's output, copied into the converter as far as its size says; null stays null.
const morvel_output* keep_output(morvel_converter& c, const morvel_output* output);

// Starts the encoder of the plan's path for an input at c.input_rate (with at_bit_rate, sound
// already resampled to the bit rate), the outputs, and the block loop, and writes the plan's
// first preview header. Outputs go to output's callbacks, or into memory where output is null.
[[nodiscard]] int start_conversion(morvel_converter& c, const morvel_output* output,
                                   memory_sink* stream, memory_sink* preview, bool at_bit_rate);

// Ends a conversion whose blocks returned status: pads, makes the preview's header exact (on
// the exact path, that of exact_path_header), measures, and says what became of the input and
// what a chosen amplitude gave.
// Returns 0 or a MORVEL_E_ code.
[[nodiscard]] int end_conversion(morvel_converter& c, int status,
                                 const wave_header_params& exact_path_header);

// The failure of the output whose sink failed, with its name from output (or "stream",
// "preview"); memory that ran out is MORVEL_E_MEMORY.
[[nodiscard]] int output_failure(morvel_converter& c, const morvel_output* output);

}  // namespace morvel
