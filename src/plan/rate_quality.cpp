/*
 * Scores an encoded stream by how closely what the console would play of it follows the sound.
 * make_reference must come first: it resamples the sound to 44100 Hz, band-limits it, filters it
 * and leaves the result in a quality_reference. stream_quality_db then turns a stream's bits into
 * counter levels, renders them, resamples them to the same rate and finds the delay and gain that
 * fit best before tallying the error. It only reads the reference, so one reference serves streams
 * of different rates.
 */
#include "plan/rate_quality.h"

#include <algorithm>
#include <array>

#include "dmc/chip_render.h"
#include "dmc/dmc_encoder.h"
#include "quality/measure_engine.h"
#include "quality/measure_filters.h"
#include "resample/resampler.h"

namespace morvel {

namespace {

// The search covers delays -4..4, so at_delay has 2 * 4 + 1 = 9 entries and delay d sits at index
// 4 + d.
constexpr int delay_max = 4;
constexpr gain_rule fitted_gain = {true, 1};

// The whole of samples at output_rate; empty when the rates are too far apart.
std::vector<float> resampled(const std::vector<float>& samples, double input_rate,
                             double output_rate) {
  resampler r;
  if (start_resampler(r, input_rate, output_rate) != 0) {
    return {};
  }
  // Sized for the most the resampler can give, then cut below to the count it really wrote.
  std::vector<float> out(max_resampled(r, samples.size()));
  std::size_t made = resample(r, samples.data(), samples.size(), out.data());
  std::vector<float> tail(max_resampled(r, 0));
  // The null input of no samples draws out what the resampler still holds; without it the end of
  // the sound would be missing.
  const std::size_t flushed = resample(r, nullptr, 0, tail.data());
  out.resize(made);
  out.insert(out.end(), tail.begin(), tail.begin() + static_cast<std::ptrdiff_t>(flushed));
  made += flushed;
  return out;
}

// The console's low-pass at 44100 Hz, as a windowed sinc, over a signal that is zero outside.
std::vector<float> console_low_pass(const std::vector<float>& x) {
  // The cutoff is given as a share of the rate: 14000 / 44100, about 0.317.
  const low_pass_kernel taps = make_low_pass(console_cutoff_hz / reference_rate, 0);
  const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(x.size());
  std::vector<float> y(x.size());
  // Tap measure_kernel_half weighs x[j] itself, so the output keeps the input's length and place.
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

// What the console plays of the stream, one value a bit.
std::vector<float> played_bits(const std::vector<std::uint8_t>& stream, int start_level,
                               double stream_rate) {
  std::vector<std::uint8_t> preview;
  preview.reserve(8 * stream.size());
  int level = start_level;
  for (const std::uint8_t byte : stream) {
    for (int bit = 0; bit < 8; ++bit) {
      // Bits play from the lowest up. Away from the limits a byte 0x03 moves the counter up 2 and
      // then down 6, a net -4; at a limit a further step leaves it where it is.
      level =
          (byte >> bit & 1) != 0 ? std::min(level + 1, level_max) : std::max(level - 1, level_min);
      preview.push_back(preview_sample(level));
    }
  }
  chip_render render;
  start_chip_render(render, stream_rate, start_level);
  std::vector<float> played(preview.size());
  render_preview_samples(render, preview.data(), preview.size(), played.data());
  return played;
}

// The reference at index i - delay, silent outside it.
float delayed(const std::vector<float>& reference, std::size_t i, int delay) {
  // Signed, so that an index before the start is seen as negative instead of wrapping: i = 1 with
  // delay 2 gives -1, hence silence. A negative delay reads ahead.
  const auto j = static_cast<std::ptrdiff_t>(i) - delay;
  return j < 0 || j >= static_cast<std::ptrdiff_t>(reference.size())
             ? 0.0f
             : reference[static_cast<std::size_t>(j)];
}

}  // namespace

int make_reference(const std::vector<float>& sound, double rate, quality_reference& reference) {
  std::vector<float> at_reference_rate = resampled(sound, rate, reference_rate);
  if (at_reference_rate.empty()) {
    return -1;
  }
  reference.samples = console_low_pass(at_reference_rate);
  chip_filters filters = make_chip_filters(reference_rate, 0);
  // One filters object runs through the whole loop, so the samples must go in order.
  for (float& value : reference.samples) {
    value = static_cast<float>(filter(filters, value));
  }
  return 0;
}

double stream_quality_db(const quality_reference& reference,
                         const std::vector<std::uint8_t>& stream, int start_level,
                         double stream_rate) {
  const std::vector<float>& wanted = reference.samples;
  std::vector<float> played =
      resampled(played_bits(stream, start_level, stream_rate), stream_rate, reference_rate);
  // The comparison runs over the reference's length: a longer output is cut, and a shorter one
  // counts as silence from its end on.
  played.resize(wanted.size(), 0.0f);
  std::array<fit_sums, 2 * delay_max + 1> at_delay{};
  double reference_energy = 0;
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    const double o = played[i];
    reference_energy += static_cast<double>(wanted[i]) * wanted[i];
    // One pass gathers the sums for all the delays; the output stays put and the reference shifts
    // against it.
    for (int d = -delay_max; d <= delay_max; ++d) {
      const double s = delayed(wanted, i, d);
      fit_sums& sums = at_delay[static_cast<std::size_t>(delay_max + d)];
      sums.output += o * o;
      sums.cross += o * s;
      sums.sound += s * s;
    }
  }
  // Silence has no error that counts: it constrains no choice.
  if (!(reference_energy > 0)) {
    // The negated test also takes an empty reference, whose energy stays 0, and a NaN.
    return frame_snr_max_db;
  }
  const int delay = best_delay(at_delay.data(), delay_max, fitted_gain);
  const double gain = gain_of(at_delay[static_cast<std::size_t>(delay_max + delay)], fitted_gain);
  frame_tally frames;
  start_frame_tally(frames, reference_rate);
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    // The gain scales the reference, not the output, so fitted is the signal and miss is all that
    // the output adds to it or lacks.
    const double fitted = gain * delayed(wanted, i, delay);
    const double miss = played[i] - fitted;
    tally_value(frames, fitted * fitted, miss * miss);
  }
  // An output that follows none of the reference has no fitted frame: all error.
  return segmental_snr_db(frames, frame_snr_min_db);
}

}  // namespace morvel
