#pragma once

#include <cstdint>
#include <string>

#include "dmc/chip_rates.h"
#include "dmc/limits.h"
#include "dmc/stream_length.h"

namespace morvel {

// Pushed frames come at most at the rate and with the channels that a WAV header counts.
constexpr double frames_rate_max = 4294967295.0;
constexpr unsigned frames_channels_max = 65535;

// A converter's options, each within its range once set.
struct conversion_settings {
  int upsample_pct = upsample_pct_default;
  bool upsample_pct_set = false;
  double amplitude = amplitude_default;
  bool amplitude_auto = false;
  double rate = 0;            // 0: the exact path
  bool rate_of_chip = false;  // the rate was given as table_rate, a rate of the chip
  chip_rate table_rate;
  bool quality = false;
  int start_level = 0;
  bool mix = false;
  length_rule pad;
  std::uint64_t max_bytes = 0;  // 0: no limit
  bool preview = true;
  bool measure = false;
  bool plot_data = false;  // every target and level kept as well
  double gain_db = 0;
  int normalize_level = 0;     // 0: no normalizing
  int min_peak = 16;           // the lowest peak level that a chosen gain reaches
  bool loop = false;           // the sound fills the stream, which ends where it starts
  bool trim = false;           // the silence at the sound's ends is left out
  bool ends_at_level = false;  // the stream ends with the counter at end_level
  int end_level = 0;
  double resampled_from = 0;  // the rate that pushed frames were resampled from; 0: none
  double chip_preview_rate = 44100;
  bool aim_chip = false;  // aim at the console's output instead of the counter
};

// Whether a conversion is measured: for its figures and picture, or for its plot data.
inline bool measures(const conversion_settings& s) {
  return s.measure || s.plot_data;
}

// "ntsc:15" for a rate given as one of the chip's, else "".
inline std::string table_rate_name(const conversion_settings& s) {
  return s.rate_of_chip ? chip_rate_name(s.table_rate) : "";
}

}  // namespace morvel
