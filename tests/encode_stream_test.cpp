// The whole conversion through the reader and the buffered outputs gives the same bytes whatever
// the buffer sizes, so no block boundary changes a bit; memory sinks get the files' bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "io/encode_stream.h"
#include "io/input_file.h"
#include "test_support.h"

namespace morvel::test {
namespace {

// Holds what one run left in its two files, read back after both were closed. Comparing two of
// these values compares whole files, so a difference in a single bit or a missing last byte shows.
struct converted {
  bytes stream;
  bytes preview;
};

// Runs a file through the path that a program would use: open the input, open the wave, open both
// outputs, encode, close, then read the files back. The checks are EXPECT, so a failed step is
// recorded and the rest still runs. The temporary directory goes away on return, which is why the
// bytes are returned and not the paths.
converted convert(const std::string& input, int upsample_pct, int amplitude, std::size_t read_block,
                  std::size_t output_buffer, const stream_shape& shape = {},
                  stream_summary* summary_out = nullptr) {
  temp_dir dir;
  input_file in;
  EXPECT_EQ(open_input(in, input.c_str()), 0);
  wave_reader reader;
  // The block size is set before open_wave, so it is in place for every read that the reader
  // makes.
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
  EXPECT_EQ(encode_stream(exact_block_encoder(encoder), reader, stream, preview, shape, summary),
            0);
  if (summary_out != nullptr) {
    *summary_out = summary;
  }
  // The outputs are buffered, so the end of each file may still be in memory here. Both must be
  // closed before the files are read back, or a run with a large buffer would look short.
  EXPECT_EQ(close_output(preview), 0);
  EXPECT_EQ(close_output(stream), 0);
  return {read_file(dir.file("out.dmc")), read_file(dir.file("decomp.wav"))};
}

// The samples depend on nothing but the index, so each call gives the same ones. The tone runs
// from -30000 to 29850 and repeats after 400 samples; the noise is the top 10 bits of a wrapping
// 32-bit product, less 512. Sample 1 is (97 - 200) * 150 = -15450 plus 632 - 512 = 120, which
// makes -15330.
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
    // 8-bit wave samples are unsigned with silence at 128, so -32768 becomes 0 and 0 becomes 128.
    eight_bit.push_back(static_cast<std::uint8_t>((s >> 8) + 128));
    // The bytes go lowest first, so the 16-bit sample fills the upper two and 0x5A gives the
    // lowest one a value that isn't zero.
    twenty_four_bit.insert(twenty_four_bit.end(),
                           {0x5A, static_cast<std::uint8_t>(s), static_cast<std::uint8_t>(s >> 8)});
    // Dividing by a power of two is exact in a float, so no sample is rounded here.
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
      // The reference is the same conversion with the default sizes. This test shows that the
      // sizes don't matter, not that the bytes themselves are right.
      const converted expected =
          convert(path, pct, amplitude, default_read_block, default_output_buffer);
      // A stream byte holds eight bits and each bit gives one byte of preview.
      ASSERT_EQ(expected.preview.size(), 8 * expected.stream.size()) << name;
      // A size of 1 puts a boundary at every step. The sizes 3, 61 and 4099 are odd, so their
      // boundaries drift against even units, such as the eight preview bytes of one stream byte.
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

TEST(EncodeStream, MemorySinksGetTheBytesOfTheFiles) {
  const bytes input = mono16_wave(noisy_tone(20000));
  temp_dir dir;
  const std::string path = dir.file("in.wav");
  write_file(path, input);
  struct shape_case {
    const char* name;
    int upsample_pct;
    stream_shape shape;
  };
  // Cuts inside the first block and in later ones, at a pad's form and at none, and a cut that
  // the whole stream fits.
  const std::vector<shape_case> cases = {
      {"plain", 100, {}},
      {"pad 16+1", 150, {1, 0, {16, 1}}},
      {"pad 4096", 333, {1, 0, {4096, 0}}},
      {"cut in the first block", 100, {1, 1001, {}}},
      {"cut in a later block", 1000, {1, 9999, {}}},
      {"cut at 16+1", 777, {1, 6000, {16, 1}}},
      {"cut past the end", 100, {1, 1 << 20, {}}},
  };
  for (const shape_case& c : cases) {
    stream_summary file_summary;
    const converted files =
        convert(path, c.upsample_pct, 24, default_read_block, 4099, c.shape, &file_summary);
    memory_bytes memory{input.data(), input.size()};
    wave_reader reader;
    ASSERT_EQ(open_wave(reader, memory_source(memory)), 0) << c.name;
    // The amplitude stays at the encoder's default, while the file run above passes 24. The two
    // runs can agree only while that default is 24.
    dmc_encoder encoder;
    encoder.upsample_pct = c.upsample_pct;
    memory_sink stream;
    memory_sink preview;
    stream_summary summary;
    ASSERT_EQ(encode_blocks(exact_block_encoder(encoder), reader, memory_byte_sink(stream),
                            memory_byte_sink(preview), c.shape, summary),
              0)
        << c.name;
    // A sink's vector may be longer than what was written to it: used says how many of its bytes
    // count.
    EXPECT_EQ(bytes(stream.bytes.begin(), stream.bytes.begin() + stream.used), files.stream)
        << c.name;
    EXPECT_EQ(bytes(preview.bytes.begin(), preview.bytes.begin() + preview.used), files.preview)
        << c.name;
    EXPECT_EQ(preview.used, 8 * stream.used) << c.name;
    EXPECT_EQ(summary.stream_bytes, stream.used) << c.name;
    EXPECT_EQ(summary.cut, file_summary.cut) << c.name;
    EXPECT_EQ(summary.frames_encoded, file_summary.frames_encoded) << c.name;
  }
}

}  // namespace
}  // namespace morvel::test
