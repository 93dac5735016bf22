#pragma once

#include <cstdint>
#include <vector>

// The quality of a sound at any of the chip's rates, against one reference for all: the sound
// band-limited to 14 kHz, the console's own low-pass, at 44100 Hz, through the console's output
// filters. A lower rate's lost highs count as error, so that rates compare fairly.
namespace morvel {

constexpr double reference_rate = 44100;
constexpr double console_cutoff_hz = 14000;

// The reference: the sound at 44100 Hz through the low-pass and the console's filters, full
// scale 1.0.
struct quality_reference {
  std::vector<float> samples;
};

// Returns 0, or -1 when the sound's rate is too far from 44100 Hz to resample.
[[nodiscard]] int make_reference(const std::vector<float>& sound, double rate,
                                 quality_reference& reference);

// The chip segmental SNR in dB of a stream played at stream_rate from start_level: what the
// console plays of it, resampled to 44100 Hz, against the reference at its least-squares gain and
// at the best delay of up to 4 samples either way; the mean over 20 ms frames of each frame's SNR
// clamped to -10..35 dB, frames more than 40 dB below the mean frame's energy left out. A silent
// reference gives 35 dB: it constrains no choice.
double stream_quality_db(const quality_reference& reference,
                         const std::vector<std::uint8_t>& stream, int start_level,
                         double stream_rate);

}  // namespace morvel
