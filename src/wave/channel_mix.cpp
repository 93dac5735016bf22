#include "wave/channel_mix.h"

#include <algorithm>

#include "wave/sample_coding.h"

namespace morvel {

namespace {

// The most interleaved samples that one read of frames takes, so that the buffer for a file of
// many channels is sized by what a block needs, not by the declared count of channels.
constexpr std::size_t interleaved_read_samples = std::size_t{1} << 20;

}  // namespace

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

float mix_float_frame(const float* samples, unsigned channels) {
  float sum = 0;
  for (unsigned c = 0; c < channels; ++c) {
    sum += static_cast<float>(held_float_sample(samples[c]));
  }
  return sum / static_cast<float>(channels);
}

std::size_t frames_per_read(unsigned channels, std::size_t block_frames) {
  return channels <= 1
             ? block_frames
             : std::clamp<std::size_t>(interleaved_read_samples / channels, 1, block_frames);
}

mixed_reads make_mixed_reads(unsigned channels, std::size_t block_frames) {
  mixed_reads reads;
  reads.channels = channels;
  reads.mixed.resize(frames_per_read(channels, block_frames));
  reads.interleaved.resize(channels > 1 ? reads.mixed.size() * channels : 0);
  return reads;
}

std::size_t read_mixed(wave_reader& reader, mixed_reads& reads) {
  const unsigned channels = reads.channels;
  std::int16_t* const mixed = reads.mixed.data();
  if (channels == 1) {
    return read_samples(reader, mixed, reads.mixed.size());
  }
  std::int16_t* const interleaved = reads.interleaved.data();
  const std::size_t samples = read_samples(reader, interleaved, reads.interleaved.size());
  const std::size_t frames = (samples + channels - 1) / channels;
  std::fill(interleaved + samples, interleaved + frames * channels, std::int16_t{0});
  for (std::size_t f = 0; f < frames; ++f) {
    mixed[f] = mix_frame(interleaved + f * channels, channels);
  }
  return frames;
}

}  // namespace morvel
