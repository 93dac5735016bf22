#pragma once

#include "lib/converter.h"
#include "wave/wave_header.h"

// The steps that every conversion takes, whatever supplies its samples.
namespace morvel {

// The caller's output, copied into the converter as far as its size says; null stays null.
const morvel_output* keep_output(morvel_converter& c, const morvel_output* output);

// Sets the loop's length and the rate that its sound of frames is resampled to.
void plan_loop(morvel_converter& c, std::uint64_t frames);

// Starts the encoder of the converter's path for an input at c.input_rate (with at_bit_rate,
// sound already resampled to the bit rate), the outputs, and the block loop, and writes the
// preview's header. Outputs go to output's callbacks, or into memory where output is null.
[[nodiscard]] int start_conversion(morvel_converter& c, const morvel_output* output,
                                   memory_sink* stream, memory_sink* preview,
                                   const wave_header_params& header, bool at_bit_rate);

// Ends a conversion whose blocks returned status: pads, makes the preview's header exact (on
// the exact path, that of exact_path_header), measures, and says what became of the input and
// what a chosen amplitude gave.
// Returns 0 or a MORVEL_E_ code.
[[nodiscard]] int end_conversion(morvel_converter& c, int status,
                                 const wave_header_params& exact_path_header);

// The failure of the output whose sink failed, with its name from output (or "stream",
// "preview"); memory that ran out is MORVEL_E_MEMORY.
[[nodiscard]] int output_failure(morvel_converter& c, const morvel_output* output);

// The rate path's preview header: one 8-bit channel at the bit rate, rounded, counting frames
// or the most that it can.
wave_header_params rate_header(double bit_rate, std::uint64_t frames);

// The exact path's preview header for frames at input_rate, as a WAV file of them would give.
wave_header_params exact_header(double input_rate, std::uint64_t frames, int upsample_pct);

}  // namespace morvel
