#pragma once

#include <cstddef>
#include <cstdint>

#include "wave/wave_reader.h"

namespace morvel {

// The average of a frame's channels, rounded toward negative infinity, in 32-bit arithmetic.
std::int16_t mix_frame(const std::int16_t* samples, unsigned channels);

// Reads up to max_frames frames of channels samples each, and mixes each frame into one sample
// of mixed; a frame that the end of the data cuts short is completed with silence. interleaved
// holds max_frames * channels samples; one channel is read straight into mixed, and needs none.
// Returns the number of frames.
std::size_t read_mixed_frames(wave_reader& reader, unsigned channels, std::int16_t* interleaved,
                              std::size_t max_frames, std::int16_t* mixed);

}  // namespace morvel
