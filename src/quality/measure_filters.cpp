/*
 * Builds and runs the filters that signals pass before they are compared: a windowed-sinc low-pass
 * that can also delay by a fraction of a value, then a high-pass. Both keep their state between
 * calls, so a signal can come in blocks. A low-pass is started, fed, and finished once to flush
 * its tail; its out holds only the latest block's outputs, which the high-pass must take before
 * the next.
 */
#include "quality/measure_filters.h"

#include <cmath>

#include "quality/measure_kernels.h"

namespace morvel {
namespace {

constexpr double pi = 3.14159265358979323846;
constexpr double kaiser_beta = 8;
constexpr double cutoff_max_hz = 12000;
constexpr double cutoff_max_of_bit_rate = 0.475;
constexpr std::size_t history = 2 * measure_kernel_half;

// The modified Bessel function of order 0, by its power series.
double bessel_i0(double x) {
  double sum = 1;
  double term = 1;
  const double quarter_square = x * x / 4;
  // Each term is the last times (x * x / 4) / (k * k); the loop ends once a term is too small to
  // change the sum in a double.
  for (int k = 1; term > sum * 1e-17; ++k) {
    term *= quarter_square / (static_cast<double>(k) * k);
    sum += term;
  }
  return sum;
}

// Filters the line into out: as many outputs as the line holds inputs beyond the history.
void filter_line(low_pass_stream& filter) {
  const std::size_t count = filter.line.size() - history;
  filter.out.resize(count);
  best_measure_kernel().low_pass(filter.line.data(), filter.taps.data(), filter.taps.size(), count,
                                 filter.out.data());
  // The inputs kept are those that the next block's first outputs still weigh.
  filter.line.erase(filter.line.begin(), filter.line.end() - static_cast<std::ptrdiff_t>(history));
}

}  // namespace

double measure_cutoff(double input_rate, double bit_rate) {
  // The result is in cycles per bit: an input rate of 48000 and a bit rate of 64000 give 12000 /
  // 64000 = 0.1875.
  return std::min({input_rate / 2, cutoff_max_hz, cutoff_max_of_bit_rate * bit_rate}) / bit_rate;
}

low_pass_kernel make_low_pass(double cutoff, double delay) {
  low_pass_kernel taps{};
  const double window_norm = bessel_i0(kaiser_beta);
  double sum = 0;
  std::array<double, measure_kernel_taps> exact{};
  for (int k = 0; k < measure_kernel_taps; ++k) {
    const double t = k - measure_kernel_half - delay;
    const double edge = t / measure_kernel_half;
    // A fractional delay pushes the outermost tap beyond the window, where the square root would
    // have no real value; that tap stays 0.
    if (edge * edge > 1) {
      continue;
    }
    const double window = bessel_i0(kaiser_beta * std::sqrt(1 - edge * edge)) / window_norm;
    const double x = 2 * cutoff * t;
    const double sinc = x == 0 ? 1 : std::sin(pi * x) / (pi * x);
    exact[static_cast<std::size_t>(k)] = 2 * cutoff * sinc * window;
    sum += exact[static_cast<std::size_t>(k)];
  }
  for (std::size_t k = 0; k < taps.size(); ++k) {
    // Dividing by the sum gives a constant input a gain of 1 at every delay, so the delayed copies
    // keep the same level.
    taps[k] = static_cast<float>(exact[k] / sum);
  }
  return taps;
}

void start_low_pass(low_pass_stream& filter, const low_pass_kernel& taps, int lead) {
  filter.taps = taps;
  filter.lead = lead;
  // Output -lead weighs the inputs from -lead - kernel_half on, all of them zero before input 0.
  filter.line.assign(static_cast<std::size_t>(measure_kernel_half + lead), 0.0f);
  filter.out.clear();
}

void complete_low_pass(low_pass_stream& filter) {
  if (filter.line.size() <= history) {
    // Clearing keeps the last block's outputs from being taken twice.
    filter.out.clear();
    return;
  }
  filter_line(filter);
}

// Over its whole life a stream gives its input count plus twice the lead: 1000 inputs with a lead
// of 6 give 1012 outputs, for indices -6 to 1005.
void finish_low_pass(low_pass_stream& filter) {
  filter.line.resize(
      filter.line.size() + static_cast<std::size_t>(measure_kernel_half + filter.lead), 0.0f);
  filter_line(filter);
}

void start_high_pass(high_pass_stream& filter, double corner, double rate) {
  const double k = std::tan(pi * corner / rate);
  const double q_inverse = std::sqrt(2.0);
  const double norm = 1 / (1 + k * q_inverse + k * k);
  // The first three coefficients sum to zero, so a constant input dies away.
  filter.f = {norm, -2 * norm, norm, 2 * (k * k - 1) * norm, (1 - k * q_inverse + k * k) * norm};
  filter.state.fill(0);
}

void run_high_pass(high_pass_stream& filter, const float* input, std::size_t count,
                   double* output) {
  const biquad& f = filter.f;
  double x1 = filter.state[0], x2 = filter.state[1], y1 = filter.state[2], y2 = filter.state[3];
  double v1 = filter.state[4], v2 = filter.state[5];
  for (std::size_t i = 0; i < count; ++i) {
    const double x = input[i];
    const double y = f.b0 * x + f.b1 * x1 + f.b2 * x2 - f.a1 * y1 - f.a2 * y2;
    // The same section runs a second time on its own output, so y1 and y2 serve as the first
    // pass's outputs and the second's inputs. They shift only after both passes have read them.
    const double v = f.b0 * y + f.b1 * y1 + f.b2 * y2 - f.a1 * v1 - f.a2 * v2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    v2 = v1;
    v1 = v;
    output[i] = v;
  }
  filter.state = {x1, x2, y1, y2, v1, v2};
}

// One count holds for every stream, which is why high_pass_levels runs a gain with a different
// number of outputs on its own.
void run_high_passes(high_pass_stream* const* filters, const float* const* inputs,
                     std::size_t count, double* const* outputs, std::size_t streams) {
  best_measure_kernel().high_pass(filters, inputs, count, outputs, streams);
}

}  // namespace morvel
