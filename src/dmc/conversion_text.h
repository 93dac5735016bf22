#pragma once

#include <cstdint>
#include <string>

// The lines a conversion prints, each with its newline, so that the command line and the page
// say the same.
namespace morvel {

constexpr const char* open_failure_text = "couldn't open wave file\n";
constexpr const char* not_mono_text = "wave file isn't mono\n";

// Whether a file of channels is converted: one channel, or several with mix.
constexpr bool takes_channels(unsigned channels, bool mix) {
  return channels == 1 || (mix && channels > 1);
}

// "oversample: P; amplitude: A"
std::string exact_settings_text(int upsample_pct, int amplitude);

// "rate: HZ; amplitude: A; greedy", with "auto" for the amplitude when it is to be chosen, and
// "search" for the search.
std::string rate_settings_text(double bit_rate, double amplitude, bool amplitude_auto, bool search);

// The amplitude that the scan chose, with its figures.
std::string chosen_amplitude_text(double amplitude, double snr_db, double segmental_snr_db);

// The warning of a stream cut at max_bytes: how many of the input's frames it left out.
std::string cut_warning_text(std::uint64_t max_bytes, std::uint64_t frames,
                             std::uint64_t frames_encoded);

}  // namespace morvel
