#include "dmc/rate_encoder.h"

#include <algorithm>
#include <cmath>

namespace morvel {

namespace {

// Steps the counter a bit a sample, up where goes_up(sample, level) says so.
template <typename up_rule>
encoded_bytes step_each(rate_encoder& e, const float* samples, std::size_t count,
                        std::uint8_t* stream, std::uint8_t* preview, up_rule goes_up) {
  encoded_bytes out;
  int level = e.level;
  unsigned pending = e.pending;
  int pending_bits = e.pending_bits;
  for (std::size_t i = 0; i < count; ++i) {
    write_bit(goes_up(samples[i], level), level, pending, pending_bits, stream, preview, out);
  }
  e.level = level;
  e.pending = static_cast<std::uint8_t>(pending);
  e.pending_bits = pending_bits;
  return out;
}

encoded_bytes step_greedily(rate_encoder& e, const float* samples, std::size_t count,
                            std::uint8_t* stream, std::uint8_t* preview) {
  const double amplitude = e.amplitude;
  return step_each(e, samples, count, stream, preview, [amplitude](float sample, int level) {
    // The exact path's target is the scaled sample rounded, halves upward; as the level is
    // whole, the target reaches it exactly when the scaled sample plus a half does.
    return amplitude * sample + 0.5 >= level;
  });
}

// Greedy stepping aimed at the console: the counter swings between the rounded target and the
// level above, so the level aimed at is the target plus half a level, and its rounding the
// level below the aimed one.
encoded_bytes step_greedily_at_chip(rate_encoder& e, const float* samples, std::size_t count,
                                    std::uint8_t* stream, std::uint8_t* preview) {
  return step_each(e, samples, count, stream, preview, [&e](float sample, int level) {
    bool clipped = false;
    const double aimed = aimed_level(e.aim, e.amplitude * sample + 0.5, clipped);
    e.clipped += clipped;
    return static_cast<int>(std::floor(aimed)) >= level;
  });
}

// The search's target for a sample: the scaled sample less half a level (the range -32..31 is
// centred on -0.5); aimed at the console, the mixer output of the level aimed at.
float search_target(rate_encoder& e, float sample) {
  const double linear = e.amplitude * sample - 0.5;
  if (!e.aims_chip) {
    return static_cast<float>(linear);
  }
  bool clipped = false;
  const double aimed = aimed_output(e.aim, linear, clipped);
  e.clipped += clipped;
  return static_cast<float>(aimed);
}

// The search compares levels with the target less half a level: the range -32..31 is centred
// on -0.5.
encoded_bytes search_path(rate_encoder& e, const float* samples, std::size_t count,
                          std::uint8_t* stream, std::uint8_t* preview) {
  constexpr std::size_t piece = 1024;
  float targets[piece];
  encoded_bytes out;
  for (std::size_t done = 0; done < count; done += piece) {
    const std::size_t n = std::min(piece, count - done);
    for (std::size_t i = 0; i < n; ++i) {
      targets[i] = search_target(e, samples[done + i]);
    }
    const encoded_bytes made =
        search_targets(*e.search, targets, n, stream + out.stream, preview + out.preview);
    out.stream += made.stream;
    out.preview += made.preview;
  }
  if (out.preview != 0) {
    e.level = level_of_preview_sample(preview[out.preview - 1]);
  }
  return out;
}

}  // namespace

void start_rate_encoder(rate_encoder& encoder, double amplitude, bool search, int start_level) {
  encoder.amplitude = amplitude;
  encoder.level = start_level;
  encoder.pending = 0;
  encoder.pending_bits = 0;
  encoder.bits_in = 0;
  encoder.aims_chip = false;
  encoder.clipped = 0;
  encoder.search.reset();
  if (search) {
    encoder.search = std::make_unique<search_encoder>();
    start_search(*encoder.search, start_level);
  }
}

void aim_at_chip(rate_encoder& encoder, double bit_rate, int start_level) {
  encoder.aims_chip = true;
  encoder.aim = make_chip_aim(start_level);
  if (encoder.search) {
    weigh_as_chip(*encoder.search, bit_rate, start_level);
  }
}

encoded_bytes encode_rate_samples(rate_encoder& encoder, const float* samples, std::size_t count,
                                  std::uint8_t* stream, std::uint8_t* preview) {
  encoder.bits_in += count;
  if (encoder.search) {
    return search_path(encoder, samples, count, stream, preview);
  }
  return encoder.aims_chip ? step_greedily_at_chip(encoder, samples, count, stream, preview)
                           : step_greedily(encoder, samples, count, stream, preview);
}

encoded_bytes finish_rate_encoding(rate_encoder& encoder, std::uint8_t* stream,
                                   std::uint8_t* preview) {
  const float silence[8] = {};
  const auto open_bits = static_cast<std::size_t>((8 - encoder.bits_in % 8) % 8);
  encoded_bytes out = encode_rate_samples(encoder, silence, open_bits, stream, preview);
  if (encoder.search) {
    encoded_bytes rest;
    if (encoder.ends_at_level) {
      // Where no path reaches the end level, the block loop walks there after this one.
      static_cast<void>(finish_search_at(*encoder.search, encoder.end_level, stream + out.stream,
                                         preview + out.preview, rest));
    } else {
      rest = finish_search(*encoder.search, stream + out.stream, preview + out.preview);
    }
    out.stream += rest.stream;
    out.preview += rest.preview;
    if (out.preview != 0) {
      encoder.level = level_of_preview_sample(preview[out.preview - 1]);
    }
  }
  return out;
}

}  // namespace morvel
