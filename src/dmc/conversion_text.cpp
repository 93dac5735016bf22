/*
 * Formats the lines that report a conversion's settings, chosen amplitude and cut. Each is built
 * in a local buffer whose size bounds the write, then returned as a string of its own.
 */
#include "dmc/conversion_text.h"

#include <cstdio>

namespace morvel {

std::string exact_settings_text(int upsample_pct, int amplitude) {
  char line[64];
  std::snprintf(line, sizeof line, "oversample: %d; amplitude: %d\n", upsample_pct, amplitude);
  return line;
}

std::string rate_settings_text(double bit_rate, double amplitude, bool amplitude_auto,
                               bool search) {
  const char* const way = search ? "search" : "greedy";
  char line[96];
  // The amplitude passed in is ignored when it is still to be chosen.
  if (amplitude_auto) {
    std::snprintf(line, sizeof line, "rate: %g; amplitude: auto; %s\n", bit_rate, way);
  } else {
    // %g keeps six significant digits, so a rate of 33143.94 prints as 33143.9.
    std::snprintf(line, sizeof line, "rate: %g; amplitude: %g; %s\n", bit_rate, amplitude, way);
  }
  return line;
}

std::string chosen_amplitude_text(double amplitude, double snr_db, double segmental_snr_db) {
  char line[128];
  std::snprintf(line, sizeof line, "amplitude: %g chosen: SNR %.2f dB; segmental SNR %.2f dB\n",
                amplitude, snr_db, segmental_snr_db);
  return line;
}

std::string cut_warning_text(std::uint64_t max_bytes, std::uint64_t frames,
                             std::uint64_t frames_encoded) {
  // The guard keeps the unsigned difference from wrapping when more frames were encoded than
  // given; 1000 frames with 900 encoded leave out 100.
  const std::uint64_t left_out = frames > frames_encoded ? frames - frames_encoded : 0;
  char line[160];
  std::snprintf(line, sizeof line,
                "morvel: warning: --max-bytes %llu cut the stream; %llu of %llu input frames "
                "were left out\n",
                static_cast<unsigned long long>(max_bytes),
                static_cast<unsigned long long>(left_out), static_cast<unsigned long long>(frames));
  return line;
}

}  // namespace morvel
