/*
 * Checks that the rate path's block encoder gives the same stream and preview bytes however its
 * input is cut into blocks. A helper pushes a whole signal through a fresh rate_path and joins
 * what the calls return. The test takes one run as the reference, checks its length against the
 * bit rate, then compares it with runs cut at other sizes, with search off and on.
 */
#include "resample/rate_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "dmc/block_encoder.h"
#include "dmc/rate_encoder.h"

namespace morvel {
namespace {

struct encoded {
  std::vector<std::uint8_t> stream;
  std::vector<std::uint8_t> preview;
};

// Feeds samples to the rate path's block encoder in blocks of the sizes given in turn, the last
// size repeating.
encoded encode_in_blocks(const std::vector<std::int16_t>& samples, double bit_rate, bool search,
                         const std::vector<std::size_t>& sizes) {
  rate_path path;
  EXPECT_EQ(start_rate_path(path, 11025, bit_rate, 17.5, search, 3), 0);
  const block_encoder blocks = rate_block_encoder(path);
  encoded out;
  std::size_t done = 0;
  // The k == 0 term makes one call even for an empty signal, so the encoder is still told that the
  // input ends.
  for (std::size_t k = 0; done < samples.size() || k == 0; ++k) {
    // Sizes {0, 3, 1000} give calls of 0, 3, 1000, 1000 and so on, each cut to block_samples and
    // to what is left. The last size must be above 0, or done could stop growing and the loop
    // would not end.
    const std::size_t n = std::min(
        {sizes[std::min(k, sizes.size() - 1)], samples.size() - done, blocks.block_samples});
    const bool ends = done + n == samples.size();
    std::vector<std::uint8_t> stream(blocks.stream_room);
    std::vector<std::uint8_t> preview(blocks.preview_room);
    const encoded_bytes made = blocks.encode(blocks.context, {samples.data() + done, nullptr, n},
                                             ends, stream.data(), preview.data());
    EXPECT_LE(made.stream, blocks.stream_room);
    EXPECT_LE(made.preview, blocks.preview_room);
    out.stream.insert(out.stream.end(), stream.begin(), stream.begin() + made.stream);
    out.preview.insert(out.preview.end(), preview.begin(), preview.begin() + made.preview);
    done += n;
  }
  return out;
}

TEST(RatePath, BlockSplitsGiveTheSameBits) {
  std::vector<std::int16_t> samples(30011);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const double t = static_cast<double>(i);
    samples[i] = static_cast<std::int16_t>(15000 * std::sin(t * t * 1e-5) + 5000 * std::sin(t));
  }
  for (const double bit_rate : {1000.0, 16537.5, 200000.0}) {
    for (const bool search : {false, true}) {
      SCOPED_TRACE(std::to_string(bit_rate) + (search ? " search" : " greedy"));
      const encoded whole = encode_in_blocks(samples, bit_rate, search, {samples.size()});
      EXPECT_EQ(whole.preview.size(), 8 * whole.stream.size());
      // At 16537.5 bits a second each sample yields 1.5 bits, so about 45016 preview bytes, one
      // per bit.
      EXPECT_NEAR(static_cast<double>(whole.preview.size()), 30011 * bit_rate / 11025, 16);
      for (const std::vector<std::size_t>& sizes :
           std::vector<std::vector<std::size_t>>{{1}, {7}, {0, 3, 1000}, {4096}, {29999, 1}}) {
        const encoded split = encode_in_blocks(samples, bit_rate, search, sizes);
        EXPECT_EQ(split.stream, whole.stream) << "blocks of " << sizes.back();
        EXPECT_EQ(split.preview, whole.preview) << "blocks of " << sizes.back();
      }
    }
  }
}

}  // namespace
}  // namespace morvel
