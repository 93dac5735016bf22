/*
 * Checks the bytes that build_wave_header writes, first a whole header and then single fields
 * picked out by offset.
 */
#include "wave/wave_header.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace morvel::test {
namespace {

bytes header_for(std::uint32_t frames, std::uint32_t rate, std::uint8_t width,
                 std::uint8_t channels) {
  wave_header header;
  build_wave_header(header, {frames, rate, width, channels});
  return bytes(header.begin(), header.end());
}

TEST(BuildWaveHeader, LaysOutThePreviewHeader) {
  // The RIFF size is the 44-byte header less its first 8 bytes, plus the data: 36 + 100 = 136.
  const bytes expected = cat({
      {'R', 'I', 'F', 'F'},
      le32(136),
      {'W', 'A', 'V', 'E'},
      {'f', 'm', 't', ' '},
      le32(16),
      le16(1),
      le16(1),
      le32(500),
      le32(500),
      le16(1),
      le16(8),
      {'d', 'a', 't', 'a'},
      le32(100),
  });
  EXPECT_EQ(header_for(100, 500, 1, 1), expected);
}

TEST(BuildWaveHeader, ScalesByTheBlockAndWrapsIn32Bits) {
  // A block is 2 * 2 = 4 bytes, so 1000 frames make 4000 bytes of data, the size at 4 is 4036 and
  // the byte rate at 28 is 44100 * 4 = 176400.
  const bytes stereo16 = header_for(1000, 44100, 2, 2);
  EXPECT_EQ(bytes(stereo16.begin() + 4, stereo16.begin() + 8), le32(4036));
  EXPECT_EQ(bytes(stereo16.begin() + 28, stereo16.begin() + 36),
            cat({le32(176400), le16(4), le16(16)}));
  EXPECT_EQ(bytes(stereo16.begin() + 40, stereo16.end()), le32(4000));

  // 36 + 0xFFFFFFFF wraps past 2^32 to 35, while the data size at 40 still fits.
  const bytes huge = header_for(0xFFFFFFFFu, 0xFFFFFFFFu, 1, 1);
  EXPECT_EQ(bytes(huge.begin() + 4, huge.begin() + 8), le32(35));
  EXPECT_EQ(bytes(huge.begin() + 40, huge.end()), le32(0xFFFFFFFFu));
}

}  // namespace
}  // namespace morvel::test
