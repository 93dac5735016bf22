#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dmc/block_encoder.h"
#include "dmc/stream_length.h"
#include "wave/wave_reader.h"

namespace morvel {

// Where the stream's or the preview's bytes go: a buffered file, or a block of memory. Room is
// made for a whole block before it is encoded, and only what is kept of it is committed, so a
// cut never takes back bytes already handed on.
struct byte_sink {
  void* context = nullptr;
  // Room for count bytes after those committed, or nullptr when the output failed. Reserving
  // room in one sink leaves the room of another where it is.
  std::uint8_t* (*reserve)(void* context, std::size_t count) = nullptr;
  // The first count bytes of the room last reserved join the output.
  void (*commit)(void* context, std::size_t count) = nullptr;
};

// A sink that keeps everything in memory: bytes[0, used) is the output.
struct memory_sink {
  std::vector<std::uint8_t> bytes;
  std::size_t used = 0;
};

byte_sink memory_byte_sink(memory_sink& sink);

// How the stream is shaped beyond the encoder's settings.
struct stream_shape {
  unsigned channels = 1;        // frames of more channels are mixed into one sample
  std::uint64_t max_bytes = 0;  // the stream is cut there; 0 for no limit
  length_rule pad;              // the stream is completed to a length of this form
};

// What became of the input.
struct stream_summary {
  std::uint64_t stream_bytes = 0;
  std::uint64_t unpadded_bytes = 0;  // the stream before the pad
  std::uint64_t frames_encoded = 0;  // frames whose samples decided a bit that was kept
  bool cut = false;                  // max_bytes left some of the input out
};

constexpr int encode_failed_write = -1;  // the failing output holds the error
constexpr int encode_failed_read = -2;   // the source's error ended the data

// Converts the reader's data, block by block, into the two sinks, cut and padded as shape
// says. Returns 0 or an encode_failed_ code.
[[nodiscard]] int encode_blocks(const block_encoder& encoder, wave_reader& reader,
                                const byte_sink& stream, const byte_sink& preview,
                                const stream_shape& shape, stream_summary& summary);

// Appends count pad bytes that go on from last_byte, the last stream byte, with the counter
// at level, and their preview samples. Returns 0 or encode_failed_write.
[[nodiscard]] int append_pad(std::uint64_t count, std::uint8_t last_byte, int level,
                             const byte_sink& stream, const byte_sink& preview);

}  // namespace morvel
