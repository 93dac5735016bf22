#pragma once

#include "lib/converter.h"

namespace morvel {

// The bit rate of the conversion's path, in Hz.
double bit_rate_of(const morvel_converter& c);

// Measures the conversion that ended: the target of every bit before the pad against the level
// after it, for the quality figures and for the chosen amplitude's line.
void measure_conversion(morvel_converter& c);

}  // namespace morvel
