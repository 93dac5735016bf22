#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "wave/byte_source.h"

namespace morvel {

// A forward-only input that a decoder can seek in: the first bytes read are kept, so that it
// can go back among them, as format probes do; further back, the input is rewound and read
// forward again, where it can be (not a pipe). Seeks only move the position; the input follows
// at the next read.
struct seekable_bytes {
  byte_source source;
  bool (*rewind)(void* context) = nullptr;  // back to the input's start; nullptr when it cannot
  void* rewind_context = nullptr;
  std::uint64_t size = 0;  // the input's size, 0 when not known
  std::size_t keep = 0;    // how many of the first bytes to keep
  std::vector<std::uint8_t> kept;
  std::uint64_t position = 0;     // where the decoder reads next
  std::uint64_t source_at = 0;    // where the input stands
  bool read_failed = false;       // the input reported an error
  bool seek_refused = false;      // a seek back or to the end that the input cannot make
  std::uint64_t empty_reads = 0;  // reads at or past the input's end, which gave nothing
};

// Reads up to count bytes at the position: as many as there are, fewer only at the end of the
// input or on a failure. Returns how many, or -1 when nothing could be read for a failure.
std::ptrdiff_t read_bytes(seekable_bytes& bytes, std::uint8_t* dest, std::size_t count);

enum class seek_from { start, current, end };

// Moves the position. Returns it, or -1 for a position before the start, or from the end of
// an input of unknown size.
std::int64_t seek_bytes(seekable_bytes& bytes, std::int64_t offset, seek_from from);

// The bytes from the position on, read forward, as a WAV reader takes them.
byte_source forward_source(seekable_bytes& bytes);

}  // namespace morvel
