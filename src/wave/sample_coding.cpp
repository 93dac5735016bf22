#include "wave/sample_coding.h"

#include <algorithm>
#include <cmath>

#include "wave/wave_format.h"

namespace morvel {

sample_coding coding_of(const wave_format& format) {
  const std::uint16_t tag =
      format.format_tag == format_extensible ? format.sub_format : format.format_tag;
  const unsigned bits = format.bits_per_sample;
  if (tag == format_ieee_float && bits == 32) {
    return sample_coding::float32;
  }
  if (tag == format_ieee_float && bits == 64) {
    return sample_coding::float64;
  }
  if (tag == format_alaw && bits == 8) {
    return sample_coding::alaw;
  }
  if (tag == format_mulaw && bits == 8) {
    return sample_coding::mulaw;
  }
  return sample_coding::integer;
}

double held_float_sample(double value) {
  return std::isnan(value) ? 0.0 : std::clamp(value, -1.0, 1.0);
}

int float_to_sample(double value) {
  const double scaled = std::floor(held_float_sample(value) * 32768.0);
  return scaled >= 32767.0 ? 32767 : static_cast<int>(scaled);
}

float float_sample(double value) {
  return static_cast<float>(held_float_sample(value));
}

// A-law inverts the even bits; a set top bit means positive. Segment 0 is linear, each later
// segment doubles the step.
int alaw_to_linear(std::uint8_t code) {
  const unsigned bits = code ^ 0x55u;
  const unsigned segment = (bits >> 4) & 7u;
  int magnitude = static_cast<int>((bits & 0x0Fu) << 4) + 8;
  if (segment > 0) {
    magnitude = (magnitude + 0x100) << (segment - 1);
  }
  return (bits & 0x80u) != 0 ? magnitude : -magnitude;
}

// mu-law inverts every bit; the magnitude carries a bias of 0x84 that is taken off again.
int mulaw_to_linear(std::uint8_t code) {
  const unsigned bits = ~code & 0xFFu;
  const unsigned segment = (bits >> 4) & 7u;
  const int magnitude = ((static_cast<int>(bits & 0x0Fu) << 3) + 0x84) << segment;
  return (bits & 0x80u) != 0 ? 0x84 - magnitude : magnitude - 0x84;
}

}  // namespace morvel
