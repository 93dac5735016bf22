/*
 * Caps the peak settings at the highest level that the chip aim keeps within reach, worked out
 * from the start level, whenever the aim is on and a rate is set. Without the aim, the cap is
 * level_max, or scan_peak_ceiling for a chosen gain. The warnings compare each setting with the
 * result of the same functions that lower it, so text and conversion agree.
 */
#include "lib/aim_limits.h"

#include <algorithm>

#include "dmc/chip_aim.h"
#include "lib/messages.h"
#include "quality/amplitude_scan.h"

namespace morvel {

namespace {

int highest_level(const conversion_settings& s) {
  return s.aim_chip && s.rate != 0 ? highest_aimed_level(make_chip_aim(s.start_level)) : level_max;
}

std::string lowered_text(morvel_option option, int given, int used) {
  return "morvel: warning: " + option_word(option) + " " + std::to_string(given) +
         " is lowered to " + std::to_string(used) + ": under " + option_word(MORVEL_AIM) +
         " chip, a peak above it goes beyond the counter's reach through the mixer's curve\n";
}

}  // namespace

int used_normalize_level(const conversion_settings& s) {
  return std::min(s.normalize_level, highest_level(s));
}

double used_peak_ceiling(const conversion_settings& s) {
  return s.aim_chip && s.rate != 0 ? highest_level(s) : scan_peak_ceiling;
}

int used_min_peak(const conversion_settings& s) {
  return std::min(s.min_peak, highest_level(s));
}

std::string aim_limit_warnings(const conversion_settings& s) {
  std::string text;
  if (used_normalize_level(s) != s.normalize_level) {
    text += lowered_text(MORVEL_NORMALIZE, s.normalize_level, used_normalize_level(s));
  }
  // The minimum peak is warned of only when the amplitude is chosen automatically.
  if (s.amplitude_auto && used_min_peak(s) != s.min_peak) {
    text += lowered_text(MORVEL_MIN_PEAK, s.min_peak, used_min_peak(s));
  }
  return text;
}

}  // namespace morvel
