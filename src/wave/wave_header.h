#pragma once

#include <array>
#include <cstddef>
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

// The most data that a header can count for a file of 8-bit mono samples: its RIFF size, a
// 32-bit field, holds the data and the 36 bytes of header after that field.
constexpr std::uint64_t preview_data_max = 0xFFFFFFFFu - 36;

// A header's frame count for frames 8-bit mono samples: frames, or the most that it holds.
constexpr std::uint32_t preview_frames_held(std::uint64_t frames) {
  return static_cast<std::uint32_t>(frames < preview_data_max ? frames : preview_data_max);
}

}  // namespace morvel
