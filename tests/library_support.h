#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "morvel/morvel.h"
#include "test_support.h"

// Converters, their inputs and outputs in memory, for the library's tests.
namespace morvel::test {

struct converter_deleter {
  void operator()(morvel_converter* c) const { morvel_converter_free(c); }
};
using converter_ptr = std::unique_ptr<morvel_converter, converter_deleter>;

// Options as the command line writes them: {option, value}.
using settings_list = std::vector<std::pair<morvel_option, std::string>>;

converter_ptr make_converter(const settings_list& settings);

struct made {
  int code = 0;
  bytes stream;
  bytes preview;
  std::string message;
};

bytes take(morvel_buffer& buffer);

made from_memory(const bytes& file, const settings_list& settings);

// A file read at most chunk bytes a call, into outputs that keep everything.
struct chunked_file {
  const bytes* file;
  std::size_t chunk;
  std::size_t next = 0;
};

int read_chunk(void* client, unsigned char* dest, std::size_t count, std::size_t* got);

int rewind_chunks(void* client);

int append_stream(void* client, const unsigned char* b, std::size_t count);

int append_preview(void* client, const unsigned char* b, std::size_t count);

int rewrite_preview(void* client, unsigned long long offset, const unsigned char* b,
                    std::size_t count);

morvel_output keeping_output(made& out);

made from_callbacks(const bytes& file, const settings_list& settings, std::size_t chunk);

// Mono 16-bit frames pushed in pieces of the sizes given in turn.
made from_frames(const std::vector<std::int16_t>& samples, unsigned rate,
                 const settings_list& settings, std::size_t piece);

std::vector<std::int16_t> noisy_tone(int count);
}  // namespace morvel::test
