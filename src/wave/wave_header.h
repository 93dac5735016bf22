#pragma once

#include <array>
#include <cstdint>

namespace morvel {

constexpr std::size_t wave_header_size = 44;
using wave_header = std::array<std::uint8_t, wave_header_size>;

// What the canonical PCM header is built from.
struct wave_header_params {
  std::uint32_t frames = 0;
  std::uint32_t sample_rate = 0;
  std::uint8_t bytes_per_sample = 0;
  std::uint8_t channels = 0;
};

void build_wave_header(wave_header& header, const wave_header_params& params);

}  // namespace morvel
