#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "plot/svg_plot.h"
#include "quality/chip_quality.h"
#include "quality/quality_measure.h"

namespace morvel {

// What the measure takes from a conversion as its blocks are encoded: the target of every bit
// from the encoder's input, and the level after it from the preview, until the pad begins.
struct measure_tap {
  bool on = false;
  // On the exact path the bits after the last sample aim at silence; on the rate path, the bits
  // beyond the samples are left out.
  bool silence_after_end = false;
  bool sound_ended = false;   // the pad's bits follow
  std::uint64_t samples = 0;  // exact path samples taken
  bit_pairs pairs;
  quality_meter meter;
  chip_meter chip;  // the console's output against the sound, started by the conversion
  svg_plot plot;
  bool keep_all = false;  // every target and level as well, for morvel_plot_data
  std::vector<float> all_targets;
  std::vector<std::int8_t> all_levels;
};

void start_tap(measure_tap& tap, double input_rate, double bit_rate, bool silence_after_end,
               bool keep_all);
// The exact path's samples, each held over the bits it drives at upsample_pct and amplitude.
void tap_samples(measure_tap& tap, const std::int16_t* samples, std::size_t count, int upsample_pct,
                 int amplitude);
// The rate path's samples at the bit rate, full scale 1.0, times amplitude.
void tap_at_bit_rate(measure_tap& tap, const float* samples, std::size_t count, double amplitude);
// Preview samples after the header, one a bit.
void tap_preview(measure_tap& tap, const std::uint8_t* preview, std::size_t count);
// After the last bit of sound: the figures of every bit of the stream before the pad.
quality_figures finish_tap(measure_tap& tap);

}  // namespace morvel
