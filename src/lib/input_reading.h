#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dmc/block_encoder.h"
#include "sound/seekable_bytes.h"
#include "sound/sound_file.h"
#include "wave/channel_mix.h"

struct morvel_converter;

// The input's frames, from morvel's own reader for WAV files and from a decoder for other sound
// files, a block at a time, each frame's channels mixed into one sample.
namespace morvel {

// Blocks of a decoded sound file: 16-bit samples, or floats where the file decodes to them
// and the path takes them. The last frame read is held back until the next read, since only
// the end of the sound marks a block as the last.
struct sound_reads {
  unsigned channels = 1;
  bool floats = false;
  std::size_t frames_per_read = 0;
  std::vector<std::int16_t> s16;  // a read's interleaved samples
  std::vector<float> f32;
  std::vector<std::int16_t> mixed_s16;  // the held frame, then those of the read
  std::vector<float> mixed_f32;
  std::size_t held = 0;       // 1 while a frame waits
  std::size_t held_from = 0;  // where it waits
  bool ended = false;
  std::uint64_t frames_read = 0;
};

// A block of the input's samples; ends marks the last.
struct input_block {
  sample_block samples;
  bool ends = false;
};

// Opens the converter's input, WAV or another sound file, and reads it up to its sound. The
// converter's channels, rate and frames then describe it. Returns 0 or a MORVEL_E_ code, with
// the message recorded.
[[nodiscard]] int open_any_input(morvel_converter& c);

// Blocks of up to block_frames frames; floats_for_rate_path lets a file of floats give them.
void start_input_blocks(morvel_converter& c, std::size_t block_frames, bool floats_for_rate_path);
input_block read_input_block(morvel_converter& c);

// Reads the rest of the input a block at a time into take(block), to its last block.
template <typename consumer>
void read_input_blocks(morvel_converter& c, std::size_t block_frames, bool floats_for_rate_path,
                       consumer&& take) {
  start_input_blocks(c, block_frames, floats_for_rate_path);
  input_block block;
  while (!block.ends) {
    block = read_input_block(c);
    take(block);
  }
}

// Whether reading ended on a failure, and its message.
bool input_read_failed(const morvel_converter& c);
std::string read_failure_text(const morvel_converter& c);

// Records that the progress callback stopped the conversion: MORVEL_E_CANCELLED.
int cancelled(morvel_converter& c);

// Records why reading failed: the cancel, or the read's failure.
int input_failure(morvel_converter& c);

// Feeds the input's blocks to the conversion until they end or the stream is cut. Returns 0
// or an encode_failed_ code.
[[nodiscard]] int write_input_blocks(morvel_converter& c);

}  // namespace morvel
