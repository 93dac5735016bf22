// The whole conversion through the reader and the buffered outputs gives the same bytes whatever
// the buffer sizes, so no block boundary changes a bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "io/encode_stream.h"
#include "io/input_file.h"
#include "test_support.h"

namespace morvel::test {
namespace {

struct converted {
  bytes stream;
  bytes preview;
};

converted convert(const std::string& input, int upsample_pct, int amplitude, std::size_t read_block,
                  std::size_t output_buffer) {
  temp_dir dir;
  input_file in;
  EXPECT_EQ(open_input(in, input.c_str()), 0);
  wave_reader reader;
  reader.block_size = read_block;
  EXPECT_EQ(open_wave(reader, input_source(in)), 0);
  output_file stream;
  output_file preview;
  EXPECT_EQ(open_output(stream, dir.file("out.dmc").c_str(), output_buffer), 0);
  EXPECT_EQ(open_output(preview, dir.file("decomp.wav").c_str(), output_buffer), 0);
  dmc_encoder encoder;
  encoder.upsample_pct = upsample_pct;
  encoder.amplitude = amplitude;
  stream_summary summary;
  EXPECT_EQ(encode_stream(exact_block_encoder(encoder), reader, stream, preview, {}, summary), 0);
  EXPECT_EQ(close_output(preview), 0);
  EXPECT_EQ(close_output(stream), 0);
  return {read_file(dir.file("out.dmc")), read_file(dir.file("decomp.wav"))};
}

std::vector<std::int16_t> noisy_tone(int count) {
  std::vector<std::int16_t> samples;
  for (int i = 0; i < count; ++i) {
    const int tone = (i * 97 % 400 - 200) * 150;
    const int noise = static_cast<int>(i * 2654435761u >> 22) - 512;
    samples.push_back(static_cast<std::int16_t>(std::clamp(tone + noise, -32768, 32767)));
  }
  return samples;
}

TEST(EncodeStream, GivesTheSameBytesForAnyBufferSizes) {
  const std::vector<std::int16_t> tone = noisy_tone(3001);
  bytes eight_bit;
  bytes twenty_four_bit;
  std::vector<float> singles;
  for (const std::int16_t s : tone) {
    eight_bit.push_back(static_cast<std::uint8_t>((s >> 8) + 128));
    twenty_four_bit.insert(twenty_four_bit.end(),
                           {0x5A, static_cast<std::uint8_t>(s), static_cast<std::uint8_t>(s >> 8)});
    singles.push_back(s / 32768.0f);
  }
  const bytes sixteen = mono16_wave(tone);
  const std::vector<std::pair<const char*, bytes>> inputs = {
      {"16-bit", sixteen},
      {"16-bit, odd data size",
       riff({fmt16(1, 8000, 16), chunk("data", cat({pcm16(tone), bytes{0x7F}}))})},
      {"16-bit, cut short", bytes(sixteen.begin(), sixteen.end() - 1001)},
      {"8-bit", riff({fmt16(1, 8000, 8), chunk("data", eight_bit)})},
      {"24-bit", riff({fmt16(1, 8000, 24), chunk("data", twenty_four_bit)})},
      {"float",
       riff({chunk("fmt ", fmt_body(3, 1, 8000, 32)), chunk("data", float32_data(singles))})},
  };
  temp_dir dir;
  for (const auto& [name, contents] : inputs) {
    const std::string path = dir.file("in.wav");
    write_file(path, contents);
    for (const auto& [pct, amplitude] :
         std::vector<std::pair<int, int>>{{100, 24}, {100, 40}, {150, 30}, {333, 31}, {1000, 2}}) {
      const converted expected =
          convert(path, pct, amplitude, default_read_block, default_output_buffer);
      ASSERT_EQ(expected.preview.size(), 8 * expected.stream.size()) << name;
      for (const std::size_t read_block : {std::size_t{1}, std::size_t{3}, std::size_t{61}}) {
        for (const std::size_t output_buffer : {std::size_t{1}, std::size_t{4099}}) {
          const converted got = convert(path, pct, amplitude, read_block, output_buffer);
          EXPECT_EQ(got.stream, expected.stream)
              << name << ", P " << pct << ", block " << read_block << ", buffer " << output_buffer;
          EXPECT_EQ(got.preview, expected.preview)
              << name << ", P " << pct << ", block " << read_block << ", buffer " << output_buffer;
        }
      }
    }
  }
}

}  // namespace
}  // namespace morvel::test
