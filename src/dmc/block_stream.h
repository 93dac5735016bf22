#pragma once

#include <cstddef>
#include <cstdint>

#include "dmc/block_encoder.h"
#include "dmc/stream_length.h"
#include "wave/wave_reader.h"

namespace morvel {

constexpr int sink_rewrite_unsupported = 1;  // the output cannot be written over, as a pipe
constexpr int sink_rewrite_failed = -1;      // the output holds the error

// Where the stream's or the preview's bytes go: a buffered file, a caller's callbacks, or a
// block of memory. Room is made for a whole block before it is encoded, and only what is kept
// of it is committed, so a cut never takes back bytes already handed on.
struct byte_sink {
  void* context = nullptr;
  // Room for count bytes after those committed, or nullptr when the output failed. Reserving
  // room in one sink leaves the room of another where it is.
  std::uint8_t* (*reserve)(void* context, std::size_t count) = nullptr;
  // The first count bytes of the room last reserved join the output; false when the output
  // failed.
  bool (*commit)(void* context, std::size_t count) = nullptr;
  // Writes count bytes at offset over what was committed. Returns 0 or a sink_rewrite_ code.
  int (*rewrite)(void* context, std::uint64_t offset, const std::uint8_t* bytes,
                 std::size_t count) = nullptr;
};

// A sink that keeps everything in memory: data[0, used) is the output. The block comes from
// malloc, so that it can be handed on whole to a caller that frees it; room that cannot be had
// is a failed output, not an abort.
struct memory_sink {
  std::uint8_t* data = nullptr;
  std::size_t capacity = 0;
  std::size_t used = 0;
  memory_sink() = default;
  memory_sink(const memory_sink&) = delete;
  memory_sink& operator=(const memory_sink&) = delete;
  ~memory_sink();
};

byte_sink memory_byte_sink(memory_sink& sink);

// The output's block, which the caller now owns and frees with free(), or nullptr when it is
// empty; the sink is left empty.
std::uint8_t* release_memory(memory_sink& sink);

// Appends count bytes to a sink. Returns false when the output failed.
[[nodiscard]] bool put_bytes(const byte_sink& sink, const std::uint8_t* bytes, std::size_t count);

// How the stream is shaped beyond the encoder's settings.
struct stream_shape {
  std::uint64_t max_bytes = 0;  // the stream is cut there; 0 for no limit
  length_rule pad;              // the stream is completed to a length of this form
  bool ends_at_level = false;   // the stream, before the pad, ends with the counter at end_level
  int end_level = 0;
  std::uint64_t fill_to = 0;  // after that, pad bytes complete the stream to this length
};

// What became of the input.
struct stream_summary {
  std::uint64_t stream_bytes = 0;
  std::uint64_t unpadded_bytes = 0;  // the stream before the pad
  std::uint64_t frames_encoded = 0;  // frames whose samples decided a bit that was kept
  std::uint64_t frames_read = 0;     // frames handed to the block loop before any cut
  bool cut = false;                  // max_bytes left some of the input out
};

constexpr int encode_failed_write = -1;  // the failing output holds the error
constexpr int encode_failed_read = -2;   // the source's error ended the data
constexpr int encode_pad_too_long = -3;  // the pad would add more than pad_bytes_max bytes

// The loop that turns blocks of samples into the two sinks, cutting at the limit and padding
// at the end, whoever supplies the blocks.
struct block_stream {
  block_encoder encoder;
  byte_sink stream;
  byte_sink preview;
  length_rule pad;
  bool ends_at_level = false;
  int end_level = 0;
  std::uint64_t fill_to = 0;
  std::uint64_t limit = 0;  // the longest stream that the cut allows; 0 for none
  std::uint64_t preview_total = 0;
  int level = 0;
  std::uint8_t last_byte = 0;
  stream_summary summary;
};

void start_block_stream(block_stream& blocks, const block_encoder& encoder, const byte_sink& stream,
                        const byte_sink& preview, const stream_shape& shape);

// Encodes one block of at most encoder.block_samples samples; data_ends marks the last. After a
// cut, blocks are taken and ignored. Returns 0 or encode_failed_write.
[[nodiscard]] int write_block(block_stream& blocks, const sample_block& samples, bool data_ends);

// Walks the counter to the end level, when there is one, and pads the stream, once the last
// block is written. Returns 0, encode_failed_write, or encode_pad_too_long before any pad byte
// is written.
[[nodiscard]] int finish_block_stream(block_stream& blocks);

// Feeds the reader's data to blocks, frames of channels mixed into one sample, until the data
// ends or the stream is cut. Returns 0 or an encode_failed_ code.
[[nodiscard]] int write_reader_blocks(block_stream& blocks, wave_reader& reader, unsigned channels);

// Appends the bytes that walk the counter from level to level to, and moves level and last_byte
// along. Returns 0 or encode_failed_write.
[[nodiscard]] int append_walk(int& level, int to, std::uint8_t& last_byte, const byte_sink& stream,
                              const byte_sink& preview);

// Appends count pad bytes that go on from last_byte, the last stream byte, with the counter
// at level, and their preview samples. Returns 0 or encode_failed_write.
[[nodiscard]] int append_pad(std::uint64_t count, std::uint8_t last_byte, int level,
                             const byte_sink& stream, const byte_sink& preview);

}  // namespace morvel
