// Fuzz target: the input is a WAV file after three bytes that choose the upsampling, the
// amplitude and the block sizes (0 for the command line's). It is read from memory and encoded
// block by block as the command line does, and then:
//   - the stream and the preview are byte for byte those of the reference encoder over the same
//     file read one sample at a time;
//   - the preview holds eight samples a stream byte, and at most 10 x (input size) + 8;
//   - a counter that starts at 0 and follows the stream's bits passes through every preview
//     sample.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "dmc/dmc_encoder.h"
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

// Appends what one call encodes, in buffers of exactly the room that it may use.
void encode_into(encoded& out, morvel::dmc_encoder& encoder,
                 const std::vector<std::int16_t>& samples, std::size_t count, bool data_ends,
                 bool reference) {
  bytes preview(morvel::max_preview_bytes(count, encoder.upsample_pct));
  bytes stream(morvel::max_stream_bytes(count, encoder.upsample_pct));
  const morvel::encoded_bytes made =
      reference ? morvel::encode_samples_reference(encoder, samples.data(), count, data_ends,
                                                   stream.data(), preview.data())
                : morvel::encode_samples(encoder, samples.data(), count, data_ends, stream.data(),
                                         preview.data());
  out.stream.insert(out.stream.end(), stream.begin(), stream.begin() + made.stream);
  out.preview.insert(out.preview.end(), preview.begin(), preview.begin() + made.preview);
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

  // Blocks of samples as the command line takes them, or of any size.
  const std::size_t block_samples = block_choice == 0
                                        ? 40960 / morvel::most_bits_per_sample(upsample_pct)
                                        : block_choice * 97 % 5000 + 1;
  encoded fast;
  morvel::dmc_encoder encoder = make_encoder(upsample_pct, amplitude);
  std::vector<std::int16_t> samples(block_samples);
  while (reader.bytes_left != 0) {
    const std::size_t count = morvel::read_samples(reader, samples.data(), samples.size());
    encode_into(fast, encoder, samples, count, reader.bytes_left == 0, false);
  }

  morvel::memory_bytes again{data, size};
  morvel::wave_reader one_by_one;
  require(open_wave(one_by_one, morvel::memory_source(again)) == 0, "a second open failed");
  std::vector<std::int16_t> all;
  while (one_by_one.bytes_left != 0) {
    all.push_back(static_cast<std::int16_t>(morvel::read_sample(one_by_one)));
  }
  encoded reference;
  morvel::dmc_encoder reference_encoder = make_encoder(upsample_pct, amplitude);
  encode_into(reference, reference_encoder, all, all.size(), true, true);

  require(fast.stream == reference.stream, "a stream byte differs from the reference");
  require(fast.preview == reference.preview, "a preview sample differs from the reference");
  require(fast.preview.size() == 8 * fast.stream.size(),
          "the preview does not hold 8 samples a byte");
  require(fast.preview.size() <= 10 * size + 8, "the preview is out of proportion to the input");
  int level = 0;
  for (std::size_t i = 0; i < fast.preview.size(); ++i) {
    const bool up = (fast.stream[i / 8] >> (i % 8) & 1) != 0;
    level = up ? std::min(level + 1, morvel::level_max) : std::max(level - 1, morvel::level_min);
    require(fast.preview[i] == morvel::preview_sample(level),
            "the stream does not replay to the preview");
  }
  return 0;
}
