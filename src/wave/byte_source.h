#pragma once

#include <cstddef>
#include <cstdint>

namespace morvel {

// Where a reader's bytes come from: an open file, or a block of memory. Reads go forward only.
struct byte_source {
  void* context = nullptr;
  // Reads up to count (at least 1) bytes into dest. Returns how many, 0 at the end, or -1 when
  // the read failed.
  std::ptrdiff_t (*read)(void* context, std::uint8_t* dest, std::size_t count) = nullptr;
  // Moves forward by count bytes without reading them; past the end, the next read gives 0.
  // Returns false when the source cannot, and the caller reads through the bytes instead.
  bool (*skip)(void* context, std::uint64_t count) = nullptr;
};

// A block of memory read from its start; it must outlive the source made from it.
struct memory_bytes {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::size_t next = 0;
};

byte_source memory_source(memory_bytes& bytes);

}  // namespace morvel
