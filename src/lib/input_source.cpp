#include "lib/input_source.h"

#include <algorithm>
#include <cerrno>

namespace morvel {

namespace {

std::ptrdiff_t read_callback(void* context, std::uint8_t* dest, std::size_t count) {
  callback_source& source = *static_cast<callback_source*>(context);
  const long long got = source.input->read(source.input->client, dest, count);
  if (got < 0) {
    source.error = read_error_number(got);
    return -1;
  }
  const auto taken = std::min<long long>(got, static_cast<long long>(count));
  source.read += static_cast<std::uint64_t>(taken);
  if (source.progress != nullptr && source.expected > 0) {
    source.progress(source.progress_client,
                    std::min(1.0, static_cast<double>(source.read) / source.expected));
  }
  return static_cast<std::ptrdiff_t>(taken);
}

bool skip_callback(void* context, std::uint64_t count) {
  const morvel_input& input = *static_cast<callback_source*>(context)->input;
  return input.skip != nullptr && input.skip(input.client, count) == 0;
}

long long read_memory(void* client, unsigned char* dest, std::size_t count) {
  memory_bytes& bytes = *static_cast<memory_bytes*>(client);
  const byte_source source = memory_source(bytes);
  return source.read(source.context, dest, count);
}

int skip_memory(void* client, unsigned long long count) {
  memory_bytes& bytes = *static_cast<memory_bytes*>(client);
  const byte_source source = memory_source(bytes);
  return source.skip(source.context, count) ? 0 : -1;
}

int rewind_memory(void* client) {
  static_cast<memory_bytes*>(client)->next = 0;
  return 0;
}

}  // namespace

int read_error_number(long long result) {
  return result < 0 && result >= -0x7fffffff ? static_cast<int>(-result) : EIO;
}

byte_source as_byte_source(callback_source& source) {
  return {&source, read_callback, skip_callback};
}

morvel_input memory_input(memory_bytes& bytes) {
  return {&bytes, read_memory, skip_memory, rewind_memory, bytes.size};
}

}  // namespace morvel
