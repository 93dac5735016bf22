#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "quality/measure_engine.h"
#include "quality/measure_filters.h"

// How well a decoded counter follows the signal it was encoded from. Both signals pass the same
// low-pass (nothing the ear hears above it counts), the reference is delayed to line up with the
// counter, and the error below 20 Hz is left out. The measure takes the signals a block at a
// time and keeps no more of them than its window, however long they are.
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
// The delay is chosen over the first bits, this many at most; so are the means taken away
// from both signals, so that the low-pass's zero padding adds no step at the ends.
constexpr std::size_t quality_window_bits = std::size_t{1} << 19;

// The measure under way. reference: the input resampled to the bit rate and scaled by the
// amplitude, one finite value a bit, in counter levels; levels: the counter after every bit.
struct quality_meter {
  double bit_rate = 0;
  double cutoff = 0;
  bool scores = false;  // the SNRs are measured at all
  std::uint64_t bits = 0;
  std::uint64_t lost = 0;
  // The window's bits, kept until the delay is chosen.
  std::vector<float> window_reference;
  std::vector<std::int8_t> window_levels;
  bool delay_chosen = false;
  int delay_steps = 0;
  float reference_offset = 0;
  float level_offset = 0;
  // At the chosen delay: both filtered signals, from decoded_next and reference_first on.
  low_pass_stream decoded_low;
  low_pass_stream reference_low;
  high_pass_stream decoded_high;
  high_pass_stream reference_high;
  std::vector<double> decoded;
  std::vector<double> reference;
  std::uint64_t decoded_next = 0;  // the next bit to compare
  std::int64_t reference_first = 0;
  // The frames, the reference's energy their signal; the whole SNR sums them.
  frame_tally frames;
};

// input_rate (the input's sample rate) and bit_rate are in Hz. When bit_rate is not above 40 Hz
// or input_rate is not positive, the SNRs and the delay are 0 and only lost_share counts.
void start_quality_meter(quality_meter& meter, double input_rate, double bit_rate);
void meter_bits(quality_meter& meter, const float* reference, const std::int8_t* levels,
                std::size_t count);

// The figures over the bits taken. No bits give all figures
// 0; a reference whose filtered energy is 0 gives SNRs and delay 0. A frame joins the segmental
// SNR when its reference energy is no more than 40 dB below the mean frame's; a last frame
// shorter than 20 ms is left out, unless it is the only one.
quality_figures finish_quality_meter(quality_meter& meter);

// The figures of whole signals of count values each.
quality_figures measure_quality(const float* reference, const std::int8_t* levels,
                                std::size_t count, double input_rate, double bit_rate);

// Whether the counter is more than 1.5 levels from reference_value - 0.5, the value it aims
// for (its range -32..31 is centred on -0.5).
inline bool lost_track(float reference_value, int level) {
  return std::fabs(static_cast<double>(level) - (static_cast<double>(reference_value) - 0.5)) > 1.5;
}

// Targets and levels that arrive apart, an encoder's levels coming later than the targets they
// follow, held until both of a bit have come.
struct bit_pairs {
  std::vector<float> targets;
  std::vector<std::int8_t> levels;
};

void add_targets(bit_pairs& pairs, const float* targets, std::size_t count);
void add_levels(bit_pairs& pairs, const std::int8_t* levels, std::size_t count);
// The bits whose target and level have both come; they lead both vectors.
inline std::size_t pairs_ready(const bit_pairs& pairs) {
  return std::min(pairs.targets.size(), pairs.levels.size());
}
void drop_pairs(bit_pairs& pairs, std::size_t count);

}  // namespace morvel
