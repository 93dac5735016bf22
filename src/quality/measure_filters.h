#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// The filters of the quality measure, run over a stream a block at a time: a windowed-sinc
// low-pass that looks kernel_half bits ahead, and a high-pass run twice.
namespace morvel {

constexpr int measure_kernel_half = 64;
constexpr int measure_kernel_taps = 2 * measure_kernel_half + 1;
using low_pass_kernel = std::array<float, measure_kernel_taps>;

// The low-pass's cutoff in cycles a bit: the lowest of half the input rate, 12 kHz and 0.475 of
// the bit rate.
double measure_cutoff(double input_rate, double bit_rate);

// The Kaiser-windowed sinc with cutoff (in cycles a bit), delayed by delay bits: tap k weighs the
// input k - kernel_half bits back. Its taps add up to 1, so a constant passes unchanged.
low_pass_kernel make_low_pass(double cutoff, double delay);

// The low-pass over a stream that is zero before its first value and after its last. Output j
// weighs inputs j - kernel_half .. j + kernel_half, so it comes once input j + kernel_half has;
// the outputs begin at index -lead.
struct low_pass_stream {
  low_pass_kernel taps{};
  std::vector<float> line;  // the inputs from the next output's index - kernel_half on
  std::vector<float> out;   // the outputs that the last call completed
  int lead = 0;
};

void start_low_pass(low_pass_stream& filter, const low_pass_kernel& taps, int lead);

// Filters the inputs that the line holds beyond what the outputs so far needed, into
// filter.out.
void complete_low_pass(low_pass_stream& filter);

// Takes count inputs, offset added to each, and leaves in filter.out the outputs they complete.
template <typename value>
void push_low_pass(low_pass_stream& filter, const value* input, std::size_t count, float offset) {
  const std::size_t old = filter.line.size();
  filter.line.resize(old + count);
  for (std::size_t i = 0; i < count; ++i) {
    filter.line[old + i] = static_cast<float>(input[i]) + offset;
  }
  complete_low_pass(filter);
}

// After the last input: leaves in filter.out the outputs up to index last + lead.
void finish_low_pass(low_pass_stream& filter);

struct biquad {
  double b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
};

// A 2nd-order Butterworth high-pass by the bilinear transform, its corner prewarped, run twice:
// the square of its magnitude, as a pass forward and one backward would give, and causal.
struct high_pass_stream {
  biquad f;
  // x[n-1], x[n-2] and y[n-1], y[n-2] of the first pass (the second's input), and v[n-1], v[n-2]
  // of the second.
  std::array<double, 6> state{};
};

void start_high_pass(high_pass_stream& filter, double corner, double rate);

// Filters count values of input into output.
void run_high_pass(high_pass_stream& filter, const float* input, std::size_t count, double* output);

// Filters streams streams of count values each side by side, filters[s] over inputs[s] into
// outputs[s], with the same values as run_high_pass gives each alone.
void run_high_passes(high_pass_stream* const* filters, const float* const* inputs,
                     std::size_t count, double* const* outputs, std::size_t streams);

}  // namespace morvel
