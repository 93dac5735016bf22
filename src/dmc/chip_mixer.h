#pragma once

// The console's mixer for the sample channel's group (triangle, noise, samples): a curve, not a
// sum. Values are the channel's 7-bit output d, 0..127, which counter level v drives as 2v + 64.
namespace morvel {

// The sample channel's value at counter level: 2 * level + 64.
constexpr int chip_value(int level) {
  return 2 * level + 64;
}

// The group's output, 0..about 0.75, with the triangle at t and the noise at n (0..15 each) and
// the sample channel at d; 0 when all three are silent.
double mix_group(double t, double n, double d);

// The output of the sample channel alone at d: 159.79 / (22638 / d + 100), and 0 at d = 0.
double mix_channel(double d);

// The d whose mix_channel is out: 0 for out at or below 0, and above every d for an out that the
// curve never reaches.
double unmix_channel(double out);

// The curve's slope at d.
double mix_channel_slope(double d);

// How much quieter, in dB, the triangle (or, with noise, the noise) channel's full swing plays
// with the sample channel at d than at 0.
double swing_loss_db(double d, bool noise);

}  // namespace morvel
