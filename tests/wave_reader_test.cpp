/*
 * Tests open_wave and the sample reading that follows it on files built in memory. opened ties
 * together the bytes, the source over them and the reader; open_bytes makes one with a chosen
 * block size, with or without skipping, so that one file can be read along different paths.
 * all_samples drains a reader, and samples_of goes the whole way from bytes to samples. The tests
 * run from refused files through chunk handling and integer widths to data cut short, failing
 * reads, floats, G.711 and formats that fall back to integers.
 */
#include "wave/wave_reader.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "test_support.h"

namespace morvel::test {
namespace {

// A source that cannot skip, as a pipe cannot: the reader reads through instead.
byte_source unskippable_source(memory_bytes& memory) {
  byte_source source = memory_source(memory);
  source.skip = [](void*, std::uint64_t) { return false; };
  return source;
}

// A reader over contents, which it keeps; it stays where it was made.
struct opened {
  opened(const bytes& file, std::size_t block_size, bool can_skip)
      : contents(file), memory{contents.data(), contents.size()} {
    // Set before open_wave, which already reads from the source.
    reader.block_size = block_size;
    code = open_wave(reader, can_skip ? memory_source(memory) : unskippable_source(memory));
  }
  opened(const opened&) = delete;
  opened& operator=(const opened&) = delete;

  // The order matters: members are initialised as declared, and memory takes the address of the
  // bytes in contents. A copy would leave memory pointing at the other object's bytes, so copying
  // is deleted.
  bytes contents;
  memory_bytes memory;
  wave_reader reader;
  int code = 0;
};

opened open_bytes(const bytes& contents, std::size_t block_size = default_read_block,
                  bool can_skip = true) {
  // Built directly in the caller's object, which C++17 guarantees here and the deleted copy
  // constructor requires.
  return opened(contents, block_size, can_skip);
}

std::vector<int> all_samples(wave_reader& reader) {
  std::vector<int> samples;
  // Ends because read_sample brings bytes_left down to 0, also when the source runs out before the
  // declared size does.
  while (reader.bytes_left != 0) {
    samples.push_back(read_sample(reader));
  }
  return samples;
}

const bytes mono8 = fmt16(1, 8000, 8);
// 2C 01 is 0x012C = 300 in little-endian order, the sample that the chunk tests look for.
const bytes one_sample = chunk("data", {0x2C, 0x01});

struct refusal {
  const char* name;
  bytes contents;
  int code;
};

// The huge sizes guard against arithmetic in 32 bits. 2^32 - 1 plus its pad byte is 2^32, which is
// 0 in that width, so such a skip would land right on one_sample and the file would be accepted.
TEST(OpenWave, RefusesMalformedFiles) {
  const bytes fmt = fmt16(1, 8000, 16);
  // The code tells how far the file got: not_wave is for the first 12 bytes, format for a fmt
  // chunk that is unusable or comes after the data, and no_data for a file that ends before any
  // sample, even inside a size field. The last case has valid fmt fields, but its declared size
  // runs past the end, so it counts as having no data rather than a bad format.
  const std::vector<refusal> cases = {
      {"11 bytes", bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V'}, wave_error_not_wave},
      {"RIFX", cat({bytes{'R', 'I', 'F', 'X'}, le32(4), bytes{'W', 'A', 'V', 'E'}}),
       wave_error_not_wave},
      {"AVI form", cat({bytes{'R', 'I', 'F', 'F'}, le32(4), bytes{'A', 'V', 'I', ' '}}),
       wave_error_not_wave},
      {"data before fmt", riff({one_sample, fmt}), wave_error_format},
      {"fmt of 14 bytes", riff({chunk("fmt ", bytes(14)), one_sample}), wave_error_format},
      {"fmt cut inside its fields", riff({chunk_declaring("fmt ", 16, bytes(10))}),
       wave_error_format},
      {"block_align 0", riff({chunk("fmt ", fmt_body(1, 1, 8000, 16, 0)), one_sample}),
       wave_error_format},
      {"0 bits per sample", riff({chunk("fmt ", fmt_body(1, 1, 8000, 0, 2)), one_sample}),
       wave_error_format},
      // The block is a 16-bit field: 65535 channels of 16 bits cannot be laid out in it.
      {"65535 channels of 16 bits",
       riff({chunk("fmt ", fmt_body(1, 65535, 8000, 16, 2)), one_sample}), wave_error_format},
      {"block smaller than a 24-bit sample",
       riff({chunk("fmt ", fmt_body(1, 1, 8000, 24, 2)), one_sample}), wave_error_format},
      {"block smaller than two channels",
       riff({chunk("fmt ", fmt_body(1, 2, 8000, 8, 1)), one_sample}), wave_error_format},
      {"no data chunk", riff({fmt}), wave_error_no_data},
      {"empty data chunk", riff({fmt, chunk("data", {})}), wave_error_no_data},
      {"1 byte after the last chunk", riff({fmt, bytes{'d'}}), wave_error_no_data},
      {"3 bytes after the last chunk", riff({fmt, bytes{'d', 'a', 't'}}), wave_error_no_data},
      {"cut inside the data size", riff({fmt, bytes{'d', 'a', 't', 'a', 0x10, 0}}),
       wave_error_no_data},
      {"cut inside a chunk size", riff({fmt, bytes{'L', 'I', 'S', 'T', 0x10}}), wave_error_no_data},
      {"cut inside the fmt size", riff({bytes{'f', 'm', 't', ' ', 0x10}}), wave_error_no_data},
      // A data chunk after a huge chunk must not be found: the skip goes past the end.
      {"skip of 2^32 - 8", riff({fmt, chunk_declaring("LIST", 0xFFFFFFF8u), one_sample}),
       wave_error_no_data},
      {"odd skip of 2^32 - 1 plus pad",
       riff({fmt, chunk_declaring("LIST", 0xFFFFFFFFu), one_sample}), wave_error_no_data},
      {"fmt of 2^32 - 8",
       riff({chunk_declaring("fmt ", 0xFFFFFFF8u, fmt_body(1, 1, 8000, 16)), one_sample}),
       wave_error_no_data},
  };
  for (const refusal& c : cases) {
    EXPECT_EQ(open_bytes(c.contents).code, c.code) << c.name;
    // Blocks of 7 bytes do not line up with the 12 bytes of the file header or the 8 of a chunk
    // header, so fields are split between reads. Neither that nor the lack of skipping may change
    // the code.
    EXPECT_EQ(open_bytes(c.contents, 7, false).code, c.code) << c.name << ", reading through";
  }
}

TEST(OpenWave, SkipsExtraFmtBytesAndOtherChunksWithTheirPad) {
  // The fmt sizes are 16, 18, 40 and 19. The last is odd and gets a pad byte, as do the 5 bytes of
  // LIST and the single one of fact. A pad left unskipped would shift the next chunk id by one
  // byte, and the data would not be found.
  for (const std::size_t extra : {0u, 2u, 24u, 3u}) {
    for (const bool can_skip : {true, false}) {
      bytes fmt_chunk = chunk("fmt ", cat({fmt_body(1, 1, 8000, 16), bytes(extra, 0xAA)}));
      opened result = open_bytes(
          riff({chunk("LIST", {1, 2, 3, 4, 5}), fmt_chunk, chunk("fact", {9}), one_sample}), 3,
          can_skip);
      ASSERT_EQ(result.code, 0) << "fmt size " << 16 + extra;
      EXPECT_EQ(result.reader.bytes_left, 2u);
      EXPECT_EQ(read_sample(result.reader), 300);
    }
  }
}

TEST(OpenWave, ReadsTheFormatAndALaterFmtReplacesAnEarlierOne) {
  // Each field checked below differs between the two chunks, so a value left over from the first
  // would show. Tag 3 with 24 bits is read as an integer, not a float: the top two bytes, 2C 01,
  // give 300.
  opened result = open_bytes(riff({fmt16(2, 44100, 16), chunk("fmt ", fmt_body(3, 1, 22050, 24)),
                                   chunk("data", {0x56, 0x2C, 0x01})}));
  ASSERT_EQ(result.code, 0);
  const wave_format& format = result.reader.format;
  EXPECT_EQ(format.format_tag, 3);
  EXPECT_EQ(format.channels, 1);
  EXPECT_EQ(format.sample_rate, 22050u);
  EXPECT_EQ(format.byte_rate, 22050u * 3);
  EXPECT_EQ(format.block_align, 3);
  EXPECT_EQ(format.bits_per_sample, 24);
  EXPECT_EQ(read_sample(result.reader), 300);
}

struct decoding {
  std::uint16_t bits;
  bytes data;
  std::vector<int> samples;
};

TEST(ReadSample, DecodesEveryWidthToSixteenBits) {
  // Up to 8 bits, a sample is an unsigned byte around 0x80: 0x82 gives (0x82 - 0x80) * 256 = 512.
  // Wider ones are signed and little-endian and keep their top two bytes, so 56 2C 01 gives 0x012C
  // = 300. When a sample is cut short, the last byte read becomes the top one: a lone 12 gives
  // 0x1200, not the 0x0012 that reading on into the pad byte would make.
  const std::vector<decoding> cases = {
      {8, {0x80, 0x82, 0x7E, 0x00, 0xFF}, {0, 512, -512, -32768, 32512}},
      {4, {0x80, 0x00}, {0, -32768}},
      {16, {0x2C, 0x01, 0x00, 0x80, 0xFF, 0x7F}, {300, -32768, 32767}},
      {12, {0x2C, 0x01}, {300}},
      {24, {0x56, 0x2C, 0x01, 0xFF, 0xFF, 0xFF}, {300, -1}},
      {32, {0x78, 0x56, 0x2C, 0x01}, {300}},
      {64, {1, 2, 3, 4, 5, 6, 0x2C, 0x01}, {300}},
      // The declared size ends inside a sample: the value is made of the bytes read.
      {16, {0x2C, 0x01, 0x12}, {300, 0x1200}},
      {16, {0x2C, 0x01, 0x92}, {300, 0x9200 - 0x10000}},
      {24, {0x56, 0x2C}, {0x2C56}},
  };
  for (const decoding& c : cases) {
    // Blocks of 1 and 3 bytes split samples between reads, which must not change the values.
    for (const std::size_t block_size : {default_read_block, std::size_t{1}, std::size_t{3}}) {
      opened result = open_bytes(
          riff({chunk("fmt ", fmt_body(1, 1, 8000, c.bits)), chunk("data", c.data)}), block_size);
      ASSERT_EQ(result.code, 0) << c.bits << " bits";
      EXPECT_EQ(all_samples(result.reader), c.samples) << c.bits << " bits, block " << block_size;
      // Reading on after the end is allowed and gives 0.
      EXPECT_EQ(read_sample(result.reader), 0);
    }
  }
}

TEST(ReadSample, DataEndsAtTheEndOfAFileCutShort) {
  // Both sizes claim 1000 bytes, far more than follows, so the data ends with the file and not at
  // its declared size.
  const bytes header = cat({bytes{'R', 'I', 'F', 'F'}, le32(1000), bytes{'W', 'A', 'V', 'E'},
                            fmt16(1, 8000, 16), bytes{'d', 'a', 't', 'a'}, le32(1000)});
  // Cut inside a sample: the last sample is made of the byte that is there.
  opened inside = open_bytes(cat({header, bytes{0x2C, 0x01, 0x12}}));
  ASSERT_EQ(inside.code, 0);
  // Opening keeps the declared size. The shortfall shows only when a read meets the end, and
  // bytes_left then drops to 0.
  EXPECT_EQ(inside.reader.bytes_left, 1000u);
  EXPECT_EQ(all_samples(inside.reader), (std::vector<int>{300, 0x1200}));

  // Cut at a sample boundary: the read that meets the end gives 0 and ends the data.
  opened between = open_bytes(cat({header, bytes{0x2C, 0x01}}));
  ASSERT_EQ(between.code, 0);
  EXPECT_EQ(all_samples(between.reader), (std::vector<int>{300, 0}));
}

// A source that fails once limit bytes are read, as a failing disk does.
struct failing_bytes {
  memory_bytes memory;
  std::size_t limit = 0;
};

// Hands out the bytes before limit first, cutting a longer request down to them, and returns -1 on
// the next call. The failure thus comes after data that was delivered.
std::ptrdiff_t read_until_failure(void* context, std::uint8_t* dest, std::size_t count) {
  failing_bytes& source = *static_cast<failing_bytes*>(context);
  if (source.memory.next >= source.limit) {
    return -1;
  }
  // The memory source works on a memory_bytes, so the inner one is passed as context and not the
  // failing_bytes around it.
  return memory_source(source.memory)
      .read(&source.memory, dest, std::min(count, source.limit - source.memory.next));
}

TEST(ReadSample, AFailedReadEndsTheDataAndIsRemembered) {
  const bytes file = mono16_wave({1, 2, 3, 4, 5});
  for (const bool fails : {false, true}) {
    // The file is 44 + 10 = 54 bytes. Failing at 54 - 4 = 50 leaves 6 bytes of data, the samples
    // 1, 2 and 3, and the read that meets the failure adds a 0. In the other round limit is the
    // file's size, where the source would fail as well, so read_failed staying false relies on the
    // reader asking for nothing beyond the declared data.
    failing_bytes source{{file.data(), file.size()}, fails ? file.size() - 4 : file.size()};
    wave_reader reader;
    reader.block_size = 16;
    const auto skip = [](void* context, std::uint64_t count) {
      memory_bytes& memory = static_cast<failing_bytes*>(context)->memory;
      return memory_source(memory).skip(&memory, count);
    };
    ASSERT_EQ(open_wave(reader, {&source, read_until_failure, skip}), 0);
    // Room for more samples than the file has: read_samples returns how many it made, and resize
    // cuts off the rest.
    std::vector<std::int16_t> samples(10);
    samples.resize(read_samples(reader, samples.data(), samples.size()));
    EXPECT_EQ(samples, fails ? (std::vector<std::int16_t>{1, 2, 3, 0})
                             : (std::vector<std::int16_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(reader.bytes_left, 0u);
    EXPECT_EQ(reader.read_failed, fails);
  }
}

std::vector<int> samples_of(const bytes& contents) {
  opened result = open_bytes(contents);
  // ASSERT_EQ works only in a function that returns void, so the code is expected here and tested
  // again before any reading.
  EXPECT_EQ(result.code, 0);
  if (result.code != 0) {
    return {};
  }
  std::vector<int> samples = all_samples(result.reader);
  return samples;
}

bytes wave_with(const bytes& fmt_chunk_body, const bytes& data) {
  return riff({chunk("fmt ", fmt_chunk_body), chunk("data", data)});
}

TEST(ReadSample, ReadsFloatAndExtensibleFilesAsTheSamePcm) {
  const std::vector<std::int16_t> pcm = {-32768, -12345, -1, 0, 1, 300, 32767};
  std::vector<float> singles;
  std::vector<double> doubles;
  for (const std::int16_t s : pcm) {
    // Dividing by 2^15 is exact in both float types, so the samples must come back unchanged and
    // no tolerance is needed.
    singles.push_back(s / 32768.0f);
    doubles.push_back(s / 32768.0);
  }
  const std::vector<int> expected(pcm.begin(), pcm.end());
  // Sub-format 1 must read as PCM and 3 as float. The last fmt body has 40 + 1 bytes and so a pad
  // byte, which must upset neither the format nor the data after it.
  const std::vector<std::pair<const char*, bytes>> files = {
      {"16-bit PCM", wave_with(fmt_body(1, 1, 8000, 16), pcm16(pcm))},
      {"32-bit float", wave_with(fmt_body(3, 1, 8000, 32), float32_data(singles))},
      {"64-bit float", wave_with(fmt_body(3, 1, 8000, 64), float64_data(doubles))},
      {"extensible 32-bit float", wave_with(extensible_body(32, 3), float32_data(singles))},
      {"extensible 64-bit float", wave_with(extensible_body(64, 3), float64_data(doubles))},
      {"extensible PCM", wave_with(extensible_body(16, 1), pcm16(pcm))},
      {"extensible float, odd chunk",
       wave_with(cat({extensible_body(32, 3), bytes{9}}), float32_data(singles))},
  };
  for (const auto& [name, contents] : files) {
    EXPECT_EQ(samples_of(contents), expected) << name;
  }
}

TEST(ReadSample, TwentyFourBitIntegerAndFloatAgree) {
  // Each value fits the 24 significant bits of a float, so dividing by 2^23 loses nothing and both
  // files hold the same samples.
  const std::vector<std::int32_t> values = {-8388608, -5000000, -257, -256,   -1,     0,
                                            1,        255,      256,  123456, 8388607};
  bytes integer;
  std::vector<float> singles;
  std::vector<int> expected;
  for (const std::int32_t x : values) {
    const bytes b = le32(static_cast<std::uint32_t>(x));
    // The lowest three of the four bytes are the value in 24-bit two's complement.
    integer.insert(integer.end(), b.begin(), b.begin() + 3);
    singles.push_back(static_cast<float>(x) / 8388608.0f);
    // Rounds down, as dropping the low byte does, where plain division goes towards zero: -257
    // gives -((257 + 255) / 256) = -2, and -1 gives -1.
    expected.push_back(x >= 0 ? x / 256 : -((-x + 255) / 256));
  }
  EXPECT_EQ(samples_of(wave_with(fmt_body(1, 1, 8000, 24), integer)), expected);
  EXPECT_EQ(samples_of(wave_with(fmt_body(3, 1, 8000, 32), float32_data(singles))), expected);
}

TEST(ReadSample, FloatsClampAndAFloatCutShortIsSilence) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // NaN becomes 0, while infinities and values beyond full scale stop at the ends of the 16-bit
  // range.
  const std::vector<int> clamped = {0, 32767, -32768, 32767, -32768};
  EXPECT_EQ(
      samples_of(wave_with(fmt_body(3, 1, 8000, 32), float32_data({nan, inf, -inf, 1.5f, -1.5f}))),
      clamped);
  EXPECT_EQ(
      samples_of(wave_with(fmt_body(3, 1, 8000, 64), float64_data({nan, inf, -inf, 1.5, -1.5}))),
      clamped);

  // The two extra bytes begin a second float. Treated like an integer cut short they would give
  // 0x4000 = 16384, so the expected 0 shows that a partial float is not made up from its bytes.
  bytes cut32 = float32_data({0.5f});
  cut32.insert(cut32.end(), {0x00, 0x40});
  EXPECT_EQ(samples_of(wave_with(fmt_body(3, 1, 8000, 32), cut32)), (std::vector<int>{16384, 0}));
  const bytes cut64 = float64_data({0.5});
  EXPECT_EQ(samples_of(wave_with(fmt_body(3, 1, 8000, 64), bytes(cut64.begin(), cut64.end() - 1))),
            std::vector<int>{0});
  // Cut short by the end of the file rather than by the declared size.
  const bytes cut_file = wave_with(fmt_body(3, 1, 8000, 32), float32_data({0.5f, 0.25f}));
  // The declared size stays at 8 bytes while the file has 6 of them: 0.5 * 32768 = 16384, and the
  // second float meets the end and gives 0.
  EXPECT_EQ(samples_of(bytes(cut_file.begin(), cut_file.end() - 2)), (std::vector<int>{16384, 0}));
}

TEST(ReadSample, ExpandsG711Files) {
  // Tag 6 is A-law, which has no code for zero: its quietest values are 8 and -8. Tag 7 is mu-law,
  // where 0xFF is 0. Three bytes make the data chunk odd, and its pad byte must not become a
  // sample.
  EXPECT_EQ(samples_of(wave_with(fmt_body(6, 1, 8000, 8), {0xD5, 0x2A, 0x55})),
            (std::vector<int>{8, -32256, -8}));
  EXPECT_EQ(samples_of(wave_with(fmt_body(7, 1, 8000, 8), {0x00, 0xFF, 0x80})),
            (std::vector<int>{-32124, 0, 32124}));
  // Sub-format 7 in an extensible chunk selects mu-law just as the plain tag does.
  EXPECT_EQ(samples_of(wave_with(extensible_body(8, 7), {0x00, 0xFF})),
            (std::vector<int>{-32124, 0}));
}

TEST(ReadSample, OtherFormatsKeepTheIntegerReading) {
  // As a float this would give 0.5 * 32768 = 16384 and as an integer it gives 0x3F00 = 16128, so
  // the sample tells which reading was used.
  const bytes half = float32_data({0.5f});  // 00 00 00 3F: top two bytes 0x3F00
  const bytes extensible = extensible_body(32, 3);
  // A float or A-law tag with 16 bits is read as plain integers. An extensible file whose cb_size
  // is 0, or whose chunk stops at 24 bytes, right before the sub-format, is not taken for float
  // either.
  const std::vector<std::pair<const char*, bytes>> files = {
      {"ADPCM", wave_with(fmt_body(2, 1, 8000, 4), {0x80, 0x00})},
      {"float tag with 16 bits", wave_with(fmt_body(3, 1, 8000, 16), {0x2C, 0x01})},
      {"A-law tag with 16 bits", wave_with(fmt_body(6, 1, 8000, 16), {0x2C, 0x01})},
      {"extensible with a short extension", wave_with(extensible_body(32, 3, 0), half)},
      {"extensible chunk of 24 bytes",
       wave_with(bytes(extensible.begin(), extensible.begin() + 24), half)},
      {"extensible ADPCM", wave_with(extensible_body(32, 2), half)},
  };
  // One entry for each file above, in the same order, since the loop pairs them by index.
  const std::vector<std::vector<int>> expected = {{0, -32768}, {300},    {300},
                                                  {0x3F00},    {0x3F00}, {0x3F00}};
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(samples_of(files[i].second), expected[i]) << files[i].first;
  }
}

}  // namespace
}  // namespace morvel::test
