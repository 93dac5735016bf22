#pragma once

#include <cstddef>
#include <cstdint>

#include "lib/clipping.h"
#include "lib/converter.h"

// The gain that --gain gives or --normalize finds, and the exact path's samples scaled by it.
namespace morvel {

// The factor of a gain in dB.
double gain_factor(double gain_db);

// The factor that takes a peak (in 16-bit units, full scale 32768) to level counter levels at
// amplitude, on the exact path no further than the largest 16-bit sample; 1 for silence.
double normalizing_factor(double peak, int level, double amplitude, bool exact_path);

// Whether the conversion scales its samples: by a gain given or found.
inline bool scales(const conversion_settings& s) {
  return s.gain_db != 0 || s.normalize_level != 0;
}

// count samples times gain, rounded to the nearest and held within 16 bits; clipping counts
// them.
void scale_samples(const std::int16_t* samples, std::size_t count, double gain,
                   std::int16_t* scaled, clipping& clips);

// The peak level that the sound reaches at the converter's gain and amplitude.
double peak_level(const morvel_converter& c);

// The peak level that the converted sound reached: on the rate path always, on the exact path
// where its peak was read (for a gain to find, or from pushed frames); else -1.
double reached_peak_level(const morvel_converter& c);

}  // namespace morvel
