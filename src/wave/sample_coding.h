#pragma once

#include <cstdint>

namespace morvel {

struct wave_format;

// How the bytes of one sample become a 16-bit value.
enum class sample_coding {
  integer,  // little-endian PCM: the top two bytes, 8 bits or fewer unsigned
  float32,  // IEEE 754 single precision
  float64,  // IEEE 754 double precision
  alaw,     // G.711 A-law, one byte
  mulaw,    // G.711 mu-law, one byte
};

constexpr std::uint16_t format_pcm = 1;
constexpr std::uint16_t format_ieee_float = 3;
constexpr std::uint16_t format_alaw = 6;
constexpr std::uint16_t format_mulaw = 7;
constexpr std::uint16_t format_extensible = 0xFFFE;

// The coding that a format calls for; anything not float or G.711 reads as integer PCM.
sample_coding coding_of(const wave_format& format);

// A float sample as every reader hands it on: NaN as silence, the rest within full scale, -1..1.
double held_float_sample(double value);

// floor(value * 32768) within the 16-bit range; NaN gives 0.
int float_to_sample(double value);

constexpr bool is_float_coding(sample_coding coding) {
  return coding == sample_coding::float32 || coding == sample_coding::float64;
}

// The held sample as the rate path takes it, whoever decoded it.
float float_sample(double value);

// The G.711 expansions to 16-bit linear values.
int alaw_to_linear(std::uint8_t code);
int mulaw_to_linear(std::uint8_t code);

}  // namespace morvel
