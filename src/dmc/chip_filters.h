#pragma once

#include <cstddef>

// The console's output filters: first-order sections at the bit rate, each with RC = 1 / (2 pi f)
// and dt = 1 / bit rate, run in this order on the mixer's output.
namespace morvel {

constexpr double chip_high_pass_1_hz = 90;
constexpr double chip_high_pass_2_hz = 440;
constexpr double chip_low_pass_hz = 14000;

// y[n] = a * (y[n - 1] + x[n] - x[n - 1]), with a = RC / (RC + dt).
struct rc_high_pass {
  double a = 0;
  double last_in = 0;
  double last_out = 0;
};

// y[n] = y[n - 1] + b * (x[n] - y[n - 1]), with b = dt / (RC + dt).
struct rc_low_pass {
  double b = 0;
  double last_out = 0;
};

rc_high_pass make_rc_high_pass(double cutoff_hz, double rate, double last_in);
rc_low_pass make_rc_low_pass(double cutoff_hz, double rate);

inline double filter(rc_high_pass& f, double x) {
  f.last_out = f.a * (f.last_out + x - f.last_in);
  f.last_in = x;
  return f.last_out;
}

inline double filter(rc_low_pass& f, double x) {
  f.last_out += f.b * (x - f.last_out);
  return f.last_out;
}

// The three filters in order.
struct chip_filters {
  rc_high_pass first;
  rc_high_pass second;
  rc_low_pass last;
};

// Filters settled on a mixer output that has rested at rest_output forever: the first high-pass
// remembers it as its last input, and every output starts at 0.
chip_filters make_chip_filters(double rate, double rest_output);

inline double filter(chip_filters& f, double x) {
  return filter(f.last, filter(f.second, filter(f.first, x)));
}

// Filters count values in place.
void filter_block(chip_filters& f, double* values, std::size_t count);

}  // namespace morvel
