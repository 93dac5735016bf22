/*
 * Serves a block of memory as a byte source, with next never moving past size, so that the bytes
 * left never wrap below zero.
 */
#include "wave/byte_source.h"

#include <algorithm>
#include <cstring>

namespace morvel {

namespace {

std::ptrdiff_t read_memory(void* context, std::uint8_t* dest, std::size_t count) {
  memory_bytes& bytes = *static_cast<memory_bytes*>(context);
  const std::size_t take = std::min(count, bytes.size - bytes.next);
  // An empty block may have null data, which memcpy must not be given even for 0 bytes.
  if (take != 0) {
    std::memcpy(dest, bytes.data + bytes.next, take);
  }
  bytes.next += take;
  return static_cast<std::ptrdiff_t>(take);
}

bool skip_memory(void* context, std::uint64_t count) {
  memory_bytes& bytes = *static_cast<memory_bytes*>(context);
  bytes.next += static_cast<std::size_t>(std::min<std::uint64_t>(count, bytes.size - bytes.next));
  return true;
}

}  // namespace

byte_source memory_source(memory_bytes& bytes) {
  return {&bytes, read_memory, skip_memory};
}

}  // namespace morvel
