/*
 * Generates a sine sweep and streams it to disk as a WAV file. The header goes out first, built
 * from the frame count given, so nothing is patched afterwards; samples then pass through a block
 * buffer that is written whenever it fills.
 */
#include "sweep.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "wave/little_endian.h"
#include "wave/wave_header.h"

namespace morvel::bench {

int write_sweep(const char* path, int bits, long rate, long long frames) {
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) {
    return -1;
  }
  const int width = bits / 8;
  wave_header header;
  wave_header_params params;
  params.frames = static_cast<std::uint32_t>(frames);
  params.sample_rate = static_cast<std::uint32_t>(rate);
  params.bytes_per_sample = static_cast<std::uint8_t>(width);
  params.channels = 1;
  build_wave_header(header, params);
  std::fwrite(header.data(), 1, header.size(), file);

  // The instantaneous frequency rises linearly over the file; the phase is its running sum.
  constexpr double two_pi = 6.28318530717958647692;
  const double start = 50.0;
  const double end = rate / 4.0;
  // 0.9 * 2^(bits - 1), which is 29491.2 for 16 bits.
  const double full_scale = std::ldexp(0.9, bits - 1);
  std::vector<std::uint8_t> block;
  double phase = 0.0;
  for (long long i = 0; i < frames; ++i) {
    const double frequency = start + (end - start) * static_cast<double>(i) / frames;
    // Wrapping keeps the phase small, so long files lose no precision.
    phase = std::fmod(phase + two_pi * frequency / rate, two_pi);
    auto value = static_cast<std::int32_t>(std::lround(full_scale * std::sin(phase)));
    if (bits == 8) {
      // 8-bit WAV samples are unsigned around 128, giving 13 to 243 here.
      value += 128;
    }
    std::uint8_t bytes[4];
    put_le32(bytes, static_cast<std::uint32_t>(value));
    // The low bytes come first, so taking width of them drops only sign extension.
    block.insert(block.end(), bytes, bytes + width);
    if (block.size() >= 1 << 16) {
      std::fwrite(block.data(), 1, block.size(), file);
      block.clear();
    }
  }
  std::fwrite(block.data(), 1, block.size(), file);
  const bool written = std::ferror(file) == 0;
  // fclose runs even after a failed write, and its own flush can fail too.
  return std::fclose(file) == 0 && written ? 0 : -1;
}

}  // namespace morvel::bench
