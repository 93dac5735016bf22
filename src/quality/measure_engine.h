#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// What every quality figure shares, whichever signals it compares: the SNR of two energies, the
// fit of the sound's gain, the choice of the delay, and the segmental SNR's frames. A figure
// differs from another only in its settings: the filters that its signals pass, the delays it
// tries and whether the sound's gain is fitted or fixed.
namespace morvel {

// A frame's SNR is clamped to this range before the frames are averaged.
constexpr double frame_snr_min_db = -10;
constexpr double frame_snr_max_db = 35;
// The SNR when the error vanishes.
constexpr double snr_max_db = 150;
constexpr double frame_seconds = 0.02;
// Frames' signal energies are sorted into bins this many to a decibel, from 10^-20 to 10^20.
constexpr int frame_energy_bins_per_db = 100;
constexpr int frame_energy_bins = 400 * frame_energy_bins_per_db;

// signal_energy over error_energy in dB: 0 without signal, snr_max_db without error.
double snr_db(double signal_energy, double error_energy);

// The sums over the bits compared that score the sound against the output at one delay.
struct fit_sums {
  double output = 0;  // the output's energy
  double cross = 0;   // the output times the sound
  double sound = 0;   // the sound's energy
};

// The sound's gain: fixed at scale, or fitted by least squares.
struct gain_rule {
  bool fitted = false;
  double scale = 1;
};

// The gain that the rule gives over the sums: a fit without sound energy is 0.
double gain_of(const fit_sums& sums, gain_rule rule);

// The SNR of the output against the sound at the rule's gain.
double fit_snr_db(const fit_sums& sums, gain_rule rule);

// The delay with the best SNR among -max..max, at_delay[max + d] scoring delay d: of equal ones,
// the nearest to none, and then the later.
int best_delay(const fit_sums* at_delay, int max, gain_rule rule);

// The frames of the segmental SNR: each 20 ms long, its SNR clamped to -10..35 dB, and kept in the
// bin of its signal energy so that the quiet frames can be told once the mean frame is known.
struct frame_tally {
  std::size_t frame_length = 1;
  std::size_t filled = 0;
  double signal = 0;  // the frame being filled
  double error = 0;
  double closed_signal = 0;  // the closed frames'
  double closed_error = 0;
  std::uint64_t frames = 0;
  double frames_energy = 0;
  std::vector<double> bin_snr_sum;
  std::vector<std::uint32_t> bin_frames;
};

// Frames at rate values a second.
void start_frame_tally(frame_tally& tally, double rate);
void close_frame(frame_tally& tally);

// Adds one value's signal and error energies to the frame being filled.
inline void tally_value(frame_tally& tally, double signal, double error) {
  tally.signal += signal;
  tally.error += error;
  if (++tally.filled == tally.frame_length) {
    close_frame(tally);
  }
}

// The same for count values at once, with the same sums.
void tally_values(frame_tally& tally, const double* signal, const double* error, std::size_t count);

// The mean frame SNR of the frames whose signal energy is no more than 40 dB below the mean
// frame's; silent_db when none counts. A last frame shorter than the rest is left out, unless it
// is the only one.
double segmental_snr_db(frame_tally& tally, double silent_db);

}  // namespace morvel
