#include "plan/rate_quality.h"

#include <algorithm>
#include <cmath>

#include "quality/measure_filters.h"
#include "resample/resampler.h"

namespace morvel {

namespace {

constexpr int delay_max = 4;
constexpr double frame_seconds = 0.02;
constexpr double frame_snr_min_db = -10;
constexpr double frame_snr_max_db = 35;
constexpr double frame_floor = 1e-4;  // 40 dB below the mean frame's energy

// The whole of samples at output_rate; empty when the rates are too far apart.
std::vector<float> resampled(const std::vector<float>& samples, double input_rate,
                             double output_rate) {
  resampler r;
  if (start_resampler(r, input_rate, output_rate) != 0) {
    return {};
  }
  std::vector<float> out(max_resampled(r, samples.size()));
  std::size_t made = resample(r, samples.data(), samples.size(), out.data());
  std::vector<float> tail(max_resampled(r, 0));
  const std::size_t flushed = resample(r, nullptr, 0, tail.data());
  out.resize(made);
  out.insert(out.end(), tail.begin(), tail.begin() + static_cast<std::ptrdiff_t>(flushed));
  made += flushed;
  return out;
}

// The console's low-pass at 44100 Hz, as a windowed sinc, over a signal that is zero outside.
std::vector<float> console_low_pass(const std::vector<float>& x) {
  const low_pass_kernel taps = make_low_pass(console_cutoff_hz / reference_rate, 0);
  const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(x.size());
  std::vector<float> y(x.size());
  for (std::ptrdiff_t j = 0; j < n; ++j) {
    // Tap k weighs input j + half - k: the taps that meet the signal.
    const std::ptrdiff_t first = std::max<std::ptrdiff_t>(0, j + measure_kernel_half - (n - 1));
    const std::ptrdiff_t last =
        std::min<std::ptrdiff_t>(measure_kernel_taps - 1, j + measure_kernel_half);
    float sum = 0;
    for (std::ptrdiff_t k = first; k <= last; ++k) {
      sum += taps[static_cast<std::size_t>(k)] *
             x[static_cast<std::size_t>(j + measure_kernel_half - k)];
    }
    y[static_cast<std::size_t>(j)] = sum;
  }
  return y;
}

double mean_of(const std::vector<float>& x, std::size_t count) {
  double sum = 0;
  for (std::size_t i = 0; i < count; ++i) {
    sum += x[i];
  }
  return count != 0 ? sum / static_cast<double>(count) : 0;
}

// The wanted signal, the reference scaled, and the played one, both without their means over
// the reference's length, the played one with delay_max zeros either side so that every delay
// reads within it.
struct aligned_signals {
  std::vector<float> wanted;
  std::vector<float> played;
};

aligned_signals align(const std::vector<float>& reference, double scale,
                      const std::vector<float>& played) {
  const std::size_t count = reference.size();
  const double reference_mean = mean_of(reference, count) * scale;
  const double played_mean = mean_of(played, std::min(count, played.size()));
  aligned_signals a;
  a.wanted.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    a.wanted[i] = static_cast<float>(reference[i] * scale - reference_mean);
  }
  a.played.assign(count + 2 * delay_max, 0.0f);
  for (std::size_t i = 0; i < count && i < played.size(); ++i) {
    a.played[i + delay_max] = static_cast<float>(played[i] - played_mean);
  }
  return a;
}

// The segmental SNR with the played signal delayed by delay samples.
double segmental_snr(const aligned_signals& a, int delay) {
  const std::size_t count = a.wanted.size();
  const std::size_t frame = static_cast<std::size_t>(frame_seconds * reference_rate);
  const float* const got = a.played.data() + delay_max + delay;
  std::vector<double> signal;
  std::vector<double> error;
  for (std::size_t start = 0; start < count; start += frame) {
    const std::size_t end = std::min(count, start + frame);
    if (end - start < frame && start != 0) {
      break;
    }
    float s = 0;
    float e = 0;
    for (std::size_t i = start; i < end; ++i) {
      const float want = a.wanted[i];
      const float miss = want - got[i];
      s += want * want;
      e += miss * miss;
    }
    signal.push_back(s);
    error.push_back(e);
  }
  double mean_signal = 0;
  for (const double s : signal) {
    mean_signal += s;
  }
  mean_signal /= static_cast<double>(std::max<std::size_t>(1, signal.size()));
  double sum = 0;
  std::size_t frames = 0;
  for (std::size_t f = 0; f < signal.size(); ++f) {
    if (signal[f] < frame_floor * mean_signal || signal[f] == 0) {
      continue;
    }
    const double snr = error[f] > 0 ? 10 * std::log10(signal[f] / error[f]) : frame_snr_max_db;
    sum += std::clamp(snr, frame_snr_min_db, frame_snr_max_db);
    ++frames;
  }
  // Silence has no error that counts: it constrains no choice.
  return frames != 0 ? sum / static_cast<double>(frames) : frame_snr_max_db;
}

}  // namespace

int make_reference(const std::vector<float>& sound, double rate, quality_reference& reference) {
  std::vector<float> at_reference_rate = resampled(sound, rate, reference_rate);
  if (at_reference_rate.empty()) {
    return -1;
  }
  reference.samples = console_low_pass(at_reference_rate);
  return 0;
}

double stream_quality_db(const quality_reference& reference, double levels_per_full_scale,
                         const std::vector<std::uint8_t>& stream, int start_level,
                         double stream_rate) {
  // The counter's levels, -32..31, are centred on -0.5.
  std::vector<float> levels;
  levels.reserve(8 * stream.size());
  int level = start_level;
  for (const std::uint8_t byte : stream) {
    for (int bit = 0; bit < 8; ++bit) {
      level = (byte >> bit & 1) != 0 ? std::min(level + 1, 31) : std::max(level - 1, -32);
      levels.push_back(static_cast<float>(level) + 0.5f);
    }
  }
  // Resampling band-limits the counter to half the stream's rate; only where that is above the
  // console's cutoff does the console's low-pass take anything more away.
  std::vector<float> played = resampled(levels, stream_rate, reference_rate);
  if (stream_rate / 2 > console_cutoff_hz) {
    played = console_low_pass(played);
  }
  const aligned_signals aligned = align(reference.samples, levels_per_full_scale, played);
  double best = -1e300;
  for (int delay = -delay_max; delay <= delay_max; ++delay) {
    best = std::max(best, segmental_snr(aligned, delay));
  }
  return best;
}

}  // namespace morvel
