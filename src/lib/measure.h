#pragma once

#include "lib/converter.h"

namespace morvel {

// Measures the conversion that ended: the target of every bit before the pad against the level
// after it, for the quality figures and for the chosen amplitude's line.
void measure_conversion(morvel_converter& c);

}  // namespace morvel
