#include "wave/sample_coding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

namespace morvel {
namespace {

// G.711 from its tables: on each side of zero, 8 segments of 16 equal intervals, each interval
// decoded to its midpoint. A-law counts on a scale of 4096 and mu-law on one of 8159; a 16-bit
// sample is the A-law value times 8 and the mu-law value times 4. A code is the sign bit (1 for
// positive values), then 3 bits of segment and 4 of interval, some of them sent inverted.

// A-law sends the even bits (0, 2, 4 and 6) inverted.
unsigned alaw_line(unsigned bits) {
  for (const unsigned bit : {0u, 2u, 4u, 6u}) {
    bits ^= 1u << bit;
  }
  return bits & 0xFFu;
}

// mu-law sends all seven bits below the sign inverted.
unsigned mulaw_line(unsigned bits) {
  return (bits & 0x80u) | (~bits & 0x7Fu);
}

// A-law: segment 0 is 16 intervals of 2 from 0, and every later segment is 16 intervals twice
// as wide as the one before, except that segment 1 keeps the width 2.
int alaw_expected(std::uint8_t code) {
  const unsigned bits = alaw_line(code);
  const unsigned segment = (bits >> 4) & 7u;
  int start = 0;
  int width = 2;
  for (unsigned s = 1; s <= segment; ++s) {
    start += 16 * width;
    if (s >= 2) {
      width *= 2;
    }
  }
  const int value = 8 * (start + static_cast<int>(bits & 15u) * width + width / 2);
  return (bits & 0x80u) != 0 ? value : -value;
}

// mu-law: segment s is 16 intervals of 2^(s+1), each segment starting where the one before
// ends; the first interval of segment 0 is only 1 wide, from 0, so that it decodes to 0, which
// makes segment 0 start at -1.
int mulaw_expected(std::uint8_t code) {
  const unsigned bits = mulaw_line(code);
  const unsigned segment = (bits >> 4) & 7u;
  int start = -1;
  int width = 2;
  for (unsigned s = 1; s <= segment; ++s) {
    start += 16 * width;
    width *= 2;
  }
  const int value = 4 * (start + static_cast<int>(bits & 15u) * width + width / 2);
  return (bits & 0x80u) != 0 ? value : -value;
}

// The compressors find a value's segment from its highest set bit instead: a second reading of
// the same tables, which takes every code back from its value.
unsigned highest_bit(unsigned value) {
  unsigned bit = 0;
  while ((value >> (bit + 1)) != 0) {
    ++bit;
  }
  return bit;
}

std::uint8_t alaw_compress(int sample) {
  const unsigned magnitude = static_cast<unsigned>(std::abs(sample)) / 8;
  const unsigned segment = magnitude < 32 ? 0 : highest_bit(magnitude) - 4;
  const unsigned interval = (magnitude >> (segment == 0 ? 1 : segment)) & 15u;
  return static_cast<std::uint8_t>(alaw_line((sample >= 0 ? 0x80u : 0u) | segment << 4 | interval));
}

std::uint8_t mulaw_compress(int sample) {
  const unsigned biased = static_cast<unsigned>(std::abs(sample)) / 4 + 33;
  const unsigned segment = highest_bit(biased) - 5;
  const unsigned interval = (biased >> (segment + 1)) & 15u;
  return static_cast<std::uint8_t>(
      mulaw_line((sample >= 0 ? 0x80u : 0u) | segment << 4 | interval));
}

struct g711_law {
  const char* name;
  int (*expand)(std::uint8_t);  // the code under test
  int (*expected)(std::uint8_t);
  std::uint8_t (*compress)(int);
  unsigned (*line)(unsigned);
  int negative_zero;  // the code that reads as 0 and compresses to +0, or -1
};

const g711_law laws[] = {
    {"A-law", alaw_to_linear, alaw_expected, alaw_compress, alaw_line, -1},
    {"mu-law", mulaw_to_linear, mulaw_expected, mulaw_compress, mulaw_line, 0x7F},
};

TEST(G711, ExpandsEveryCodeToTheMidpointOfItsInterval) {
  for (const g711_law& law : laws) {
    for (int code = 0; code < 256; ++code) {
      const auto c = static_cast<std::uint8_t>(code);
      const int value = law.expand(c);
      EXPECT_EQ(value, law.expected(c)) << law.name << " " << code;
      EXPECT_EQ(law.compress(value), code == law.negative_zero ? law.compress(0) : code)
          << law.name << " " << code;
    }
  }
}

// Along each sign, from segment 0's first interval to segment 7's last, every code gives a
// larger magnitude than the one before, with the sign of the code's sign bit.
TEST(G711, RisesStepByStepOnEachSide) {
  for (const g711_law& law : laws) {
    for (const unsigned sign : {0x80u, 0u}) {
      int previous = -1;
      for (unsigned k = 0; k < 128; ++k) {
        const auto code = static_cast<std::uint8_t>(law.line(sign | k));
        const int value = law.expand(code);
        EXPECT_TRUE(sign != 0 ? value >= 0 : value <= 0) << law.name << " " << int{code};
        EXPECT_GT(std::abs(value), previous) << law.name << " " << int{code};
        previous = std::abs(value);
      }
    }
  }
}

TEST(G711, KnownCodes) {
  const struct {
    int (*expand)(std::uint8_t);
    std::uint8_t code;
    int value;
  } cases[] = {
      {alaw_to_linear, 0xD5, 8},       {alaw_to_linear, 0x55, -8},   {alaw_to_linear, 0xAA, 32256},
      {alaw_to_linear, 0x2A, -32256},  {mulaw_to_linear, 0xFF, 0},   {mulaw_to_linear, 0x7F, 0},
      {mulaw_to_linear, 0xFE, 8},      {mulaw_to_linear, 0xEF, 132}, {mulaw_to_linear, 0x80, 32124},
      {mulaw_to_linear, 0x00, -32124},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expand(c.code), c.value) << int{c.code};
  }
}

TEST(FloatToSample, FloorsAndClamps) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<std::pair<double, int>> cases = {
      {0.0, 0},         {-0.0, 0},      {300 / 32768.0, 300}, {-1 / 32768.0, -1}, {-1e-10, -1},
      {0.99999, 32767}, {1.0, 32767},   {1.5, 32767},         {-1.0, -32768},     {-1.5, -32768},
      {inf, 32767},     {-inf, -32768}, {std::nan(""), 0},    {1e300, 32767},     {-1e300, -32768},
  };
  for (const auto& [value, sample] : cases) {
    EXPECT_EQ(float_to_sample(value), sample) << value;
  }
}

// The rate path's floats keep their value within full scale, whoever decoded them.
TEST(FloatSample, KeepsTheValueWithinFullScale) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<std::pair<double, float>> cases = {
      {0.25, 0.25f}, {-1e-10, -1e-10f}, {1.0, 1.0f},  {2.0, 1.0f},          {-1.5, -1.0f},
      {inf, 1.0f},   {-inf, -1.0f},     {1e30, 1.0f}, {std::nan(""), 0.0f},
  };
  for (const auto& [value, sample] : cases) {
    EXPECT_EQ(float_sample(value), sample) << value;
  }
}

}  // namespace
}  // namespace morvel
