#include "quality/amplitude_scan.h"

#include <algorithm>
#include <array>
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

// Once the delays are fixed the peak is mostly known: the gains that leave it below the floor
// go, and those more than a step above the floor keep every other one, since the SNR changes
// slowly with the gain away from the floor, where the best of the loud gains so often lies. A
// peak that comes later still moves every gain left up, none below the floor.
void thin_out(amplitude_scan& scan) {
  const double dense_below = scan.min_peak * std::pow(10.0, 2 * scan_step_db / 20);
  std::vector<amplitude_candidate> kept;
  kept.reserve(scan.candidates.size());
  bool take = true;
  for (amplitude_candidate& candidate : scan.candidates) {
    const double peak_level = candidate.scale * scan.peak;
    if (peak_level < scan.min_peak) {
      continue;
    }
    if (peak_level < dense_below || take) {
      kept.push_back(std::move(candidate));
    }
    take = peak_level < dense_below || !take;
  }
  if (!kept.empty()) {
    scan.candidates = std::move(kept);
  }
}

}  // namespace

void start_amplitude_scan(amplitude_scan& scan, double input_rate, double bit_rate, bool search,
                          int start_level, int min_peak) {
  scan = amplitude_scan{};
  scan.scores = input_rate > 0 && bit_rate > 40;
  scan.min_peak = min_peak;
  const double cutoff = scan.scores ? measure_cutoff(input_rate, bit_rate) : 0;
  if (scan.scores) {
    start_reference_bank(scan.bank, cutoff, bit_rate);
  }
  for (int k = 0; k <= scan_steps; ++k) {
    amplitude_candidate& candidate = scan.candidates.emplace_back();
    candidate.scale = min_peak * std::pow(10.0, k * scan_step_db / 20);
    if (scan.scores) {
      start_rate_encoder(candidate.encoder, candidate.scale, search, start_level);
      start_delay_sums(candidate.sums, cutoff, bit_rate, candidate.scale, quality_window_bits);
    }
  }
}

void scan_block(amplitude_scan& scan, const float* at_bit_rate, std::size_t count) {
  for (std::size_t done = 0; done < count; done += scan_chunk) {
    const std::size_t length = std::min(scan_chunk, count - done);
    for (std::size_t i = 0; i < length; ++i) {
      scan.peak = std::max(scan.peak, std::fabs(static_cast<double>(at_bit_rate[done + i])));
    }
    // The candidates are in rising order: those past the ceiling are the last.
    while (!scan.candidates.empty() &&
           scan.candidates.back().scale * scan.peak > scan_peak_ceiling) {
      scan.candidates.pop_back();
    }
    // Past every gain, the ceiling's is taken: nothing is left to score.
    if (!scan.scores || scan.candidates.empty()) {
      continue;
    }
    push_reference(scan.bank, at_bit_rate + done, length, 0);
    scan.samples += length;
    std::uint64_t slowest = scan.samples;
    bool all_fixed = true;
    std::array<bool, quality_delay_steps_per_bit> used{};
    for (amplitude_candidate& candidate : scan.candidates) {
      encode_to_levels(candidate.encoder, at_bit_rate + done, length, scan.stream, scan.preview,
                       scan.levels);
      sum_levels(scan, candidate);
      compare_filtered(candidate.sums, scan.bank);
      slowest = std::min(slowest, candidate.sums.next);
      all_fixed = all_fixed && candidate.sums.fixed;
      used[static_cast<std::size_t>(parts_of_delay(candidate.sums.best).fraction)] = true;
    }
    drop_reference_before(scan.bank, slowest);
    if (all_fixed && !scan.eighths_kept) {
      keep_eighths(scan.bank, used);
      scan.eighths_kept = true;
      thin_out(scan);
    }
  }
}

gain_choice finish_amplitude_scan(amplitude_scan& scan) {
  if (scan.candidates.empty()) {
    return {scan_peak_ceiling / scan.peak, scan_peak_ceiling};
  }
  if (scan.scores) {
    finish_reference(scan.bank);
  }
  const amplitude_candidate* best = nullptr;
  double best_snr = -HUGE_VAL;
  for (amplitude_candidate& candidate : scan.candidates) {
    if (candidate.scale * scan.peak < scan.min_peak) {
      continue;
    }
    double snr = 0;
    if (scan.scores) {
      encode_to_levels(candidate.encoder, nullptr, 0, scan.stream, scan.preview, scan.levels);
      sum_levels(scan, candidate);
      finish_levels(candidate.sums);
      compare_filtered(candidate.sums, scan.bank);
      snr = snr_at_delay(candidate.sums,
                         candidate.sums.fixed ? candidate.sums.best : best_delay(candidate.sums));
    }
    if (snr > best_snr) {
      best_snr = snr;
      best = &candidate;
    }
  }
  if (best == nullptr) {
    best = scan.peak > 0 ? &scan.candidates.back() : &scan.candidates.front();
  }
  return {best->scale, best->scale * scan.peak};
}

std::vector<std::int8_t> encode_levels(const std::vector<float>& at_bit_rate, double amplitude,
                                       bool search, int start_level, bool ends_at_level,
                                       int end_level) {
  rate_encoder encoder;
  start_rate_encoder(encoder, amplitude, search, start_level);
  encoder.ends_at_level = ends_at_level;
  encoder.end_level = end_level;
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

gain_choice scan_amplitudes(const std::vector<float>& at_bit_rate, double input_rate,
                            double bit_rate, bool search, int start_level, int min_peak) {
  amplitude_scan scan;
  start_amplitude_scan(scan, input_rate, bit_rate, search, start_level, min_peak);
  scan_block(scan, at_bit_rate.data(), at_bit_rate.size());
  return finish_amplitude_scan(scan);
}

}  // namespace morvel
