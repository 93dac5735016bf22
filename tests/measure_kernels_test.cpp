// Every fast kernel of the measure against its plain reference, bit for bit, each one called by
// name: the wide kernels wherever this processor runs them, beside the default ones.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "quality/delay_sums.h"
#include "quality/measure_filters.h"
#include "quality/measure_kernels.h"
#include "sounds.h"

namespace morvel::test {
namespace {

// Values of every size and sign, the same on every run.
std::vector<double> values(std::size_t count, std::uint32_t seed) {
  std::vector<double> out(count);
  std::uint32_t state = seed;
  // Unsigned arithmetic wraps modulo 2^32, which is well defined, so one seed gives the same run
  // of states on every platform.
  for (double& v : out) {
    state = state * 1664525u + 1013904223u;
    // The top 24 bits over 2^24 give 0 up to just under 1, so unit lies in -0.5 to just under 0.5.
    // The power of ten runs from -3 to 3: a unit of 0.25 with state % 7 == 6 becomes 250, with 0
    // it becomes 0.00025. Such mixed sizes make a sum depend on the order of its additions.
    const double unit = static_cast<double>(state >> 8) / (1 << 24) - 0.5;
    v = unit * std::pow(10.0, static_cast<double>(state % 7) - 3);
  }
  return out;
}

// Stricter than ==, which takes 0.0 and -0.0 as equal and a NaN as unequal even to itself.
bool same_bits(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(DelayKernels, SumAsTheReferenceBitForBit) {
  const measure_kernel* reference = find_measure_kernel("reference");
  ASSERT_NE(reference, nullptr);
  const std::vector<double> decoded = values(5000, 1);
  // The furthest read starts at 3 + 8, for start 3 and the last of 9 delays, and runs 4099 values
  // to 4110, so 5010 values are enough. Longer lengths or more delays need this size checked
  // again.
  const std::vector<double> delayed = values(5010, 2);
  for (const measure_kernel& kernel : measure_kernels()) {
    // The lengths lie on and beside 8 and 16, and 4099 leaves 3 values over after 4096, so a
    // kernel that works in blocks meets an empty, a full and a partial remainder. Length 0 must
    // sum to zero.
    for (const std::size_t length : {0, 1, 7, 8, 9, 15, 16, 17, 100, 4096, 4099}) {
      // Unaligned starts too.
      for (const std::size_t start : {0, 1, 3}) {
        const double* d = decoded.data() + start;
        const double* r = delayed.data() + start;
        const std::string row =
            std::string(kernel.name) + " " + std::to_string(length) + "+" + std::to_string(start);
        const double cross = kernel.sum(d, r, length);
        // The same pointer twice makes the sum one of squares, so the kernel must accept inputs
        // that are the same memory.
        const double energy = kernel.sum(r, r, length);
        EXPECT_TRUE(same_bits(cross, reference->sum(d, r, length))) << row << ": " << cross;
        EXPECT_TRUE(same_bits(energy, reference->sum(r, r, length))) << row << ": " << energy;
        // Any number of delays at once, each as it sums alone.
        for (const std::size_t delays : {1, 3, 4, 5, 9}) {
          std::vector<const double*> references;
          for (std::size_t k = 0; k < delays; ++k) {
            // Delay k reads the same values from k places further on, so most of these pointers
            // are unaligned whatever the start is.
            references.push_back(delayed.data() + start + k);
          }
          // One slot more than the kernel may fill, all set to 5: the last one must still hold 5
          // afterwards, which shows a write past the number of delays asked for.
          std::vector<double> crosses(delays + 1, 5);
          kernel.crosses(d, references.data(), delays, length, crosses.data());
          for (std::size_t k = 0; k < delays; ++k) {
            EXPECT_TRUE(same_bits(crosses[k], reference->sum(d, references[k], length)))
                << row << " delay " << k << " of " << delays;
          }
          EXPECT_EQ(crosses[delays], 5) << row;
        }
        // The lanes add up to the sum itself, within the rounding of its terms.
        long double exact_cross = 0;
        long double exact_energy = 0;
        // The sizes of the terms, not the sum, set the tolerance, because terms of opposite sign
        // can cancel to a cross near zero while their rounding stays. At length 0 it is 0, so both
        // sums must then be exactly 0.
        double size = 0;
        for (std::size_t n = 0; n < length; ++n) {
          exact_cross += static_cast<long double>(d[n]) * r[n];
          exact_energy += static_cast<long double>(r[n]) * r[n];
          size += std::fabs(d[n] * r[n]) + r[n] * r[n];
        }
        EXPECT_NEAR(cross, static_cast<double>(exact_cross), 1e-14 * size) << row;
        EXPECT_NEAR(energy, static_cast<double>(exact_energy), 1e-14 * size) << row;
      }
    }
  }
}

TEST(LowPassKernels, FilterAsTheReferenceBitForBit) {
  const measure_kernel* reference = find_measure_kernel("reference");
  ASSERT_NE(reference, nullptr);
  // The largest count is 5000, and the filter also reads the inputs under its taps beyond the last
  // output, hence the extra measure_kernel_taps values.
  std::vector<float> line(5000 + measure_kernel_taps);
  std::uint32_t state = 7;
  for (float& x : line) {
    state = state * 1664525u + 1013904223u;
    // The top 6 bits give 0 to 63, so the values run from -31.63 to 31.37. The cast to int comes
    // before the subtraction, which would wrap around in unsigned arithmetic. As 0.37 has no exact
    // float, sums of these values round and their order shows.
    x = static_cast<float>(static_cast<int>(state >> 26) - 32) + 0.37f;
  }
  const low_pass_kernel taps = make_low_pass(0.2, 0.375);
  for (const measure_kernel& kernel : measure_kernels()) {
    for (const std::size_t count : {0, 1, 31, 32, 33, 100, 4096, 5000}) {
      // The extra 9 at the end is part of the comparison below, so a kernel that writes one value
      // too many differs from the reference, even at count 0.
      std::vector<float> out(count + 1, 9.0f);
      std::vector<float> expected(count + 1, 9.0f);
      kernel.low_pass(line.data(), taps.data(), taps.size(), count, out.data());
      reference->low_pass(line.data(), taps.data(), taps.size(), count, expected.data());
      EXPECT_EQ(std::memcmp(out.data(), expected.data(), out.size() * sizeof(float)), 0)
          << kernel.name << " " << count;
    }
  }
  // The reference is the filter: a constant line passes as the constant.
  std::vector<float> flat(200, 2.5f);
  std::vector<float> out(10);
  reference->low_pass(flat.data(), taps.data(), taps.size(), out.size(), out.data());
  for (const float y : out) {
    // The taps add up to 1 only within float rounding, so this check needs a tolerance where the
    // comparisons between kernels need none.
    EXPECT_NEAR(y, 2.5f, 1e-5f);
  }
}

// Streams side by side, of rates of their own and carried on from a first call, filter as each
// filters alone, and leave the states it would leave.
TEST(HighPassKernels, FilterEachStreamAsAloneBitForBit) {
  // Must be at least the largest number of streams tried below, since inputs[s] is read for each
  // of them.
  constexpr std::size_t most = 13;
  constexpr std::size_t count = 3000;
  std::vector<std::vector<float>> inputs(most);
  for (std::size_t s = 0; s < most; ++s) {
    std::uint32_t state = 11 + static_cast<std::uint32_t>(s);
    for (std::size_t i = 0; i < count; ++i) {
      state = state * 1664525u + 1013904223u;
      // The top 7 bits give -64 to 63, and the quarter steps from -16 to 15.75 are exact in a
      // float.
      inputs[s].push_back(static_cast<float>(static_cast<int>(state >> 25) - 64) * 0.25f);
    }
  }
  for (const measure_kernel& kernel : measure_kernels()) {
    // Numbers on both sides of 4 and 8, so that kernels which group streams also have some left
    // over: 13 is 8 + 4 + 1.
    for (const std::size_t streams : {1, 2, 4, 5, 6, 8, 9, 13}) {
      std::vector<high_pass_stream> together(streams);
      std::vector<high_pass_stream> alone(streams);
      std::vector<std::vector<double>> out(streams, std::vector<double>(count));
      std::vector<std::vector<double>> expected(streams, std::vector<double>(count));
      std::vector<high_pass_stream*> filters;
      std::vector<const float*> in;
      std::vector<double*> outputs;
      for (std::size_t s = 0; s < streams; ++s) {
        start_high_pass(together[s], 20, 8000.0 + 1000.0 * static_cast<double>(s));
        // Copied after the start, so both filters begin with the same coefficients and state.
        alone[s] = together[s];
        filters.push_back(&together[s]);
        in.push_back(inputs[s].data());
        outputs.push_back(out[s].data());
      }
      // The split at 1234 leaves 1766 values for the second call. That call gives the right output
      // only if the first one stored its state, since the lone filter below takes all 3000 in one
      // go.
      const std::size_t first = 1234;
      kernel.high_pass(filters.data(), in.data(), first, outputs.data(), streams);
      for (std::size_t s = 0; s < streams; ++s) {
        in[s] += first;
        outputs[s] += first;
      }
      kernel.high_pass(filters.data(), in.data(), count - first, outputs.data(), streams);
      for (std::size_t s = 0; s < streams; ++s) {
        run_high_pass(alone[s], inputs[s].data(), count, expected[s].data());
        const std::string row =
            std::string(kernel.name) + " " + std::to_string(streams) + "/" + std::to_string(s);
        EXPECT_EQ(std::memcmp(out[s].data(), expected[s].data(), count * sizeof(double)), 0) << row;
        // Equal output alone could hide a state that goes wrong on the next call. The sizeof
        // covers the values only while the state is an array held inside the stream.
        EXPECT_EQ(
            std::memcmp(together[s].state.data(), alone[s].state.data(), sizeof alone[s].state), 0)
            << row;
      }
    }
  }
}

// Gains compared side by side against one bank, sharing the reference's energies, sum what each
// sums alone, before the delay is fixed and after.
TEST(DelaySums, SharedEnergiesGiveEachGainItsOwnSums) {
  const double rate = 8000;
  const double cutoff = 0.3;
  const std::vector<std::int16_t> sound = bench::make_speech_like(8000, 1.5);
  std::vector<float> reference(sound.size());
  for (std::size_t i = 0; i < sound.size(); ++i) {
    reference[i] = static_cast<float>(sound[i] / 32768.0);
  }
  const double scales[] = {16, 19.5, 27};
  constexpr std::size_t gains = 3;
  // Well below the length of the sound, so blocks are compared both while the delay is still open
  // and after it is fixed.
  constexpr std::uint64_t fix_after = 5000;
  std::vector<std::vector<std::int8_t>> levels(gains);
  for (std::size_t g = 0; g < gains; ++g) {
    int level = 0;
    for (const float x : reference) {
      // Each level moves one step towards the scaled sound, and down when equal: from 0 towards
      // 1.6 it goes 1, 2, 1, 2. With sound in -1 to 1 and a scale of at most 27 it stays within
      // -28 to 27, which fits an int8.
      level += scales[g] * x > level ? 1 : -1;
      levels[g].push_back(static_cast<std::int8_t>(level));
    }
  }
  reference_bank bank;
  start_reference_bank(bank, cutoff, rate);
  shared_energies shared;
  delay_sums together[gains];
  delay_sums alone[gains];
  for (std::size_t g = 0; g < gains; ++g) {
    start_delay_sums(together[g], cutoff, rate, scales[g], fix_after);
    start_delay_sums(alone[g], cutoff, rate, scales[g], fix_after);
  }
  constexpr std::size_t block = 1000;
  for (std::size_t done = 0; done < reference.size(); done += block) {
    const std::size_t length = std::min(block, reference.size() - done);
    // The bank takes each block once, before any gain is compared with it, and all six sums then
    // read that same block. The last block may be shorter than 1000.
    push_reference(bank, reference.data() + done, length, 0);
    for (std::size_t g = 0; g < gains; ++g) {
      push_levels(together[g], levels[g].data() + done, length, 0.5f);
      push_levels(alone[g], levels[g].data() + done, length, 0.5f);
      compare_filtered(together[g], bank, &shared);
      compare_filtered(alone[g], bank);
    }
  }
  // The reference and the levels are both finished before the last comparison, so that it covers
  // the tail that the filters still held back.
  finish_reference(bank);
  for (std::size_t g = 0; g < gains; ++g) {
    finish_levels(together[g]);
    finish_levels(alone[g]);
    compare_filtered(together[g], bank, &shared);
    compare_filtered(alone[g], bank);
    // Without this the test could pass on a sound too short to reach the fixed delay, and the
    // second half of its promise would go unchecked.
    ASSERT_TRUE(alone[g].fixed);
    EXPECT_EQ(together[g].best, alone[g].best) << g;
    EXPECT_TRUE(same_bits(together[g].decoded_energy, alone[g].decoded_energy)) << g;
    for (std::size_t d = 0; d < static_cast<std::size_t>(delay_count); ++d) {
      EXPECT_TRUE(same_bits(together[g].cross[d], alone[g].cross[d])) << g << " " << d;
      EXPECT_TRUE(same_bits(together[g].reference_energy[d], alone[g].reference_energy[d]))
          << g << " " << d;
    }
  }
}

}  // namespace
}  // namespace morvel::test
