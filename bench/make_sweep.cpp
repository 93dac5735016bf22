// Writes a mono PCM WAV file of a sine sweep near full scale, for the sample and the benchmark:
//   make_sweep out.wav bits rate frames
// bits is 8, 16 or 24; the tone rises from 50 Hz to a quarter of the rate.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "wave/little_endian.h"
#include "wave/wave_header.h"

namespace {

constexpr double pi = 3.14159265358979323846;

int usage() {
  std::fputs("usage: make_sweep out.wav bits rate frames (bits 8, 16 or 24)\n", stderr);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    return usage();
  }
  const int bits = std::atoi(argv[2]);
  const long rate = std::atol(argv[3]);
  const long long frames = std::atoll(argv[4]);
  if ((bits != 8 && bits != 16 && bits != 24) || rate <= 0 || frames <= 0) {
    return usage();
  }
  const int width = bits / 8;
  std::FILE* file = std::fopen(argv[1], "wb");
  if (file == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  morvel::wave_header header;
  morvel::wave_header_params params;
  params.frames = static_cast<std::uint32_t>(frames);
  params.sample_rate = static_cast<std::uint32_t>(rate);
  params.bytes_per_sample = static_cast<std::uint8_t>(width);
  params.channels = 1;
  morvel::build_wave_header(header, params);
  std::fwrite(header.data(), 1, header.size(), file);

  // The instantaneous frequency rises linearly over the file; the phase is its running sum.
  const double start = 50.0;
  const double end = rate / 4.0;
  const double full_scale = std::ldexp(0.9, bits - 1);
  std::vector<std::uint8_t> block;
  double phase = 0.0;
  for (long long i = 0; i < frames; ++i) {
    const double frequency = start + (end - start) * static_cast<double>(i) / frames;
    phase = std::fmod(phase + 2.0 * pi * frequency / rate, 2.0 * pi);
    auto value = static_cast<std::int32_t>(std::lround(full_scale * std::sin(phase)));
    if (bits == 8) {
      value += 128;
    }
    std::uint8_t bytes[4];
    morvel::put_le32(bytes, static_cast<std::uint32_t>(value));
    block.insert(block.end(), bytes, bytes + width);
    if (block.size() >= 1 << 16) {
      std::fwrite(block.data(), 1, block.size(), file);
      block.clear();
    }
  }
  std::fwrite(block.data(), 1, block.size(), file);
  if (std::fclose(file) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
