#include "dmc/chip_aim.h"

#include "dmc/chip_mixer.h"
#include "dmc/limits.h"

namespace morvel {

chip_aim make_chip_aim(int start_level) {
  const double d0 = chip_value(start_level);
  return {d0, mix_channel(d0), mix_channel_slope(d0), mix_channel(chip_value(level_max))};
}

namespace {

double tangent_output(const chip_aim& aim, double linear_value) {
  return aim.start_output + aim.start_slope * (linear_value - aim.start_value);
}

}  // namespace

double aimed_value(const chip_aim& aim, double linear_value) {
  return unmix_channel(tangent_output(aim, linear_value));
}

double aimed_output(const chip_aim& aim, double linear_level, bool& clipped) {
  const double out = tangent_output(aim, 2 * linear_level + 64);
  // An output below the curve's least, 0, is beyond the bottom too.
  clipped = out < 0 || out > aim.highest_output;
  return out < 0 ? 0 : out > aim.highest_output ? aim.highest_output : out;
}

double aimed_level(const chip_aim& aim, double linear_level, bool& clipped) {
  const double out = aimed_output(aim, linear_level, clipped);
  const double d = !clipped ? unmix_channel(out) : out > 0 ? chip_value(level_max) : 0;
  return (d - 64) / 2;
}

int highest_aimed_level(const chip_aim& aim) {
  // Greedy stepping aims half a level above the sound's level, so that half counts too.
  int level = 1;
  while (level < level_max &&
         aimed_value(aim, chip_value(level + 1) + 1) <= chip_value(level_max)) {
    ++level;
  }
  return level;
}

}  // namespace morvel
