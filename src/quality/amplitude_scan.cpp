#include "quality/amplitude_scan.h"

#include <algorithm>

#include "dmc/limits.h"
#include "dmc/rate_encoder.h"

namespace morvel {

std::vector<std::int8_t> encode_levels(const std::vector<float>& at_bit_rate, double amplitude,
                                       bool search, int start_level) {
  rate_encoder encoder;
  start_rate_encoder(encoder, amplitude, search, start_level);
  const std::size_t room = max_rate_bits(at_bit_rate.size());
  std::vector<std::uint8_t> stream(room / 8 + 1);
  std::vector<std::uint8_t> preview(room);
  encoded_bytes made = encode_rate_samples(encoder, at_bit_rate.data(), at_bit_rate.size(),
                                           stream.data(), preview.data());
  const encoded_bytes rest =
      finish_rate_encoding(encoder, stream.data() + made.stream, preview.data() + made.preview);
  made.preview += rest.preview;
  std::vector<std::int8_t> levels(at_bit_rate.size());
  for (std::size_t i = 0; i < levels.size() && i < made.preview; ++i) {
    levels[i] = static_cast<std::int8_t>(level_of_preview_sample(preview[i]));
  }
  return levels;
}

std::vector<float> scaled_reference(const std::vector<float>& at_bit_rate, double amplitude) {
  std::vector<float> reference(at_bit_rate.size());
  std::transform(at_bit_rate.begin(), at_bit_rate.end(), reference.begin(),
                 [amplitude](float x) { return static_cast<float>(amplitude * x); });
  return reference;
}

amplitude_choice choose_amplitude(const std::vector<float>& at_bit_rate, double input_rate,
                                  double bit_rate, bool search, int start_level) {
  amplitude_choice best;
  best.figures.snr_db = -1e9;
  const auto try_amplitude = [&](double amplitude) {
    const std::vector<std::int8_t> levels =
        encode_levels(at_bit_rate, amplitude, search, start_level);
    const std::vector<float> reference = scaled_reference(at_bit_rate, amplitude);
    const quality_figures figures =
        measure_quality(reference.data(), levels.data(), levels.size(), input_rate, bit_rate);
    if (figures.snr_db > best.figures.snr_db) {
      best = {amplitude, figures};
    }
  };
  for (double a = amplitude_min; a <= amplitude_max; a += amplitude_scan_step) {
    try_amplitude(a);
  }
  return best;
}

}  // namespace morvel
