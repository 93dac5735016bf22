#include "dmc/dmc_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "dmc/kernel_support.h"
#include "test_support.h"

namespace morvel::test {
namespace {

struct encoded {
  bytes stream;
  bytes preview;
};

// Encodes samples with the kernel, handed over in blocks of block_size, into buffers of exactly
// the room that max_preview_bytes promises.
encoded encode_with(const encoder_kernel& kernel, const std::vector<std::int16_t>& samples,
                    int upsample_pct, int amplitude, std::size_t block_size = 0) {
  if (block_size == 0) {
    block_size = samples.size();
  }
  dmc_encoder encoder;
  encoder.upsample_pct = upsample_pct;
  encoder.amplitude = amplitude;
  encoder.kernel = &kernel;
  encoded out;
  for (std::size_t start = 0; start < samples.size(); start += block_size) {
    const std::size_t count = std::min(block_size, samples.size() - start);
    bytes preview(max_preview_bytes(count, upsample_pct));
    bytes stream(max_stream_bytes(count, upsample_pct));
    const encoded_bytes made =
        encode_samples(encoder, samples.data() + start, count, start + count == samples.size(),
                       stream.data(), preview.data());
    out.stream.insert(out.stream.end(), stream.begin(), stream.begin() + made.stream);
    out.preview.insert(out.preview.end(), preview.begin(), preview.begin() + made.preview);
  }
  return out;
}

// The bit-by-bit encoder over the whole input at once, called without the table: the oracle for
// every other kernel and split.
encoded encode_reference(const std::vector<std::int16_t>& samples, int upsample_pct,
                         int amplitude) {
  const encoder_kernel oracle{"oracle", encode_samples_reference};
  return encode_with(oracle, samples, upsample_pct, amplitude);
}

// The kernels to hold against the oracle: every one in the table but the reference itself.
std::vector<const encoder_kernel*> kernels_beside_the_reference() {
  std::vector<const encoder_kernel*> others;
  for (const encoder_kernel& kernel : encoder_kernels()) {
    if (kernel.encode != encode_samples_reference) {
      others.push_back(&kernel);
    }
  }
  return others;
}

constexpr const char* only_the_reference = "this build has no encoder kernel but the reference";

std::vector<std::int16_t> constant(std::size_t count, std::int16_t value) {
  return std::vector<std::int16_t>(count, value);
}

// A build with the vector extensions must list the fast kernel, or the comparisons with the
// reference below would skip there; a new encoder takes the first kernel.
TEST(EncoderKernels, ListTheBuildsKernelsFastestFirst) {
  std::vector<std::string> names;
  for (const encoder_kernel& kernel : encoder_kernels()) {
    names.push_back(kernel.name);
    EXPECT_EQ(find_encoder_kernel(kernel.name), &kernel) << kernel.name;
  }
  const std::vector<std::string> expected = MORVEL_FAST_KERNEL
                                                ? std::vector<std::string>{"fast", "reference"}
                                                : std::vector<std::string>{"reference"};
  EXPECT_EQ(names, expected);
  ASSERT_NE(find_encoder_kernel("reference"), nullptr);
  EXPECT_EQ(find_encoder_kernel("reference")->encode, encode_samples_reference);
  EXPECT_EQ(find_encoder_kernel("fastest"), nullptr);
  EXPECT_EQ(dmc_encoder().kernel, begin(encoder_kernels()));
}

TEST(EncodeSamples, SilenceAlternatesUpAndDown) {
  for (const encoder_kernel& kernel : encoder_kernels()) {
    SCOPED_TRACE(kernel.name);
    const encoded eight = encode_with(kernel, constant(8, 0), 100, 24);
    EXPECT_EQ(eight.stream, bytes{0x55});
    EXPECT_EQ(eight.preview, (bytes{132, 128, 132, 128, 132, 128, 132, 128}));

    const encoded nine = encode_with(kernel, constant(9, 0), 100, 7);
    EXPECT_EQ(nine.stream, (bytes{0x55, 0x55}));
    EXPECT_EQ(nine.preview.size(), 16u);
  }
}

TEST(EncodeSamples, StaysWithinTheCounterLimits) {
  for (const encoder_kernel& kernel : encoder_kernels()) {
    SCOPED_TRACE(kernel.name);
    const encoded top = encode_with(kernel, constant(48, 32767), 100, 32);
    EXPECT_EQ(top.stream, bytes(6, 0xFF));
    for (std::size_t i = 0; i < top.preview.size(); ++i) {
      EXPECT_EQ(top.preview[i], i < 31 ? 132 + 4 * i : 252) << "sample " << i;
    }

    const encoded bottom = encode_with(kernel, constant(48, -32768), 100, 32);
    EXPECT_EQ(bottom.stream, (bytes{0x00, 0x00, 0x00, 0x00, 0x55, 0x55}));
    for (std::size_t i = 0; i < bottom.preview.size(); ++i) {
      const int expected = i < 32 ? 124 - 4 * static_cast<int>(i) : (i % 2 == 0 ? 4 : 0);
      EXPECT_EQ(bottom.preview[i], expected) << "sample " << i;
    }

    const encoded clipped = encode_with(kernel, constant(64, -32768), 100, 40);
    EXPECT_EQ(clipped.preview.back(), 0);
    EXPECT_EQ(clipped.stream.back(), 0x00);
  }
}

TEST(ScaleSample, RoundsHalvesUp) {
  const std::vector<std::array<int, 3>> cases = {
      {682, 24, 0},    {683, 24, 1},      {-682, 24, 0},   {-683, 24, -1},
      {32767, 24, 24}, {-32768, 24, -24}, {32767, 32, 32}, {-32768, 32, -32},
      {32767, 40, 40}, {-32768, 40, -40}, {16384, 2, 1},   {-16384, 2, -1},
      {-16385, 2, -1}, {8191, 2, 0},      {8192, 2, 1},    {-8192, 2, 0},
  };
  for (const auto& [sample, amplitude, target] : cases) {
    EXPECT_EQ(scale_sample(sample, amplitude), target) << sample << " at " << amplitude;
  }
}

// Samples alternating between full scale up and down show which sample decides each bit:
// near the middle of the counter, a bit is 1 exactly when its sample is positive.
TEST(EncodeSamples, HoldsEachSampleForItsShareOfBits) {
  struct row {
    int upsample_pct;
    const char* first_sixteen_bits;  // bit 0 first; sample k decides 1 for odd k
  };
  const std::vector<row> cases = {
      {100, "1010101010101010"},                              // s1 s2 s3 ...
      {150, "1101101101101101"},                              // s1 s1 s2 s3 s3 s4 s5 s5 ...
      {200, "1100110011001100"},  {333, "1111000111000011"},  // s1 x4, s2 x3, s3 x3, s4 x4, ...
      {1000, "1111111111000000"},                             // s1 x10, s2 x10
  };
  std::vector<std::int16_t> samples;
  for (int k = 0; k < 16; ++k) {
    samples.push_back(k % 2 == 0 ? 32767 : -32768);
  }
  for (const encoder_kernel& kernel : encoder_kernels()) {
    SCOPED_TRACE(kernel.name);
    for (const row& r : cases) {
      const encoded out = encode_with(kernel, samples, r.upsample_pct, 24);
      ASSERT_GE(out.stream.size(), 2u);
      std::string bits;
      for (int i = 0; i < 16; ++i) {
        bits += (out.stream[i / 8] >> (i % 8) & 1) != 0 ? '1' : '0';
      }
      EXPECT_EQ(bits, r.first_sixteen_bits) << "P = " << r.upsample_pct;
    }
  }
}

TEST(EncodeSamples, TheLastSampleEndsTheStreamAtAByteBoundary) {
  for (const encoder_kernel& kernel : encoder_kernels()) {
    SCOPED_TRACE(kernel.name);
    // One sample at P = 1000 would drive ten bits, but the stream stops after the first byte.
    const encoded single = encode_with(kernel, {32767}, 1000, 24);
    EXPECT_EQ(single.stream, bytes{0xFF});
    EXPECT_EQ(single.preview.size(), 8u);

    // Nine samples: the ninth decides bit 0 of the second byte, silence the other seven.
    std::vector<std::int16_t> nine = constant(9, 0);
    nine[8] = -32768;
    const encoded padded = encode_with(kernel, nine, 100, 24);
    EXPECT_EQ(padded.stream, (bytes{0x55, 0x56}));
  }
}

TEST(EncodeSamples, MatchesTheReferenceForAnySplitOfTheInput) {
  const std::vector<const encoder_kernel*> kernels = kernels_beside_the_reference();
  if (kernels.empty()) {
    GTEST_SKIP() << only_the_reference;
  }
  for (const encoder_kernel* kernel : kernels) {
    SCOPED_TRACE(kernel->name);
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> any_sample(-32768, 32767);
    for (const int pct : {100, 101, 150, 199, 200, 333, 800, 801, 999, 1000}) {
      for (const int amplitude : {2, 24, 30, 31, 32, 40}) {
        for (const std::size_t length : {1u, 2u, 7u, 8u, 9u, 63u, 200u}) {
          std::vector<std::int16_t> samples(length);
          for (std::int16_t& s : samples) {
            s = static_cast<std::int16_t>(any_sample(random) /
                                          (1 + static_cast<int>(random() % 4)));
          }
          const encoded expected = encode_reference(samples, pct, amplitude);
          for (const std::size_t block : {std::size_t{0}, std::size_t{1}, std::size_t{3}}) {
            const encoded got = encode_with(*kernel, samples, pct, amplitude, block);
            ASSERT_EQ(got.stream, expected.stream)
                << "P " << pct << " A " << amplitude << " length " << length << " block " << block;
            ASSERT_EQ(got.preview, expected.preview)
                << "P " << pct << " A " << amplitude << " length " << length << " block " << block;
          }
        }
      }
    }
  }
}

// Long enough for many runs of the lanes, over a rising tone that the counter first follows and
// then cannot keep up with, near and beyond full scale.
TEST(EncodeSamples, MatchesTheReferenceOverManyRuns) {
  const std::vector<const encoder_kernel*> kernels = kernels_beside_the_reference();
  if (kernels.empty()) {
    GTEST_SKIP() << only_the_reference;
  }
  std::vector<std::int16_t> samples(40000);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const double t = static_cast<double>(i);
    const double noise = static_cast<double>(i * 7919 % 601) - 300;
    samples[i] = static_cast<std::int16_t>(32000 * std::sin(t * t * 2e-5) + noise);
  }
  for (const encoder_kernel* kernel : kernels) {
    SCOPED_TRACE(kernel->name);
    for (const int pct : {100, 150, 200, 333, 1000}) {
      for (const int amplitude : {24, 40}) {
        const encoded expected = encode_reference(samples, pct, amplitude);
        for (const std::size_t block : {std::size_t{0}, std::size_t{4096}, std::size_t{7777}}) {
          const encoded got = encode_with(*kernel, samples, pct, amplitude, block);
          ASSERT_EQ(got.stream, expected.stream)
              << "P " << pct << " A " << amplitude << " block " << block;
          ASSERT_EQ(got.preview, expected.preview)
              << "P " << pct << " A " << amplitude << " block " << block;
        }
      }
    }
  }
}

// Every upsampling, over a tone that the counter follows in places and loses in others, handed
// over in blocks that start anywhere in the hold cycle.
TEST(EncodeSamples, MatchesTheReferenceAtEveryUpsampling) {
  const std::vector<const encoder_kernel*> kernels = kernels_beside_the_reference();
  if (kernels.empty()) {
    GTEST_SKIP() << only_the_reference;
  }
  std::vector<std::int16_t> samples(1500);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const double t = static_cast<double>(i);
    samples[i] = static_cast<std::int16_t>(30000 * std::sin(t * t * 3e-5));
  }
  for (const encoder_kernel* kernel : kernels) {
    SCOPED_TRACE(kernel->name);
    for (int pct = upsample_pct_min; pct <= upsample_pct_max; ++pct) {
      const int amplitude = pct % 2 == 0 ? 24 : 40;
      const encoded expected = encode_reference(samples, pct, amplitude);
      const encoded got = encode_with(*kernel, samples, pct, amplitude, 997);
      ASSERT_EQ(got.stream, expected.stream) << "P " << pct;
      ASSERT_EQ(got.preview, expected.preview) << "P " << pct;
    }
  }
}

TEST(MakePreviewParams, ScalesRateAndFramesWithoutOverflow) {
  wave_format format;
  format.sample_rate = 44100;
  format.block_align = 2;
  wave_header_params params = make_preview_params(format, 1001, 150);
  EXPECT_EQ(params.frames, 750u);  // 500 frames, the odd byte dropped
  EXPECT_EQ(params.sample_rate, 66150u);
  EXPECT_EQ(params.bytes_per_sample, 1);
  EXPECT_EQ(params.channels, 1);

  format.sample_rate = 11025;
  format.block_align = 1;
  params = make_preview_params(format, 400000000u, 1000);
  EXPECT_EQ(params.frames, 4000000000u);
  EXPECT_EQ(params.sample_rate, 110250u);

  params = make_preview_params(format, 9, 333);
  EXPECT_EQ(params.frames, 29u);

  // An estimate that no header holds is the most that one does, never a wrapped count.
  params = make_preview_params(format, 0xFFFFFFFFu, 1000);
  EXPECT_EQ(params.frames, 0xFFFFFFFFu - 36);
}

}  // namespace
}  // namespace morvel::test
