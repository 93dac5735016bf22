/*
 * Turns sums of energies into SNR figures. One path scores a fit at each delay, with a fixed or
 * fitted gain, and picks the best delay. The other gathers signal and error energies into frames,
 * files each closed frame's clamped SNR under its signal energy, and averages the bins that are
 * loud enough at the end. A tally must be started before it takes values, since that sizes its
 * bins.
 */
#include "quality/measure_engine.h"

#include <algorithm>
#include <cmath>

namespace morvel {

namespace {

// Frames more than 40 dB below the mean frame energy are left out of the segmental SNR.
constexpr double quiet_frame_share = 1e-4;
constexpr double frame_energy_lowest_db = -200;

// An energy of 1 is 0 dB and falls in bin (0 + 200) * 100 = 20000. Energies beyond either end go
// to the first or last bin.
int energy_bin(double energy) {
  const double position =
      (10 * std::log10(energy) - frame_energy_lowest_db) * frame_energy_bins_per_db;
  return static_cast<int>(std::clamp(std::floor(position), 0.0, frame_energy_bins - 1.0));
}

double bin_centre_energy(int bin) {
  const double db = (bin + 0.5) / frame_energy_bins_per_db + frame_energy_lowest_db;
  return std::pow(10.0, db / 10);
}

}  // namespace

double snr_db(double signal_energy, double error_energy) {
  if (!(signal_energy > 0)) {
    return 0;
  }
  // This also takes in an error of zero, or one just below it from rounding, which the logarithm
  // could not.
  if (error_energy <= signal_energy * std::pow(10.0, -snr_max_db / 10)) {
    return snr_max_db;
  }
  return 10 * std::log10(signal_energy / error_energy);
}

double gain_of(const fit_sums& sums, gain_rule rule) {
  if (!rule.fitted) {
    return rule.scale;
  }
  return sums.sound > 0 ? sums.cross / sums.sound : 0;
}

double fit_snr_db(const fit_sums& sums, gain_rule rule) {
  if (rule.fitted) {
    if (!(sums.sound > 0)) {
      return 0;
    }
    // The energy of the sound at the least-squares gain cross / sound; what remains of the output
    // is the error. Output 10, cross 6 and sound 4 give a fit of 9 and an error of 1, about 9.5
    // dB.
    const double fit = sums.cross * sums.cross / sums.sound;
    return snr_db(fit, sums.output - fit);
  }
  const double signal = rule.scale * rule.scale * sums.sound;
  const double error = sums.output - 2 * rule.scale * sums.cross + signal;
  return snr_db(signal, std::max(error, 0.0));
}

int best_delay(const fit_sums* at_delay, int max, gain_rule rule) {
  int best = 0;
  double best_snr = fit_snr_db(at_delay[max], rule);
  for (int distance = 1; distance <= max; ++distance) {
    for (const int delay : {distance, -distance}) {
      const double snr = fit_snr_db(at_delay[max + delay], rule);
      // Ties are settled by the order of the search, 0, 1, -1, 2, -2 and so on, together with the
      // strict comparison.
      if (snr > best_snr) {
        best_snr = snr;
        best = delay;
      }
    }
  }
  return best;
}

void start_frame_tally(frame_tally& tally, double rate) {
  tally = frame_tally{};
  // At 48000 values a second a frame has 960. A length of 0 would never match the count, so no
  // frame would close.
  tally.frame_length =
      std::max<std::size_t>(1, static_cast<std::size_t>(std::lround(frame_seconds * rate)));
  tally.bin_snr_sum.assign(frame_energy_bins, 0.0);
  tally.bin_frames.assign(frame_energy_bins, 0);
}

void close_frame(frame_tally& t) {
  const double energy = t.signal;
  ++t.frames;
  t.frames_energy += energy;
  t.closed_signal += t.signal;
  t.closed_error += t.error;
  // A silent frame still lowers the mean frame energy through frames, but has no SNR to average.
  if (energy > 0) {
    const auto bin = static_cast<std::size_t>(energy_bin(energy));
    t.bin_snr_sum[bin] += std::clamp(snr_db(energy, t.error), frame_snr_min_db, frame_snr_max_db);
    ++t.bin_frames[bin];
  }
  t.filled = 0;
  t.signal = 0;
  t.error = 0;
}

void tally_values(frame_tally& t, const double* signal, const double* error, std::size_t count) {
  // The frame's sums in registers, not in the tally, between the frames' ends.
  double frame_signal = t.signal;
  double frame_error = t.error;
  std::size_t filled = t.filled;
  for (std::size_t i = 0; i < count; ++i) {
    frame_signal += signal[i];
    frame_error += error[i];
    if (++filled == t.frame_length) {
      // close_frame reads the tally, so the sums go back into it first.
      t.signal = frame_signal;
      t.error = frame_error;
      close_frame(t);
      frame_signal = 0;
      frame_error = 0;
      filled = 0;
    }
  }
  t.signal = frame_signal;
  t.error = frame_error;
  t.filled = filled;
}

double segmental_snr_db(frame_tally& t, double silent_db) {
  if (t.frames == 0 && t.filled != 0) {
    close_frame(t);
  }
  if (t.frames == 0) {
    return silent_db;
  }
  const double floor = quiet_frame_share * t.frames_energy / static_cast<double>(t.frames);
  double snr_sum = 0;
  std::uint64_t counted = 0;
  for (int bin = 0; bin < frame_energy_bins; ++bin) {
    const auto b = static_cast<std::size_t>(bin);
    // Whole bins are kept or left out. With a mean frame energy of 1 the floor is -40 dB: bin
    // 16000, centred on -39.995 dB, counts and bin 15999 does not.
    if (t.bin_frames[b] != 0 && bin_centre_energy(bin) >= floor) {
      snr_sum += t.bin_snr_sum[b];
      counted += t.bin_frames[b];
    }
  }
  return counted == 0 ? silent_db : snr_sum / static_cast<double>(counted);
}

}  // namespace morvel
