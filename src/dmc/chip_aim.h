#pragma once

// The aim at the console's output: a level that the linear aim would give becomes the level
// whose mixer output lies on the curve's tangent at the start level, so that the output follows
// the sound. Quiet sounds near the start keep their levels.
namespace morvel {

struct chip_aim {
  double start_value = 64;    // the start level's channel value d0
  double start_output = 0;    // the curve at d0
  double start_slope = 0;     // the curve's slope at d0
  double highest_output = 0;  // the curve at the counter's top
};

chip_aim make_chip_aim(int start_level);

// The channel value for linear value d_t: mix^-1(mix(d0) + mix'(d0) * (d_t - d0)), unclamped.
double aimed_value(const chip_aim& aim, double linear_value);

// The mixer output that the aim gives for the level that the linear aim gives, within the
// counter's reach (the curve from channel value 0 to 126); clipped tells whether it was beyond it.
double aimed_output(const chip_aim& aim, double linear_level, bool& clipped);

// The level for the level that the linear aim gives, within the counter's reach (channel values
// 0..126); clipped tells whether it was beyond it.
double aimed_level(const chip_aim& aim, double linear_level, bool& clipped);

// The highest whole level whose linear value, half a level up as greedy stepping aims, maps
// within the counter's reach: the top of a sound's peak under this aim.
int highest_aimed_level(const chip_aim& aim);

}  // namespace morvel
