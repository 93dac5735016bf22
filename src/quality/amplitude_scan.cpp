#include "quality/amplitude_scan.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "dmc/chip_mixer.h"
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

// Hands a candidate's new levels to its low-pass, no more of them in all than there are samples.
void low_pass_new_levels(amplitude_scan& scan, amplitude_candidate& candidate) {
  const auto count = static_cast<std::size_t>(
      std::min<std::uint64_t>(scan.samples - candidate.levels_taken, scan.levels.size()));
  low_pass_levels(candidate.sums, scan.levels.data(), count, level_aim_offset);
  if (scan.chip) {
    chip_score& score = candidate.chip;
    for (std::size_t i = 0; i < count; ++i) {
      const double o = filter(score.output_filters, scan.level_output[scan.levels[i] - level_min]);
      const double s = scan.chip_sound[static_cast<std::size_t>(candidate.levels_taken + i -
                                                                scan.chip_sound_first)];
      score.sums.output += o * o;
      score.sums.cross += o * s;
      score.sums.sound += s * s;
    }
  }
  candidate.levels_taken += count;
}

// The chip SNR of a candidate's bits so far.
double chip_snr(const chip_score& score) {
  return fit_snr_db(score.sums, {true, 1});
}

// Lets go of the filtered sound that every candidate has paired with its levels.
void drop_paired_sound(amplitude_scan& scan) {
  std::uint64_t slowest = scan.chip_sound_first + scan.chip_sound.size();
  for (const amplitude_candidate& candidate : scan.candidates) {
    slowest = std::min(slowest, candidate.levels_taken);
  }
  const auto count = static_cast<std::ptrdiff_t>(slowest - scan.chip_sound_first);
  scan.chip_sound.erase(scan.chip_sound.begin(), scan.chip_sound.begin() + count);
  scan.chip_sound_first = slowest;
}

// The high-passes of the candidates side by side, over what their low-passes last completed.
void high_pass_candidates(const std::vector<amplitude_candidate*>& candidates) {
  std::vector<delay_sums*> sums;
  sums.reserve(candidates.size());
  for (amplitude_candidate* candidate : candidates) {
    sums.push_back(&candidate->sums);
  }
  high_pass_levels(sums.data(), sums.size());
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
                          int start_level, int min_peak, double ceiling, bool aim_chip) {
  scan = amplitude_scan{};
  scan.ceiling = ceiling;
  scan.chip = aim_chip;
  const double rest = mix_channel(chip_value(start_level));
  if (aim_chip) {
    for (int level = level_min; level <= level_max; ++level) {
      scan.level_output[level - level_min] = mix_channel(chip_value(level));
    }
    scan.sound_filters = make_chip_filters(bit_rate, 0);
  }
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
      if (aim_chip) {
        aim_at_chip(candidate.encoder, bit_rate, start_level);
        candidate.chip.output_filters = make_chip_filters(bit_rate, rest);
      }
      start_delay_sums(candidate.sums, cutoff, bit_rate, candidate.scale, quality_window_bits);
    }
  }
}

void expect_peak(amplitude_scan& scan, double peak) {
  // A gain leaves the scan once the peak takes it past the ceiling, and one below the floor at
  // the end is never chosen; the others' sums do not depend on which gains go along with them.
  std::vector<amplitude_candidate> kept;
  for (amplitude_candidate& candidate : scan.candidates) {
    const double level = candidate.scale * peak;
    if (level >= scan.min_peak && level <= scan.ceiling) {
      kept.push_back(std::move(candidate));
    }
  }
  if (!kept.empty()) {
    scan.candidates = std::move(kept);
  }
}

double peak_of(const float* at_bit_rate, std::size_t count) {
  double peak = 0;
  for (std::size_t i = 0; i < count; ++i) {
    peak = std::max(peak, std::fabs(static_cast<double>(at_bit_rate[i])));
  }
  return peak;
}

void scan_block(amplitude_scan& scan, const float* at_bit_rate, std::size_t count) {
  for (std::size_t done = 0; done < count; done += scan_chunk) {
    const std::size_t length = std::min(scan_chunk, count - done);
    scan.peak = std::max(scan.peak, peak_of(at_bit_rate + done, length));
    // The candidates are in rising order: those past the ceiling are the last.
    while (!scan.candidates.empty() && scan.candidates.back().scale * scan.peak > scan.ceiling) {
      scan.candidates.pop_back();
    }
    // Without a gain left there is nothing to score, and so no reference to keep.
    if (!scan.scores || scan.candidates.empty()) {
      continue;
    }
    push_reference(scan.bank, at_bit_rate + done, length, 0);
    scan.samples += length;
    if (scan.chip) {
      for (std::size_t i = 0; i < length; ++i) {
        scan.chip_sound.push_back(filter(scan.sound_filters, at_bit_rate[done + i]));
      }
    }
    std::uint64_t slowest = scan.samples;
    bool all_fixed = true;
    std::array<bool, quality_delay_steps_per_bit> used{};
    std::vector<amplitude_candidate*> all;
    for (amplitude_candidate& candidate : scan.candidates) {
      encode_to_levels(candidate.encoder, at_bit_rate + done, length, scan.stream, scan.preview,
                       scan.levels);
      low_pass_new_levels(scan, candidate);
      all.push_back(&candidate);
    }
    high_pass_candidates(all);
    for (amplitude_candidate& candidate : scan.candidates) {
      compare_filtered(candidate.sums, scan.bank, &scan.energies);
      slowest = std::min(slowest, candidate.sums.next);
      all_fixed = all_fixed && candidate.sums.fixed;
      used[static_cast<std::size_t>(parts_of_delay(candidate.sums.best).fraction)] = true;
    }
    drop_reference_before(scan.bank, slowest);
    if (scan.chip) {
      drop_paired_sound(scan);
    }
    if (all_fixed && !scan.eighths_kept) {
      keep_eighths(scan.bank, used);
      scan.eighths_kept = true;
      thin_out(scan);
    }
  }
}

gain_choice finish_amplitude_scan(amplitude_scan& scan) {
  if (scan.candidates.empty()) {
    return {scan.ceiling / scan.peak, scan.ceiling};
  }
  if (scan.scores) {
    finish_reference(scan.bank);
  }
  std::vector<amplitude_candidate*> loud;
  for (amplitude_candidate& candidate : scan.candidates) {
    if (candidate.scale * scan.peak >= scan.min_peak) {
      loud.push_back(&candidate);
    }
  }
  if (scan.scores) {
    for (amplitude_candidate* candidate : loud) {
      encode_to_levels(candidate->encoder, nullptr, 0, scan.stream, scan.preview, scan.levels);
      low_pass_new_levels(scan, *candidate);
    }
    high_pass_candidates(loud);
    for (amplitude_candidate* candidate : loud) {
      finish_low_pass_levels(candidate->sums);
    }
    high_pass_candidates(loud);
  }
  const amplitude_candidate* best = nullptr;
  double best_snr = -HUGE_VAL;
  for (amplitude_candidate* candidate : loud) {
    double snr = 0;
    if (scan.scores) {
      delay_sums& sums = candidate->sums;
      compare_filtered(sums, scan.bank, &scan.energies);
      snr = scan.chip ? chip_snr(candidate->chip)
                      : snr_at_delay(sums, sums.fixed ? sums.best : best_delay(sums));
    }
    if (snr > best_snr) {
      best_snr = snr;
      best = candidate;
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
                            double bit_rate, bool search, int start_level, int min_peak,
                            double ceiling, bool aim_chip) {
  amplitude_scan scan;
  start_amplitude_scan(scan, input_rate, bit_rate, search, start_level, min_peak, ceiling,
                       aim_chip);
  expect_peak(scan, peak_of(at_bit_rate.data(), at_bit_rate.size()));
  scan_block(scan, at_bit_rate.data(), at_bit_rate.size());
  return finish_amplitude_scan(scan);
}

}  // namespace morvel
