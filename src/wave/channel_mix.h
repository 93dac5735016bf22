#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "wave/wave_reader.h"

namespace morvel {

// The average of a frame's channels, rounded toward negative infinity, in 32-bit arithmetic.
std::int16_t mix_frame(const std::int16_t* samples, unsigned channels);

// The mean of a frame's float channels, each held as held_float_sample holds it, so that a
// float reaches the encoders finite and within full scale from every reader.
float mix_float_frame(const float* samples, unsigned channels);

// Room to read frames a block at a time, each mixed into one sample: 16-bit, or with floats,
// floats of full scale 1.0.
struct mixed_reads {
  unsigned channels = 1;
  bool floats = false;
  std::vector<std::int16_t> mixed;        // one sample a frame
  std::vector<std::int16_t> interleaved;  // a read's samples, for more than one channel
  std::vector<float> mixed_f32;
  std::vector<float> interleaved_f32;
};

// How many frames of channels samples to read at once for blocks of up to block_frames: all of
// them for one channel, which needs no interleaved buffer, and at least one.
std::size_t frames_per_read(unsigned channels, std::size_t block_frames);

// Room for reads of up to block_frames frames of channels samples, as floats or not.
mixed_reads make_mixed_reads(unsigned channels, std::size_t block_frames, bool floats);

// Reads the next frames, each mixed into one sample of reads.mixed (or reads.mixed_f32); a frame
// that the end of the data cuts short is completed with silence. Returns the number of frames.
std::size_t read_mixed(wave_reader& reader, mixed_reads& reads);

}  // namespace morvel
