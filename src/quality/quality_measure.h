#pragma once

#include <cstddef>
#include <cstdint>

// How well a decoded counter follows the signal it was encoded from. Both signals pass the same
// low-pass (nothing the ear hears above it counts), the reference is delayed to line up with the
// counter, and the error below 20 Hz is left out.
namespace morvel {

struct quality_figures {
  double snr_db = 0;            // over the whole signal
  double segmental_snr_db = 0;  // mean over 20 ms frames of the clamped frame SNR
  double lost_share = 0;        // share of bits more than 1.5 levels from the target
  double delay_bits = 0;        // the reference's delay that gave the best SNR
};

// The reference is delayed by -6..6 bits in eighths of a bit.
constexpr int quality_delay_max_bits = 6;
constexpr int quality_delay_steps_per_bit = 8;
// A frame's SNR is clamped to this range before the frames are averaged.
constexpr double quality_frame_snr_min_db = -10;
constexpr double quality_frame_snr_max_db = 35;
// The SNR when the error vanishes.
constexpr double quality_snr_max_db = 150;

// reference: the input resampled to the bit rate and scaled by the amplitude, one finite value
// a bit, in counter levels; levels: the counter after every bit; count values of each.
// input_rate (the input's sample rate) and bit_rate are in Hz.
// count 0 gives all figures 0. When bit_rate is not above 40 Hz, input_rate is not positive, or
// the filtered reference has no energy, the SNRs and the delay are 0 and only lost_share counts.
// A frame joins the segmental SNR when its reference energy is no more than 40 dB below the mean
// frame's; a last frame shorter than 20 ms is left out, unless it is the only one.
quality_figures measure_quality(const float* reference, const std::int8_t* levels,
                                std::size_t count, double input_rate, double bit_rate);

// Whether the counter is more than 1.5 levels from reference_value - 0.5, the value it aims
// for (its range -32..31 is centred on -0.5).
bool lost_track(float reference_value, int level);

}  // namespace morvel
