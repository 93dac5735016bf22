/*
 * Turns cutoff frequencies into the coefficients of the three sections and runs blocks through
 * them. The state stays in the filters passed in, so successive blocks continue one signal.
 */
#include "dmc/chip_filters.h"

namespace morvel {

namespace {

constexpr double pi = 3.14159265358979323846;

double rc_of(double cutoff_hz) {
  return 1 / (2 * pi * cutoff_hz);
}

}  // namespace

rc_high_pass make_rc_high_pass(double cutoff_hz, double rate, double last_in) {
  const double rc = rc_of(cutoff_hz);
  return {rc / (rc + 1 / rate), last_in, 0};
}

rc_low_pass make_rc_low_pass(double cutoff_hz, double rate) {
  const double dt = 1 / rate;
  return {dt / (rc_of(cutoff_hz) + dt), 0};
}

chip_filters make_chip_filters(double rate, double rest_output) {
  // The settled first section puts out 0, so the second one's last input is 0, not rest_output.
  return {make_rc_high_pass(chip_high_pass_1_hz, rate, rest_output),
          make_rc_high_pass(chip_high_pass_2_hz, rate, 0),
          make_rc_low_pass(chip_low_pass_hz, rate)};
}

void filter_block(chip_filters& f, double* values, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    values[i] = filter(f, values[i]);
  }
}

}  // namespace morvel
