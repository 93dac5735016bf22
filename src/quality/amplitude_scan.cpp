#include "quality/amplitude_scan.h"

#include <algorithm>
#include <cmath>

#include "dmc/limits.h"

namespace morvel {
namespace {

// The scan takes sound this many samples at a time, so that its buffers stay small.
constexpr std::size_t scan_chunk = 4096;
// The counter aims half a level below its target.
constexpr float level_aim_offset = 0.5f;

// Encodes count samples, or finishes the encoding when samples is null, and leaves the levels
// of the bits decided in levels.
void encode_to_levels(rate_encoder& encoder, const float* samples, std::size_t count,
                      std::vector<std::uint8_t>& stream, std::vector<std::uint8_t>& preview,
                      std::vector<std::int8_t>& levels) {
  const std::size_t room = max_rate_bits(count);
  stream.resize(room / 8 + 1);
  preview.resize(room);
  const encoded_bytes made =
      samples != nullptr
          ? encode_rate_samples(encoder, samples, count, stream.data(), preview.data())
          : finish_rate_encoding(encoder, stream.data(), preview.data());
  levels.resize(made.preview);
  for (std::size_t i = 0; i < made.preview; ++i) {
    levels[i] = static_cast<std::int8_t>(level_of_preview_sample(preview[i]));
  }
}

// Hands a candidate's new levels on, no more of them in all than there are samples.
void sum_levels(amplitude_scan& scan, amplitude_candidate& candidate) {
  const auto count = static_cast<std::size_t>(
      std::min<std::uint64_t>(scan.samples - candidate.levels_taken, scan.levels.size()));
  push_levels(candidate.sums, scan.levels.data(), count, level_aim_offset);
  candidate.levels_taken += count;
}

}  // namespace

void start_amplitude_scan(amplitude_scan& scan, double input_rate, double bit_rate, bool search,
                          int start_level) {
  scan = amplitude_scan{};
  scan.scores = input_rate > 0 && bit_rate > 40;
  const double cutoff = scan.scores ? measure_cutoff(input_rate, bit_rate) : 0;
  if (scan.scores) {
    start_reference_bank(scan.bank, cutoff, bit_rate);
  }
  for (double a = amplitude_min; a <= amplitude_max; a += amplitude_scan_step) {
    amplitude_candidate& candidate = scan.candidates.emplace_back();
    candidate.amplitude = a;
    start_rate_encoder(candidate.encoder, a, search, start_level);
    if (scan.scores) {
      start_delay_sums(candidate.sums, cutoff, bit_rate, a, quality_window_bits);
    }
  }
}

void scan_block(amplitude_scan& scan, const float* at_bit_rate, std::size_t count) {
  if (!scan.scores) {
    return;
  }
  for (std::size_t done = 0; done < count; done += scan_chunk) {
    const std::size_t length = std::min(scan_chunk, count - done);
    push_reference(scan.bank, at_bit_rate + done, length, 0);
    scan.samples += length;
    std::uint64_t slowest = UINT64_MAX;
    for (amplitude_candidate& candidate : scan.candidates) {
      encode_to_levels(candidate.encoder, at_bit_rate + done, length, scan.stream, scan.preview,
                       scan.levels);
      sum_levels(scan, candidate);
      compare_filtered(candidate.sums, scan.bank);
      slowest = std::min(slowest, candidate.sums.next);
    }
    drop_reference_before(scan.bank, slowest);
  }
}

double finish_amplitude_scan(amplitude_scan& scan) {
  if (!scan.scores || scan.candidates.empty()) {
    return amplitude_min;
  }
  finish_reference(scan.bank);
  double best = amplitude_min;
  double best_snr = -HUGE_VAL;
  for (amplitude_candidate& candidate : scan.candidates) {
    encode_to_levels(candidate.encoder, nullptr, 0, scan.stream, scan.preview, scan.levels);
    sum_levels(scan, candidate);
    finish_levels(candidate.sums);
    compare_filtered(candidate.sums, scan.bank);
    const double snr = snr_at_delay(
        candidate.sums, candidate.sums.fixed ? candidate.sums.best : best_delay(candidate.sums));
    if (snr > best_snr) {
      best_snr = snr;
      best = candidate.amplitude;
    }
  }
  return best;
}

std::vector<std::int8_t> encode_levels(const std::vector<float>& at_bit_rate, double amplitude,
                                       bool search, int start_level) {
  rate_encoder encoder;
  start_rate_encoder(encoder, amplitude, search, start_level);
  std::vector<std::uint8_t> stream;
  std::vector<std::uint8_t> preview;
  std::vector<std::int8_t> made;
  std::vector<std::int8_t> levels;
  for (std::size_t done = 0; done < at_bit_rate.size(); done += scan_chunk) {
    const std::size_t length = std::min(scan_chunk, at_bit_rate.size() - done);
    encode_to_levels(encoder, at_bit_rate.data() + done, length, stream, preview, made);
    levels.insert(levels.end(), made.begin(), made.end());
  }
  encode_to_levels(encoder, nullptr, 0, stream, preview, made);
  levels.insert(levels.end(), made.begin(), made.end());
  levels.resize(at_bit_rate.size());
  return levels;
}

double scan_amplitudes(const std::vector<float>& at_bit_rate, double input_rate, double bit_rate,
                       bool search, int start_level) {
  amplitude_scan scan;
  start_amplitude_scan(scan, input_rate, bit_rate, search, start_level);
  scan_block(scan, at_bit_rate.data(), at_bit_rate.size());
  return finish_amplitude_scan(scan);
}

}  // namespace morvel
