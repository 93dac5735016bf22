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

mixed_reads make_mixed_reads(unsigned channels, std::size_t block_frames, bool floats) {
  mixed_reads reads;
  reads.channels = channels;
  reads.floats = floats;
  const std::size_t frames = frames_per_read(channels, block_frames);
  const std::size_t interleaved = channels > 1 ? frames * channels : 0;
  if (floats) {
    reads.mixed_f32.resize(frames);
    reads.interleaved_f32.resize(interleaved);
  } else {
    reads.mixed.resize(frames);
    reads.interleaved.resize(interleaved);
  }
  return reads;
}

namespace {

std::size_t read_some(wave_reader& reader, std::int16_t* samples, std::size_t count) {
  return read_samples(reader, samples, count);
}

std::size_t read_some(wave_reader& reader, float* samples, std::size_t count) {
  return read_float_samples(reader, samples, count);
}

std::int16_t mix_one(const std::int16_t* samples, unsigned channels) {
  return mix_frame(samples, channels);
}

float mix_one(const float* samples, unsigned channels) {
  return mix_float_frame(samples, channels);
}

template <typename sample>
std::size_t read_mixed_into(wave_reader& reader, unsigned channels, std::vector<sample>& mixed,
                            std::vector<sample>& interleaved) {
  if (channels == 1) {
    return read_some(reader, mixed.data(), mixed.size());
  }
  const std::size_t samples = read_some(reader, interleaved.data(), interleaved.size());
  const std::size_t frames = (samples + channels - 1) / channels;
  std::fill(interleaved.data() + samples, interleaved.data() + frames * channels, sample{0});
  for (std::size_t f = 0; f < frames; ++f) {
    mixed[f] = mix_one(interleaved.data() + f * channels, channels);
  }
  return frames;
}

}  // namespace

std::size_t read_mixed(wave_reader& reader, mixed_reads& reads) {
  return reads.floats
             ? read_mixed_into(reader, reads.channels, reads.mixed_f32, reads.interleaved_f32)
             : read_mixed_into(reader, reads.channels, reads.mixed, reads.interleaved);
}

}  // namespace morvel
