#pragma once

#include <cstdint>

#include "dmc/block_stream.h"
#include "lib/settings.h"
#include "wave/wave_format.h"
#include "wave/wave_header.h"

namespace morvel {

// How a conversion comes to the loudness of its samples.
enum class loudness_pass {
  none,       // the amplitude, and a gain given, as they are
  normalize,  // the sound's peak is read first, for the gain that takes it to a level
  choose,     // the amplitude is chosen by a scan of the sound at the bit rate
};

// What the input says before its sound is read.
struct input_facts {
  double rate = 0;           // its frames a second, for the path to work at
  std::uint64_t frames = 0;  // declared, read through or pledged; 0 when not known
  bool pushed = false;
  // A WAV file's format and declared data, whose own preview header the exact path keeps.
  const wave_format* wave = nullptr;
  std::uint32_t wave_data_bytes = 0;
};

// What a conversion does, decided once from the settings and what the input says. The entry
// points then differ only in where their samples come from.
struct conversion_plan {
  bool rate_path = false;
  loudness_pass loudness = loudness_pass::none;
  int passes = 1;            // the reads of a file: one more for the loudness or a loop's length
  bool keeps_whole = false;  // pushed frames wait for the loudness pass, kept whole
  double bit_rate = 0;
  double resampled_to = 0;          // the bit rate, or the rate that fills a loop exactly
  std::uint64_t loop_bytes = 0;     // a loop's length; 0 without one
  stream_shape shape;               // the pad, the cut, the end level and a loop's length
  wave_header_params first_header;  // the preview's header as first written
};

conversion_plan plan_conversion(const conversion_settings& s, const input_facts& input);

// The rate path's preview header: one 8-bit channel at the bit rate, rounded, counting frames
// or the most that it can.
wave_header_params rate_header(double bit_rate, std::uint64_t frames);

// The exact path's preview header for frames at input_rate, as a WAV file of them would give.
wave_header_params exact_header(double input_rate, std::uint64_t frames, int upsample_pct);

}  // namespace morvel
