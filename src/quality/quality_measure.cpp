#include "quality/quality_measure.h"

#include <algorithm>
#include <cmath>

#include "quality/delay_sums.h"

namespace morvel {
namespace {

constexpr double high_pass_hz = 20;
constexpr double frame_seconds = 0.02;
// Frames more than 40 dB below the mean frame energy are left out of the segmental SNR.
constexpr double frame_energy_floor = 1e-4;
constexpr double frame_energy_lowest_db = -200;
// The signals pass through the filters this many bits at a time.
constexpr std::size_t chunk_bits = 4096;

int energy_bin(double energy) {
  const double position =
      (10 * std::log10(energy) - frame_energy_lowest_db) * frame_energy_bins_per_db;
  return static_cast<int>(std::clamp(std::floor(position), 0.0, frame_energy_bins - 1.0));
}

double bin_centre_energy(int bin) {
  const double db = (bin + 0.5) / frame_energy_bins_per_db + frame_energy_lowest_db;
  return std::pow(10.0, db / 10);
}

void close_frame(quality_meter& m) {
  const double energy = m.frame_reference_energy;
  ++m.frames;
  m.frames_energy += energy;
  if (energy > 0) {
    const double snr = m.frame_error_energy > 0 ? 10 * std::log10(energy / m.frame_error_energy)
                                                : quality_frame_snr_max_db;
    const auto bin = static_cast<std::size_t>(energy_bin(energy));
    m.bin_snr_sum[bin] += std::clamp(snr, quality_frame_snr_min_db, quality_frame_snr_max_db);
    ++m.bin_frames[bin];
  }
  m.frame_filled = 0;
  m.frame_reference_energy = 0;
  m.frame_error_energy = 0;
}

// Compares every bit that both filtered signals have reached, at the chosen delay.
void compare_at_delay(quality_meter& m) {
  const int whole = parts_of_delay(m.delay_steps).whole;
  const std::int64_t reference_end =
      m.reference_first + static_cast<std::int64_t>(m.reference.size()) + whole;
  const std::uint64_t end =
      std::min<std::uint64_t>(m.decoded_next + m.decoded.size(),
                              reference_end > 0 ? static_cast<std::uint64_t>(reference_end) : 0);
  const auto count = static_cast<std::size_t>(end > m.decoded_next ? end - m.decoded_next : 0);
  const double* decoded = m.decoded.data();
  // Before the filtered reference reaches the delay it may be empty, with no address to offset.
  const double* reference =
      count == 0 ? nullptr
                 : m.reference.data() +
                       (static_cast<std::int64_t>(m.decoded_next) - whole - m.reference_first);
  for (std::size_t n = 0; n < count; ++n) {
    const double r = reference[n];
    const double e = decoded[n] - r;
    m.frame_reference_energy += r * r;
    m.frame_error_energy += e * e;
    if (++m.frame_filled == m.frame_bits) {
      m.signal_energy += m.frame_reference_energy;
      m.error_energy += m.frame_error_energy;
      close_frame(m);
    }
  }
  m.decoded.erase(m.decoded.begin(), m.decoded.begin() + static_cast<std::ptrdiff_t>(count));
  m.decoded_next += count;
  // What no later bit needs, as far as it has been filtered.
  const std::int64_t keep_from = static_cast<std::int64_t>(m.decoded_next) - whole;
  if (keep_from > m.reference_first) {
    const auto dropped = std::min<std::size_t>(
        static_cast<std::size_t>(keep_from - m.reference_first), m.reference.size());
    m.reference.erase(m.reference.begin(),
                      m.reference.begin() + static_cast<std::ptrdiff_t>(dropped));
    m.reference_first += static_cast<std::int64_t>(dropped);
  }
}

void take_filtered(low_pass_stream& low, high_pass_stream& high, std::vector<double>& into) {
  const std::size_t old = into.size();
  into.resize(old + low.out.size());
  run_high_pass(high, low.out.data(), low.out.size(), into.data() + old);
}

void feed_at_delay(quality_meter& m, const float* reference, const std::int8_t* levels,
                   std::size_t count) {
  for (std::size_t done = 0; done < count; done += chunk_bits) {
    const std::size_t length = std::min(chunk_bits, count - done);
    push_low_pass(m.decoded_low, levels + done, length, m.level_offset);
    push_low_pass(m.reference_low, reference + done, length, m.reference_offset);
    take_filtered(m.decoded_low, m.decoded_high, m.decoded);
    take_filtered(m.reference_low, m.reference_high, m.reference);
    compare_at_delay(m);
  }
}

template <typename value>
float minus_mean(const std::vector<value>& x) {
  double sum = 0;
  for (const value v : x) {
    sum += static_cast<double>(v);
  }
  return x.empty() ? 0.0f : static_cast<float>(-sum / static_cast<double>(x.size()));
}

// Chooses the delay over the window and passes the window through the filters at that delay.
// final: the signals end with the window.
void choose_delay(quality_meter& m, bool final) {
  m.reference_offset = minus_mean(m.window_reference);
  m.level_offset = minus_mean(m.window_levels);
  reference_bank bank;
  start_reference_bank(bank, m.cutoff, m.bit_rate);
  delay_sums sums;
  start_delay_sums(sums, m.cutoff, m.bit_rate, 1, UINT64_MAX);
  const std::size_t count = m.window_levels.size();
  for (std::size_t done = 0; done < count; done += chunk_bits) {
    const std::size_t length = std::min(chunk_bits, count - done);
    push_reference(bank, m.window_reference.data() + done, length, m.reference_offset);
    push_levels(sums, m.window_levels.data() + done, length, m.level_offset);
    compare_filtered(sums, bank);
    drop_reference_before(bank, sums.next);
  }
  if (final) {
    finish_reference(bank);
    finish_levels(sums);
    compare_filtered(sums, bank);
  }
  m.delay_steps = best_delay(sums);
  m.delay_chosen = true;

  const int fraction = parts_of_delay(m.delay_steps).fraction;
  start_low_pass(m.decoded_low, make_low_pass(m.cutoff, 0), 0);
  start_low_pass(
      m.reference_low,
      make_low_pass(m.cutoff, static_cast<double>(fraction) / quality_delay_steps_per_bit),
      quality_delay_max_bits);
  start_high_pass(m.decoded_high, high_pass_hz, m.bit_rate);
  start_high_pass(m.reference_high, high_pass_hz, m.bit_rate);
  m.reference_first = -quality_delay_max_bits;
  feed_at_delay(m, m.window_reference.data(), m.window_levels.data(), count);
  std::vector<float>().swap(m.window_reference);
  std::vector<std::int8_t>().swap(m.window_levels);
}

}  // namespace

void meter_bits(quality_meter& m, const float* reference, const std::int8_t* levels,
                std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    m.lost += lost_track(reference[i], levels[i]) ? 1 : 0;
  }
  m.bits += count;
  if (!m.scores) {
    return;
  }
  std::size_t done = 0;
  if (!m.delay_chosen) {
    done = std::min(count, quality_window_bits - m.window_levels.size());
    m.window_reference.insert(m.window_reference.end(), reference, reference + done);
    m.window_levels.insert(m.window_levels.end(), levels, levels + done);
    if (m.window_levels.size() < quality_window_bits) {
      return;
    }
    choose_delay(m, false);
  }
  feed_at_delay(m, reference + done, levels + done, count - done);
}

bool lost_track(float reference_value, int level) {
  return std::fabs(static_cast<double>(level) - (static_cast<double>(reference_value) - 0.5)) > 1.5;
}

void start_quality_meter(quality_meter& meter, double input_rate, double bit_rate) {
  meter = quality_meter{};
  meter.bit_rate = bit_rate;
  meter.scores = input_rate > 0 && bit_rate > 2 * high_pass_hz;
  if (!meter.scores) {
    return;
  }
  meter.cutoff = measure_cutoff(input_rate, bit_rate);
  meter.frame_bits =
      std::max<std::size_t>(1, static_cast<std::size_t>(std::lround(frame_seconds * bit_rate)));
  meter.bin_snr_sum.assign(frame_energy_bins, 0.0);
  meter.bin_frames.assign(frame_energy_bins, 0);
}

void add_targets(bit_pairs& pairs, const float* targets, std::size_t count) {
  pairs.targets.insert(pairs.targets.end(), targets, targets + count);
}

void add_levels(bit_pairs& pairs, const std::int8_t* levels, std::size_t count) {
  pairs.levels.insert(pairs.levels.end(), levels, levels + count);
}

void drop_pairs(bit_pairs& pairs, std::size_t count) {
  pairs.targets.erase(pairs.targets.begin(),
                      pairs.targets.begin() + static_cast<std::ptrdiff_t>(count));
  pairs.levels.erase(pairs.levels.begin(),
                     pairs.levels.begin() + static_cast<std::ptrdiff_t>(count));
}

quality_figures finish_quality_meter(quality_meter& m) {
  quality_figures figures;
  if (m.bits == 0) {
    return figures;
  }
  figures.lost_share = static_cast<double>(m.lost) / static_cast<double>(m.bits);
  if (!m.scores) {
    return figures;
  }
  if (!m.delay_chosen) {
    choose_delay(m, true);
  }
  finish_low_pass(m.decoded_low);
  finish_low_pass(m.reference_low);
  take_filtered(m.decoded_low, m.decoded_high, m.decoded);
  take_filtered(m.reference_low, m.reference_high, m.reference);
  compare_at_delay(m);
  // The bits of a last frame shorter than the rest count in the whole-signal SNR all the same.
  m.signal_energy += m.frame_reference_energy;
  m.error_energy += m.frame_error_energy;
  if (m.frames == 0) {
    close_frame(m);
  }
  figures.snr_db = snr_db(m.signal_energy, m.error_energy);
  figures.delay_bits = static_cast<double>(m.delay_steps) / quality_delay_steps_per_bit;
  const double floor = frame_energy_floor * m.frames_energy / static_cast<double>(m.frames);
  double snr_sum = 0;
  std::uint64_t counted = 0;
  for (int bin = 0; bin < frame_energy_bins; ++bin) {
    const auto b = static_cast<std::size_t>(bin);
    if (m.bin_frames[b] != 0 && bin_centre_energy(bin) >= floor) {
      snr_sum += m.bin_snr_sum[b];
      counted += m.bin_frames[b];
    }
  }
  figures.segmental_snr_db = counted == 0 ? 0 : snr_sum / static_cast<double>(counted);
  return figures;
}

quality_figures measure_quality(const float* reference, const std::int8_t* levels,
                                std::size_t count, double input_rate, double bit_rate) {
  quality_meter meter;
  start_quality_meter(meter, input_rate, bit_rate);
  for (std::size_t done = 0; done < count; done += chunk_bits) {
    const std::size_t length = std::min(chunk_bits, count - done);
    meter_bits(meter, reference + done, levels + done, length);
  }
  return finish_quality_meter(meter);
}

}  // namespace morvel
