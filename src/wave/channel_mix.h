#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "wave/wave_reader.h"

namespace morvel {

// The average of a frame's channels, rounded toward negative infinity, in 32-bit arithmetic.
std::int16_t mix_frame(const std::int16_t* samples, unsigned channels);

// The most interleaved samples that one read of frames takes, so that the buffer for a file of
// many channels is sized by what a block needs, not by the declared count of channels.
constexpr std::size_t interleaved_read_samples = std::size_t{1} << 20;

// How many frames of channels samples to read at once for blocks of up to block_frames: all of
// them for one channel, which needs no interleaved buffer, and at least one.
constexpr std::size_t frames_per_read(unsigned channels, std::size_t block_frames) {
  return channels <= 1
             ? block_frames
             : std::clamp<std::size_t>(interleaved_read_samples / channels, 1, block_frames);
}

// Reads up to max_frames frames of channels samples each, and mixes each frame into one sample
// of mixed; a frame that the end of the data cuts short is completed with silence. interleaved
// holds max_frames * channels samples; one channel is read straight into mixed, and needs none.
// Returns the number of frames.
std::size_t read_mixed_frames(wave_reader& reader, unsigned channels, std::int16_t* interleaved,
                              std::size_t max_frames, std::int16_t* mixed);

}  // namespace morvel
