#pragma once

#include <cstdint>
#include <vector>

// Test sounds for measuring the converter: mono 16-bit samples at rate Hz, lround(rate * seconds)
// of them (none when that is not positive). Each is the same on every call.
namespace morvel::bench {

// Words of a voice: glottal pulses whose pitch glides between 90 and 250 Hz through three moving
// formants, with pauses between the words. Peaks at -4.4 dBFS.
std::vector<std::int16_t> make_speech_like(int rate, double seconds);

// A drum pattern at 120 beats a minute: kicks swept from 160 Hz down to 50 Hz, noise snares and
// hats. Peaks at -0.9 dBFS.
std::vector<std::int16_t> make_drums(int rate, double seconds);

// Four-note chords, each note with six harmonics, a new chord every second. Peaks at -3 dBFS.
std::vector<std::int16_t> make_chords(int rate, double seconds);

// A sine at 95 % of full scale sweeping up from 50 Hz to 0.4 * rate, evenly in log frequency,
// with 10 ms fades at the ends.
std::vector<std::int16_t> make_loud_sweep(int rate, double seconds);

// Bursts of white noise, 50 to 400 ms long at -20 to -1 dBFS, with 100 to 600 ms of silence
// between them and 5 ms fades at their ends.
std::vector<std::int16_t> make_noise_bursts(int rate, double seconds);

}  // namespace morvel::bench
