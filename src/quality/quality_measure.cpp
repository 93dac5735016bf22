#include "quality/quality_measure.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace morvel {
namespace {

constexpr double pi = 3.14159265358979323846;

constexpr int kernel_half = 64;
constexpr int kernel_taps = 2 * kernel_half + 1;
constexpr double kaiser_beta = 8;
constexpr double cutoff_max_hz = 12000;
constexpr double cutoff_max_of_bit_rate = 0.475;
constexpr double high_pass_hz = 20;
constexpr double frame_seconds = 0.02;
// Frames more than 40 dB below the mean frame energy are left out of the segmental SNR.
constexpr double frame_energy_floor = 1e-4;
constexpr int delay_max_steps = quality_delay_max_bits * quality_delay_steps_per_bit;
// The reference is filtered this far beyond both ends so that every delay finds its values.
constexpr int delay_pad = quality_delay_max_bits;

using kernel = std::array<float, kernel_taps>;

// The modified Bessel function of order 0, by its power series.
double bessel_i0(double x) {
  double sum = 1;
  double term = 1;
  const double quarter_square = x * x / 4;
  for (int k = 1; term > sum * 1e-17; ++k) {
    term *= quarter_square / (static_cast<double>(k) * k);
    sum += term;
  }
  return sum;
}

// The Kaiser-windowed sinc with cutoff (in cycles a bit), delayed by delay bits: tap k weighs the
// input k - kernel_half bits back. Its taps add up to 1, so a constant passes unchanged.
kernel make_low_pass(double cutoff, double delay) {
  kernel taps{};
  const double window_norm = bessel_i0(kaiser_beta);
  double sum = 0;
  std::array<double, kernel_taps> exact{};
  for (int k = 0; k < kernel_taps; ++k) {
    const double t = k - kernel_half - delay;
    const double edge = t / kernel_half;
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
    taps[k] = static_cast<float>(exact[k] / sum);
  }
  return taps;
}

// Filters input (count values, zero beyond both ends) into count + 2 * pad values, the first of
// them at index -pad.
std::vector<float> low_pass(const std::vector<float>& input, const kernel& taps, int pad) {
  const std::size_t count = input.size();
  const std::size_t offset = static_cast<std::size_t>(kernel_half + pad);
  std::vector<float> padded(count + 2 * offset, 0.0f);
  std::copy(input.begin(), input.end(), padded.begin() + static_cast<std::ptrdiff_t>(offset));
  std::vector<float> out(count + 2 * static_cast<std::size_t>(pad));
  // Tap by tap over short blocks: the inner loop has no carried sum, so it vectorises, and the
  // block stays in the first-level cache.
  constexpr std::size_t block = 512;
  std::array<float, block> sums{};
  for (std::size_t start = 0; start < out.size(); start += block) {
    const std::size_t length = std::min(block, out.size() - start);
    std::fill(sums.begin(), sums.end(), 0.0f);
    for (std::size_t k = 0; k < taps.size(); ++k) {
      const float weight = taps[k];
      const float* source = padded.data() + start + 2 * kernel_half - k;
      for (std::size_t j = 0; j < length; ++j) {
        sums[j] += weight * source[j];
      }
    }
    std::copy(sums.begin(), sums.begin() + static_cast<std::ptrdiff_t>(length),
              out.begin() + static_cast<std::ptrdiff_t>(start));
  }
  return out;
}

struct biquad {
  double b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
};

// A 2nd-order Butterworth high-pass by the bilinear transform, its corner prewarped.
biquad make_high_pass(double corner, double rate) {
  const double k = std::tan(pi * corner / rate);
  const double q_inverse = std::sqrt(2.0);
  const double norm = 1 / (1 + k * q_inverse + k * k);
  biquad f;
  f.b0 = norm;
  f.b1 = -2 * norm;
  f.b2 = norm;
  f.a1 = 2 * (k * k - 1) * norm;
  f.a2 = (1 - k * q_inverse + k * k) * norm;
  return f;
}

// Runs the filter forward and then backward over both signals, which leaves no phase shift.
// The two run in one loop so that their recursions overlap.
void zero_phase_high_pass(const biquad& f, std::vector<double>& a, std::vector<double>& b) {
  const std::size_t count = a.size();
  for (int pass = 0; pass < 2; ++pass) {
    double ax1 = 0, ax2 = 0, ay1 = 0, ay2 = 0;
    double bx1 = 0, bx2 = 0, by1 = 0, by2 = 0;
    for (std::size_t n = 0; n < count; ++n) {
      const std::size_t i = pass == 0 ? n : count - 1 - n;
      const double ax = a[i];
      const double bx = b[i];
      const double ay = f.b0 * ax + f.b1 * ax1 + f.b2 * ax2 - f.a1 * ay1 - f.a2 * ay2;
      const double by = f.b0 * bx + f.b1 * bx1 + f.b2 * bx2 - f.a1 * by1 - f.a2 * by2;
      ax2 = ax1;
      ax1 = ax;
      ay2 = ay1;
      ay1 = ay;
      bx2 = bx1;
      bx1 = bx;
      by2 = by1;
      by1 = by;
      a[i] = ay;
      b[i] = by;
    }
  }
}

double sum_of_squares(const double* x, std::size_t count) {
  double sum = 0;
  for (std::size_t i = 0; i < count; ++i) {
    sum += x[i] * x[i];
  }
  return sum;
}

double snr_db(double signal_energy, double error_energy) {
  if (!(signal_energy > 0)) {
    return 0;
  }
  if (error_energy <= signal_energy * std::pow(10.0, -quality_snr_max_db / 10)) {
    return quality_snr_max_db;
  }
  return 10 * std::log10(signal_energy / error_energy);
}

// The decoded signal filtered once, the reference filtered at every eighth of a bit of delay,
// and the buffers that one delay's comparison works in.
struct comparison {
  std::vector<float> decoded;
  std::array<std::vector<float>, quality_delay_steps_per_bit> reference;
  biquad high_pass;
  std::vector<double> error;
  std::vector<double> aligned;
};

// Lines the reference up with steps eighths of a bit of delay, and leaves the high-passed error
// and reference in c.error and c.aligned.
void compare_at(comparison& c, int steps) {
  int whole = steps / quality_delay_steps_per_bit;
  if (steps % quality_delay_steps_per_bit < 0) {
    --whole;
  }
  const auto& shifted =
      c.reference[static_cast<std::size_t>(steps - whole * quality_delay_steps_per_bit)];
  const std::size_t count = c.decoded.size();
  const float* source = shifted.data() + delay_pad - whole;
  double error_sum = 0;
  for (std::size_t i = 0; i < count; ++i) {
    c.aligned[i] = source[i];
    c.error[i] = static_cast<double>(c.decoded[i]) - source[i];
    error_sum += c.error[i];
  }
  const double error_mean = error_sum / static_cast<double>(count);
  for (double& e : c.error) {
    e -= error_mean;
  }
  zero_phase_high_pass(c.high_pass, c.error, c.aligned);
}

double snr_at(comparison& c, int steps) {
  compare_at(c, steps);
  const std::size_t count = c.error.size();
  return snr_db(sum_of_squares(c.aligned.data(), count), sum_of_squares(c.error.data(), count));
}

// Tries each step in turn and keeps the first with the highest SNR; best holds the step to beat.
void search(comparison& c, const std::vector<int>& steps, int& best, double& best_snr) {
  for (const int step : steps) {
    if (step < -delay_max_steps || step > delay_max_steps) {
      continue;
    }
    const double snr = snr_at(c, step);
    if (snr > best_snr) {
      best_snr = snr;
      best = step;
    }
  }
}

double segmental_snr_db(const std::vector<double>& reference, const std::vector<double>& error,
                        double bit_rate) {
  const std::size_t count = reference.size();
  const auto frame_bits =
      std::max<std::size_t>(1, static_cast<std::size_t>(std::lround(frame_seconds * bit_rate)));
  const std::size_t frames = std::max<std::size_t>(1, count / frame_bits);
  const std::size_t length = std::min(frame_bits, count);
  std::vector<double> reference_energy(frames);
  std::vector<double> error_energy(frames);
  double energy_sum = 0;
  for (std::size_t f = 0; f < frames; ++f) {
    reference_energy[f] = sum_of_squares(reference.data() + f * length, length);
    error_energy[f] = sum_of_squares(error.data() + f * length, length);
    energy_sum += reference_energy[f];
  }
  const double floor = frame_energy_floor * energy_sum / static_cast<double>(frames);
  double snr_sum = 0;
  std::size_t counted = 0;
  for (std::size_t f = 0; f < frames; ++f) {
    if (!(reference_energy[f] > 0) || reference_energy[f] < floor) {
      continue;
    }
    const double snr = error_energy[f] > 0 ? 10 * std::log10(reference_energy[f] / error_energy[f])
                                           : quality_frame_snr_max_db;
    snr_sum += std::clamp(snr, quality_frame_snr_min_db, quality_frame_snr_max_db);
    ++counted;
  }
  return counted == 0 ? 0 : snr_sum / static_cast<double>(counted);
}

// The signal less its mean, so that the zero padding of the low-pass adds no step at the ends;
// in between this is the same as taking the error's mean away afterwards.
template <typename value>
std::vector<float> centred(const value* x, std::size_t count) {
  double sum = 0;
  for (std::size_t i = 0; i < count; ++i) {
    sum += static_cast<double>(x[i]);
  }
  const double mean = sum / static_cast<double>(count);
  std::vector<float> out(count);
  for (std::size_t i = 0; i < count; ++i) {
    out[i] = static_cast<float>(static_cast<double>(x[i]) - mean);
  }
  return out;
}

}  // namespace

bool lost_track(float reference_value, int level) {
  return std::fabs(static_cast<double>(level) - (static_cast<double>(reference_value) - 0.5)) > 1.5;
}

quality_figures measure_quality(const float* reference, const std::int8_t* levels,
                                std::size_t count, double input_rate, double bit_rate) {
  quality_figures figures;
  if (count == 0) {
    return figures;
  }
  std::size_t lost = 0;
  for (std::size_t i = 0; i < count; ++i) {
    lost += lost_track(reference[i], levels[i]) ? 1 : 0;
  }
  figures.lost_share = static_cast<double>(lost) / static_cast<double>(count);
  if (!(input_rate > 0) || !(bit_rate > 2 * high_pass_hz)) {
    return figures;
  }

  const double cutoff =
      std::min({input_rate / 2, cutoff_max_hz, cutoff_max_of_bit_rate * bit_rate}) / bit_rate;
  comparison c;
  c.decoded = low_pass(centred(levels, count), make_low_pass(cutoff, 0), 0);
  const std::vector<float> reference_centred = centred(reference, count);
  for (std::size_t f = 0; f < c.reference.size(); ++f) {
    const double delay = static_cast<double>(f) / quality_delay_steps_per_bit;
    c.reference[f] = low_pass(reference_centred, make_low_pass(cutoff, delay), delay_pad);
  }
  c.high_pass = make_high_pass(high_pass_hz, bit_rate);
  c.error.resize(count);
  c.aligned.resize(count);

  // Whole bits first, nearest to no delay first so that a tie keeps the smaller delay; then the
  // eighths on either side of the best whole bit.
  int best = 0;
  double best_snr = snr_at(c, 0);
  std::vector<int> steps;
  for (int whole = 1; whole <= quality_delay_max_bits; ++whole) {
    steps.push_back(whole * quality_delay_steps_per_bit);
    steps.push_back(-whole * quality_delay_steps_per_bit);
  }
  search(c, steps, best, best_snr);
  const int centre = best;
  steps.clear();
  for (int eighth = 1; eighth < quality_delay_steps_per_bit; ++eighth) {
    steps.push_back(centre + eighth);
    steps.push_back(centre - eighth);
  }
  search(c, steps, best, best_snr);

  compare_at(c, best);
  figures.snr_db = best_snr;
  figures.segmental_snr_db = segmental_snr_db(c.aligned, c.error, bit_rate);
  figures.delay_bits = static_cast<double>(best) / quality_delay_steps_per_bit;
  return figures;
}

}  // namespace morvel
