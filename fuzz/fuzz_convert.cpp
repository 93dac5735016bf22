// Fuzz target: the input is a WAV file after three bytes that choose the upsampling, the
// amplitude and the block sizes (0 for the library's). It is converted from memory, block by
// block through the library's own loop with each encoder kernel, and through the library's
// memory entry, and then:
//   - the streams and the previews are byte for byte those of the reference encoder over the
//     same file read one sample at a time (the memory entry's preview after its header);
//   - the preview holds eight samples a stream byte, and at most the most bits a sample drives
//     times the input's size, plus a byte's;
//   - a counter that starts at 0 and follows the stream's bits passes through every preview
//     sample.
// The same samples, taken as sound already at a bit rate, then go through the rate path's
// greedy stepping and its search, from a start level and with a fractional amplitude that the
// three bytes choose: each makes one bit a sample, whole bytes, and a stream that replays to its
// preview.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "dmc/block_stream.h"
#include "dmc/dmc_encoder.h"
#include "dmc/encoder_kernels.h"
#include "dmc/rate_encoder.h"
#include "morvel/morvel.h"
#include "wave/byte_source.h"
#include "wave/wave_header.h"
#include "wave/wave_reader.h"

namespace {

using bytes = std::vector<std::uint8_t>;

void require(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "fuzz_convert: %s\n", what);
    std::abort();
  }
}

struct encoded {
  bytes stream;
  bytes preview;
};

morvel::dmc_encoder make_encoder(int upsample_pct, int amplitude) {
  morvel::dmc_encoder encoder;
  encoder.upsample_pct = upsample_pct;
  encoder.amplitude = amplitude;
  return encoder;
}

// The reference encoder over all the samples at once, in buffers of exactly the room that it
// may use.
encoded encode_reference(morvel::dmc_encoder& encoder, const std::vector<std::int16_t>& samples) {
  bytes preview(morvel::max_preview_bytes(samples.size(), encoder.upsample_pct));
  bytes stream(morvel::max_stream_bytes(samples.size(), encoder.upsample_pct));
  const morvel::encoded_bytes made = morvel::encode_samples_reference(
      encoder, samples.data(), samples.size(), true, stream.data(), preview.data());
  stream.resize(made.stream);
  preview.resize(made.preview);
  return {stream, preview};
}

// Requires that a counter from start_level that follows the stream passes through the preview.
void require_replay(const encoded& out, int start_level) {
  int level = start_level;
  for (std::size_t i = 0; i < out.preview.size(); ++i) {
    const bool up = (out.stream[i / 8] >> (i % 8) & 1) != 0;
    level = up ? std::min(level + 1, morvel::level_max) : std::max(level - 1, morvel::level_min);
    require(out.preview[i] == morvel::preview_sample(level),
            "the stream does not replay to the preview");
  }
}

void check_rate_path(const std::vector<std::int16_t>& samples, double amplitude, int start_level,
                     bool search) {
  std::vector<float> at_rate(samples.size());
  std::transform(samples.begin(), samples.end(), at_rate.begin(),
                 [](std::int16_t s) { return static_cast<float>(s) / 32768.0f; });
  morvel::rate_encoder encoder;
  morvel::start_rate_encoder(encoder, amplitude, search, start_level);
  const std::size_t room = morvel::max_rate_bits(at_rate.size());
  encoded out;
  out.stream.resize(room / 8 + 1);
  out.preview.resize(room);
  morvel::encoded_bytes made = morvel::encode_rate_samples(encoder, at_rate.data(), at_rate.size(),
                                                           out.stream.data(), out.preview.data());
  const morvel::encoded_bytes rest = morvel::finish_rate_encoding(
      encoder, out.stream.data() + made.stream, out.preview.data() + made.preview);
  out.stream.resize(made.stream + rest.stream);
  out.preview.resize(made.preview + rest.preview);
  require(out.stream.size() == (at_rate.size() + 7) / 8, "the rate path lost or added bytes");
  require(out.preview.size() == 8 * out.stream.size(),
          "the rate path's preview does not hold 8 samples a byte");
  require_replay(out, start_level);
}

// The file read with the chosen read block and converted through the library's block loop into
// memory, with blocks of the library's size, or of any size.
encoded through_block_loop(const std::uint8_t* data, std::size_t size, int upsample_pct,
                           int amplitude, std::size_t block_choice,
                           const morvel::encoder_kernel& kernel) {
  morvel::memory_bytes memory{data, size};
  morvel::wave_reader reader;
  reader.block_size = block_choice == 0 ? morvel::default_read_block : block_choice;
  require(open_wave(reader, morvel::memory_source(memory)) == 0, "a second open failed");
  morvel::dmc_encoder encoder = make_encoder(upsample_pct, amplitude);
  encoder.kernel = &kernel;
  morvel::block_encoder path = morvel::exact_block_encoder(encoder);
  if (block_choice != 0) {
    path.block_samples = block_choice * 97 % 5000 + 1;
    path.preview_room = morvel::max_preview_bytes(path.block_samples, upsample_pct);
    path.stream_room = morvel::max_stream_bytes(path.block_samples, upsample_pct);
  }
  morvel::memory_sink stream;
  morvel::memory_sink preview;
  morvel::block_stream blocks;
  morvel::start_block_stream(blocks, path, morvel::memory_byte_sink(stream),
                             morvel::memory_byte_sink(preview), {});
  require(morvel::write_reader_blocks(blocks, reader, 1) == 0 &&
              morvel::finish_block_stream(blocks) == 0,
          "memory refused a block");
  return {bytes(stream.data, stream.data + stream.used),
          bytes(preview.data, preview.data + preview.used)};
}

encoded through_memory_entry(const std::uint8_t* data, std::size_t size, int upsample_pct,
                             int amplitude) {
  morvel_converter* const converter = morvel_converter_new();
  require(morvel_set_int(converter, MORVEL_UPSAMPLE_PCT, upsample_pct) == 0 &&
              morvel_set_int(converter, MORVEL_AMPLITUDE, amplitude) == 0,
          "the library refused a setting in range");
  morvel_buffer stream{};
  morvel_buffer preview{};
  require(morvel_convert_memory(converter, data, size, &stream, &preview) == 0,
          "the memory entry refused a file that the reader opens");
  encoded out{bytes(stream.data, stream.data + stream.size),
              bytes(preview.data, preview.data + preview.size)};
  morvel_buffer_free(&stream);
  morvel_buffer_free(&preview);
  morvel_converter_free(converter);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  int upsample_pct = morvel::upsample_pct_default;
  int amplitude = morvel::amplitude_default;
  std::size_t block_choice = 0;
  if (size >= 3) {
    upsample_pct = morvel::upsample_pct_min +
                   data[0] * (morvel::upsample_pct_max - morvel::upsample_pct_min) / 255;
    amplitude =
        morvel::amplitude_min + data[1] % (morvel::amplitude_max - morvel::amplitude_min + 1);
    block_choice = data[2];
    data += 3;
    size -= 3;
  }
  morvel::memory_bytes memory{data, size};
  morvel::wave_reader reader;
  reader.block_size = block_choice == 0 ? morvel::default_read_block : block_choice;
  if (open_wave(reader, morvel::memory_source(memory)) != 0) {
    return 0;
  }
  morvel::wave_header header;
  morvel::build_wave_header(
      header, morvel::make_preview_params(reader.format, reader.bytes_left, upsample_pct));

  morvel::memory_bytes again{data, size};
  morvel::wave_reader one_by_one;
  require(open_wave(one_by_one, morvel::memory_source(again)) == 0, "a second open failed");
  std::vector<std::int16_t> all;
  while (one_by_one.bytes_left != 0) {
    all.push_back(static_cast<std::int16_t>(morvel::read_sample(one_by_one)));
  }
  morvel::dmc_encoder reference_encoder = make_encoder(upsample_pct, amplitude);
  const encoded reference = encode_reference(reference_encoder, all);

  for (const morvel::encoder_kernel& kernel : morvel::encoder_kernels()) {
    const encoded blocks =
        through_block_loop(data, size, upsample_pct, amplitude, block_choice, kernel);
    require(blocks.stream == reference.stream, "a stream byte differs from the reference");
    require(blocks.preview == reference.preview, "a preview sample differs from the reference");
    require(blocks.preview.size() == 8 * blocks.stream.size(),
            "the preview does not hold 8 samples a byte");
    require(blocks.preview.size() <= morvel::max_hold * size + 8,
            "the preview is out of proportion to the input");
    require_replay(blocks, 0);
  }
  // The library refuses more than one channel without mixing, which the loop above ignores.
  if (reader.format.channels == 1) {
    const encoded memory = through_memory_entry(data, size, upsample_pct, amplitude);
    require(memory.stream == reference.stream, "the memory entry's stream differs");
    require(memory.preview.size() == morvel::wave_header_size + reference.preview.size() &&
                std::equal(header.begin(), header.end(), memory.preview.begin()) &&
                std::equal(reference.preview.begin(), reference.preview.end(),
                           memory.preview.begin() + morvel::wave_header_size),
            "the memory entry's preview differs");
  }

  const double rate_amplitude =
      morvel::amplitude_min + (upsample_pct - morvel::upsample_pct_min) *
                                  (morvel::amplitude_max - morvel::amplitude_min) /
                                  double(morvel::upsample_pct_max - morvel::upsample_pct_min);
  const int start_level = morvel::level_min + static_cast<int>(block_choice % 64);
  check_rate_path(all, rate_amplitude, start_level, false);
  check_rate_path(all, rate_amplitude, start_level, true);
  return 0;
}
