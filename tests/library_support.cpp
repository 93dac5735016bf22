/*
 * Runs whole conversions for the library's tests and gathers each one's result code and output
 * bytes in a made. The input goes in as one block of memory, through read callbacks or as pushed
 * frames, and each way starts from make_converter. The callback and frame ways share
 * keeping_output, whose callbacks append to the made as the library writes. Where a conversion
 * takes several calls, the first that fails ends it and its code is the one kept.
 */
#include "library_support.h"

#include <algorithm>
#include <cstring>

#include <gtest/gtest.h>

#include "cli/messages.h"

namespace morvel::test {

// A refused setting fails the test and names the value, but the converter is still returned and
// the remaining settings are tried.
converter_ptr make_converter(const settings_list& settings) {
  converter_ptr c(morvel_converter_new());
  for (const auto& [option, value] : settings) {
    EXPECT_EQ(morvel_set_string(c.get(), option, value.c_str()), MORVEL_OK) << value;
  }
  return c;
}

// Copies before freeing, so the result outlives the buffer. A zeroed buffer gives empty bytes.
bytes take(morvel_buffer& buffer) {
  bytes out(buffer.data, buffer.data + buffer.size);
  morvel_buffer_free(&buffer);
  return out;
}

made from_memory(const bytes& file, const settings_list& settings) {
  const converter_ptr c = make_converter(settings);
  morvel_buffer stream{};
  morvel_buffer preview{};
  made out;
  // The buffers start zeroed and are taken whatever the code is, so a failed conversion can be
  // inspected too.
  out.code = morvel_convert_memory(c.get(), file.data(), file.size(), &stream, &preview);
  out.stream = take(stream);
  out.preview = take(preview);
  out.message = library_message(c.get());
  return out;
}

// Gives at most chunk bytes however many are asked for. A 10-byte file with chunk 4 yields 4, 4, 2
// and then 0, and that zero count with a 0 return marks the end.
int read_chunk(void* client, unsigned char* dest, std::size_t count, std::size_t* got) {
  chunked_file& f = *static_cast<chunked_file*>(client);
  const std::size_t n = std::min({count, f.chunk, f.file->size() - f.next});
  std::memcpy(dest, f.file->data() + f.next, n);
  f.next += n;
  *got = n;
  return 0;
}

int rewind_chunks(void* client) {
  static_cast<chunked_file*>(client)->next = 0;
  return 0;
}

namespace {

int append_to(void* client, const unsigned char* b, std::size_t count, bool preview) {
  made& out = *static_cast<made*>(client);
  bytes& to = preview ? out.preview : out.stream;
  to.insert(to.end(), b, b + count);
  return 0;
}

}  // namespace

int append_stream(void* client, const unsigned char* b, std::size_t count) {
  return append_to(client, b, count, false);
}

int append_preview(void* client, const unsigned char* b, std::size_t count) {
  return append_to(client, b, count, true);
}

// Holds only the address of out, which must stay in place until the conversion is over.
morvel_output keeping_output(made& out) {
  return {sizeof(morvel_output), &out,      append_stream, append_preview,
          rewrite_preview,       "out.dmc", "decomp.wav"};
}

made from_callbacks(const bytes& file, const settings_list& settings, std::size_t chunk) {
  const converter_ptr c = make_converter(settings);
  chunked_file f{&file, chunk};
  // The length is left unknown, so the library has to find the end by reading.
  const morvel_input input{sizeof(morvel_input), &f, read_chunk, nullptr, rewind_chunks,
                           MORVEL_LENGTH_UNKNOWN};
  made out;
  const morvel_output output = keeping_output(out);
  out.code = morvel_open_input(c.get(), &input);
  if (out.code == 0) {
    out.code = morvel_convert_input(c.get(), &output);
  }
  out.message = library_message(c.get());
  return out;
}

std::vector<std::int16_t> noisy_tone(int count) {
  std::vector<std::int16_t> samples;
  for (int i = 0; i < count; ++i) {
    const int tone = (i * 97 % 400 - 200) * 150;
    // The unsigned product wraps, and its top 10 bits give 0 to 1023, so the noise runs from -512
    // to 511 and is the same on every run. For i = 1 it is 632 - 512 = 120, added to a tone of
    // -15450.
    const int noise = static_cast<int>(i * 2654435761u >> 22) - 512;
    samples.push_back(static_cast<std::int16_t>(std::clamp(tone + noise, -32768, 32767)));
  }
  return samples;
}

// Patches bytes already appended; the range must lie within them, as nothing is grown here.
int rewrite_preview(void* client, unsigned long long offset, const unsigned char* b,
                    std::size_t count) {
  std::memcpy(static_cast<made*>(client)->preview.data() + offset, b, count);
  return 0;
}

// Pushes piece samples at a time, the last push taking what is left: 1000 samples by 300 go as
// 300, 300, 300 and 100. A piece of 0 would never advance. The message isn't filled in.
made from_frames(const std::vector<std::int16_t>& samples, unsigned rate,
                 const settings_list& settings, std::size_t piece) {
  const converter_ptr c = make_converter(settings);
  made out;
  const morvel_output output = keeping_output(out);
  out.code = morvel_begin_frames(c.get(), rate, 1, 0, &output);
  for (std::size_t done = 0; out.code == 0 && done < samples.size(); done += piece) {
    out.code =
        morvel_push_s16(c.get(), samples.data() + done, std::min(piece, samples.size() - done));
  }
  // Finishes only when every push was accepted, so an earlier error code isn't overwritten.
  if (out.code == 0) {
    out.code = morvel_finish(c.get());
  }
  return out;
}

}  // namespace morvel::test
