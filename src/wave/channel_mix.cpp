#include "wave/channel_mix.h"

#include <algorithm>

namespace morvel {

std::int16_t mix_frame(const std::int16_t* samples, unsigned channels) {
  // At most 65535 channels of at most 2^15 each: the sum stays within 32 bits.
  std::int32_t sum = 0;
  for (unsigned c = 0; c < channels; ++c) {
    sum += samples[c];
  }
  const auto count = static_cast<std::int32_t>(channels);
  const std::int32_t quotient = sum / count;
  // Division truncates toward zero; a negative remainder means the floor is one lower.
  return static_cast<std::int16_t>(sum % count < 0 ? quotient - 1 : quotient);
}

std::size_t read_mixed_frames(wave_reader& reader, unsigned channels, std::int16_t* interleaved,
                              std::size_t max_frames, std::int16_t* mixed) {
  if (channels == 1) {
    return read_samples(reader, mixed, max_frames);
  }
  const std::size_t samples = read_samples(reader, interleaved, max_frames * channels);
  const std::size_t frames = (samples + channels - 1) / channels;
  std::fill(interleaved + samples, interleaved + frames * channels, std::int16_t{0});
  for (std::size_t f = 0; f < frames; ++f) {
    mixed[f] = mix_frame(interleaved + f * channels, channels);
  }
  return frames;
}

}  // namespace morvel
