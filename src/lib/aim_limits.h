#pragma once

#include <string>

#include "lib/settings.h"

// What --aim chip does to the loudness settings: a peak beyond the highest level that the aim
// keeps within the counter's reach would only clip.
namespace morvel {

// The peak levels that the conversion uses: the settings', lowered under the chip aim.
int used_normalize_level(const conversion_settings& s);
int used_min_peak(const conversion_settings& s);
// The highest peak level that a chosen gain may reach.
double used_peak_ceiling(const conversion_settings& s);

// The warnings that say which were lowered, and why; "" when none was.
std::string aim_limit_warnings(const conversion_settings& s);

}  // namespace morvel
