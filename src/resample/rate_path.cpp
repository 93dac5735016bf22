/*
 * Turns blocks of input sound into encoded bits, one sample at the bit rate for each bit. One of
 * the two start functions must run before rate_block_encoder, which sizes its buffers from the
 * rates they set. The callbacks it hands out reach the path through a plain pointer, so the path
 * must stay at its address while they are in use.
 */
#include "resample/rate_path.h"

#include <algorithm>
#include <cmath>

namespace morvel {

namespace {

// About 40 KiB of preview a block, as on the exact path.
constexpr double bits_per_block = 40960;
// And at most this many input samples, however far the bit rate lies below the input's.
constexpr std::size_t max_block_samples = 65536;

encoded_bytes encode_rate_block(void* context, const sample_block& samples, bool data_ends,
                                std::uint8_t* stream, std::uint8_t* preview) {
  rate_path& path = *static_cast<rate_path*>(context);
  std::size_t made = samples.f32 != nullptr
                         ? resample_float_block(path, samples.f32, samples.count, data_ends)
                         : resample_block(path, samples.s16, samples.count, data_ends);
  if (path.length != 0) {
    // The cut: with a length of 1000 and 990 already made, a block of 14 gives only 10, and later
    // blocks give 0.
    made = static_cast<std::size_t>(std::min<std::uint64_t>(made, path.length - path.made));
    // The resampler's count may fall a sample or two short of the length; data that ends
    // sooner than declared is left to the pad that completes the stream.
    if (data_ends && path.made + made < path.length && path.length - path.made - made <= 8) {
      const auto short_by = static_cast<std::size_t>(path.length - path.made - made);
      // The vector was sized for the most the resampler could give, so values behind made may be
      // left from an earlier block; resize alone would not clear them.
      path.output.resize(made + short_by);
      std::fill(path.output.begin() + static_cast<std::ptrdiff_t>(made), path.output.end(), 0.0f);
      made += short_by;
    }
    path.made += made;
  }
  encoded_bytes out = encode_rate_samples(path.encoder, path.output.data(), made, stream, preview);
  if (data_ends) {
    const encoded_bytes rest =
        finish_rate_encoding(path.encoder, stream + out.stream, preview + out.preview);
    out.stream += rest.stream;
    out.preview += rest.preview;
  }
  // The tap sees the samples after the cut and the padding, just as they were encoded; the next
  // block overwrites them.
  if (path.tap != nullptr) {
    path.tap(path.tap_context, path.output.data(), made);
  }
  return out;
}

int rate_level(const void* context) {
  return static_cast<const rate_path*>(context)->encoder.level;
}

std::uint64_t rate_frames_for_bits(const void* context, std::uint64_t bits) {
  const rate_path& path = *static_cast<const rate_path*>(context);
  return static_cast<std::uint64_t>(
      std::ceil(static_cast<double>(bits) * path.input_rate / path.bit_rate));
}

}  // namespace

// The resampler is started first, so that refused rates leave the path's rates and encoder as they
// were.
int start_rate_path(rate_path& path, double input_rate, double bit_rate, double amplitude,
                    bool search, int start_level) {
  if (start_resampler(path.resampling, input_rate, bit_rate) != 0) {
    return -1;
  }
  path.at_bit_rate = false;
  path.input_rate = input_rate;
  path.bit_rate = bit_rate;
  start_rate_encoder(path.encoder, amplitude, search, start_level);
  return 0;
}

void start_rate_path_at_bit_rate(rate_path& path, double input_rate, double bit_rate,
                                 double amplitude, bool search, int start_level) {
  path.at_bit_rate = true;
  path.input_rate = input_rate;
  path.bit_rate = bit_rate;
  start_rate_encoder(path.encoder, amplitude, search, start_level);
}

std::size_t resample_block(rate_path& path, const std::int16_t* samples, std::size_t count,
                           bool data_ends) {
  path.input.resize(count);
  std::transform(samples, samples + count, path.input.begin(),
                 [](std::int16_t s) { return static_cast<float>(s) / 32768.0f; });
  return resample_float_block(path, path.input.data(), count, data_ends);
}

std::size_t resample_float_block(rate_path& path, const float* samples, std::size_t count,
                                 bool data_ends) {
  if (path.at_bit_rate) {
    path.output.assign(samples, samples + count);
    return count;
  }
  // Room for two calls, the block's and the final flush: the first writes no more than its own
  // bound, so the flush fits behind it.
  path.output.resize(max_resampled(path.resampling, count) + max_resampled(path.resampling, 0));
  // No samples would read as the end of the input, which only data_ends may tell.
  std::size_t made = count == 0 ? 0 : resample(path.resampling, samples, count, path.output.data());
  if (data_ends) {
    made += resample(path.resampling, nullptr, 0, path.output.data() + made);
  }
  return made;
}

block_encoder rate_block_encoder(rate_path& path) {
  block_encoder block;
  block.context = &path;
  block.takes_float = true;
  const double samples_per_bit = path.at_bit_rate ? 1 : path.input_rate / path.bit_rate;
  // From 48000 Hz to 96000 Hz a bit takes half a sample, so a block is 20480 samples; to 24000 Hz
  // it would be 81920 and is held to 65536.
  block.block_samples = std::clamp<std::size_t>(
      static_cast<std::size_t>(bits_per_block * samples_per_bit), 1, max_block_samples);
  // The same bound as in resample_float_block, so that a last block and its flush fit together.
  const std::size_t bits = path.at_bit_rate ? block.block_samples
                                            : max_resampled(path.resampling, block.block_samples) +
                                                  max_resampled(path.resampling, 0);
  block.preview_room = max_rate_bits(bits);
  block.stream_room = block.preview_room / 8 + 1;
  block.encode = encode_rate_block;
  block.level = rate_level;
  block.frames_for_bits = rate_frames_for_bits;
  return block;
}

}  // namespace morvel
