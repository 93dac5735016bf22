/*
 * Turns the caller's read, skip and rewind callbacks into a byte source, and a block of memory
 * into the same kind of callbacks, so that one reading path serves both. Reads through the byte
 * source also drive the progress callback, whose wish to stop is remembered in the source and
 * fails the reads that follow. The sources and inputs returned here hold plain pointers, so the
 * object that each was made from must outlive it.
 */
#include "lib/input_source.h"

#include <algorithm>
#include <cerrno>

namespace morvel {

namespace {

std::ptrdiff_t read_callback(void* context, std::uint8_t* dest, std::size_t count) {
  callback_source& source = *static_cast<callback_source*>(context);
  if (source.cancelled) {
    source.error = ECANCELED;
    return -1;
  }
  std::size_t got = 0;
  const int error = source.input->read(source.input->client, dest, count, &got);
  if (error != 0) {
    // A negative error is no errno value, so it is recorded as EIO.
    source.error = error > 0 ? error : EIO;
    return -1;
  }
  // A callback that claims more than it was asked for is held to count, which keeps the caller
  // from reading past dest.
  const std::size_t taken = std::min(got, count);
  source.read += taken;
  // The share is held at 1, as an input may outrun its expected size: 1500 bytes read of 1000
  // expected tell 1.0. A stop asked for here fails this read although its bytes had arrived.
  if (source.expected > 0 &&
      !tell_progress(source, std::min(1.0, static_cast<double>(source.read) / source.expected))) {
    source.error = ECANCELED;
    return -1;
  }
  return static_cast<std::ptrdiff_t>(taken);
}

bool skip_callback(void* context, std::uint64_t count) {
  const morvel_input& input = *static_cast<callback_source*>(context)->input;
  return input.skip != nullptr && input.skip(input.client, count) == 0;
}

int read_memory(void* client, unsigned char* dest, std::size_t count, std::size_t* got) {
  memory_bytes& bytes = *static_cast<memory_bytes*>(client);
  const byte_source source = memory_source(bytes);
  *got = static_cast<std::size_t>(source.read(source.context, dest, count));
  return 0;
}

int skip_memory(void* client, unsigned long long count) {
  memory_bytes& bytes = *static_cast<memory_bytes*>(client);
  const byte_source source = memory_source(bytes);
  return source.skip(source.context, count) ? 0 : ESPIPE;
}

int rewind_memory(void* client) {
  static_cast<memory_bytes*>(client)->next = 0;
  return 0;
}

}  // namespace

bool tell_progress(callback_source& source, double done) {
  if (source.progress != nullptr && !source.cancelled &&
      source.progress(source.progress_client, done) != 0) {
    source.cancelled = true;
  }
  return !source.cancelled;
}

// A read of 0 bytes marks the end, so success with got below count means that the input ran out:
// for a count of 10, parts of 4, 4 and 0 return 0 with got at 8. After an error, got still tells
// the bytes read before it.
int read_fully(const morvel_input& input, unsigned char* dest, std::size_t count,
               std::size_t& got) {
  got = 0;
  while (got < count) {
    std::size_t part = 0;
    if (const int error = input.read(input.client, dest + got, count - got, &part); error != 0) {
      return error > 0 ? error : EIO;
    }
    if (part == 0) {
      break;
    }
    got += std::min(part, count - got);
  }
  return 0;
}

byte_source as_byte_source(callback_source& source) {
  return {&source, read_callback, skip_callback};
}

morvel_input memory_input(memory_bytes& bytes) {
  return {sizeof(morvel_input), &bytes, read_memory, skip_memory, rewind_memory, bytes.size};
}

}  // namespace morvel
