#include "quality/chip_quality.h"

#include <algorithm>

#include "dmc/chip_mixer.h"

namespace morvel {

namespace {

// The window is filtered again, once its delay is chosen, this many bits at a time.
constexpr std::size_t chunk_bits = 4096;
constexpr gain_rule fitted_gain = {true, 1};

// Compares the output's bits up to end with the sound at the chosen delay: before its first bit
// and after its last the sound is silent.
void compare_up_to(chip_meter& m, std::uint64_t end) {
  const double* const output = m.output.data();
  const double* const sound = m.sound.data();
  const auto first = static_cast<std::int64_t>(m.first);
  const auto sound_end = first + static_cast<std::int64_t>(m.sound.size());
  if (end <= m.next) {
    return;
  }
  fit_sums whole = m.whole;
  double signal[chunk_bits];
  double error[chunk_bits];
  for (auto i = static_cast<std::int64_t>(m.next); i < static_cast<std::int64_t>(end);) {
    const auto length = static_cast<std::size_t>(
        std::min<std::int64_t>(chunk_bits, static_cast<std::int64_t>(end) - i));
    for (std::size_t n = 0; n < length; ++n, ++i) {
      const double o = output[i - first];
      const std::int64_t j = i - m.delay;
      const double s = j < first || j >= sound_end ? 0 : sound[j - first];
      whole.output += o * o;
      whole.cross += o * s;
      whole.sound += s * s;
      const double fitted = m.frame_gain * s;
      signal[n] = fitted * fitted;
      error[n] = (o - fitted) * (o - fitted);
    }
    tally_values(m.frames, signal, error, length);
  }
  m.whole = whole;
  m.next = end;
}

// Lets go of the bits that no later comparison needs.
void drop_compared(chip_meter& m) {
  const std::uint64_t keep_from = m.next > chip_delay_max ? m.next - chip_delay_max : 0;
  if (keep_from <= m.first + chunk_bits) {
    return;
  }
  const auto count = static_cast<std::ptrdiff_t>(keep_from - m.first);
  m.output.erase(m.output.begin(), m.output.begin() + count);
  m.sound.erase(m.sound.begin(), m.sound.begin() + count);
  m.first = keep_from;
}

// Filters count bits at the chosen delay and compares those whose sound has come.
void compare_bits(chip_meter& m, const float* sound, const std::int8_t* levels, std::size_t count) {
  const std::size_t old = m.output.size();
  m.output.resize(old + count);
  m.sound.resize(old + count);
  double* const output = m.output.data() + old;
  double* const filtered_sound = m.sound.data() + old;
  // The filters' states in registers, not in the meter, while they run.
  chip_filters output_filters = m.output_filters;
  chip_filters sound_filters = m.sound_filters;
  for (std::size_t i = 0; i < count; ++i) {
    output[i] = filter(output_filters, m.level_output[levels[i] - level_min]);
    filtered_sound[i] = filter(sound_filters, sound[i]);
  }
  m.output_filters = output_filters;
  m.sound_filters = sound_filters;
  const std::uint64_t taken = m.first + m.output.size();
  // A bit is compared once the sound that it is compared with has come.
  const auto lag = static_cast<std::uint64_t>(m.delay < 0 ? -m.delay : 0);
  compare_up_to(m, taken > lag ? taken - lag : 0);
  drop_compared(m);
}

// Takes count bits of the window: each delay's sums gain the terms of the bits that they pair,
// the output at bit i with the sound at bit i - d, in the order of i. Lane d of the later sums
// takes delay d, lane d of the earlier ones delay -d; a lane that no delay reads is summed all
// the same, so that every bit runs the same steps over whole arrays.
void sum_window_bits(chip_meter& m, const float* sound, const std::int8_t* levels,
                     std::size_t count) {
  // The filters, the sums and the histories in registers, not in the meter, while they run.
  chip_filters output_filters = m.output_filters;
  chip_filters sound_filters = m.sound_filters;
  window_sums sums = m.window;
  constexpr std::size_t lanes = window_lanes;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t n = m.window_levels.size() + i;
    const double o = filter(output_filters, m.level_output[levels[i] - level_min]);
    const double s = filter(sound_filters, sound[i]);
    sums.output += o * o;
    // The histories hold each value twice, so that from newest on they read newest first.
    sums.newest = (sums.newest + lanes - 1) % lanes;
    sums.sound_history[sums.newest] = sums.sound_history[sums.newest + lanes] = s;
    sums.output_history[sums.newest] = sums.output_history[sums.newest + lanes] = o;
    const double* const sound_back = sums.sound_history.data() + sums.newest;
    const double* const output_back = sums.output_history.data() + sums.newest;
    if (n >= chip_delay_max) {
      for (std::size_t d = 0; d < lanes; ++d) {
        sums.later_cross[d] += o * sound_back[d];
        sums.later_sound[d] += sound_back[d] * sound_back[d];
      }
      for (std::size_t d = 0; d < lanes; ++d) {
        sums.earlier_cross[d] += output_back[d] * s;
        sums.earlier_sound[d] += s * s;
      }
      continue;
    }
    // The first bits pair only with the bits that came before them.
    for (std::size_t d = 0; d <= n; ++d) {
      sums.later_cross[d] += o * sound_back[d];
      sums.later_sound[d] += sound_back[d] * sound_back[d];
    }
    for (std::size_t d = 1; d <= n; ++d) {
      sums.earlier_cross[d] += output_back[d] * s;
      sums.earlier_sound[d] += s * s;
    }
  }
  m.output_filters = output_filters;
  m.sound_filters = sound_filters;
  m.window = sums;
  m.window_levels.insert(m.window_levels.end(), levels, levels + count);
  m.window_sound.insert(m.window_sound.end(), sound, sound + count);
}

// Chooses the delay whose fit explains the most of the window's output, and the gain of that
// fit for the frames; then compares the window's bits, filtered again from the start.
void choose_delay(chip_meter& m) {
  std::array<fit_sums, 2 * chip_delay_max + 1> at_delay;
  for (std::size_t d = 0; d <= chip_delay_max; ++d) {
    at_delay[chip_delay_max - d] = {m.window.output, m.window.earlier_cross[d],
                                    m.window.earlier_sound[d]};
    // Delay 0 takes the later lane 0, which pairs each bit with its own sound.
    at_delay[chip_delay_max + d] = {m.window.output, m.window.later_cross[d],
                                    m.window.later_sound[d]};
  }
  m.delay = best_delay(at_delay.data(), chip_delay_max, fitted_gain);
  m.frame_gain = gain_of(at_delay[static_cast<std::size_t>(chip_delay_max + m.delay)], fitted_gain);
  m.fixed = true;
  m.output_filters = m.output_start;
  m.sound_filters = m.sound_start;
  const std::size_t count = m.window_levels.size();
  for (std::size_t done = 0; done < count; done += chunk_bits) {
    const std::size_t length = std::min(chunk_bits, count - done);
    compare_bits(m, m.window_sound.data() + done, m.window_levels.data() + done, length);
  }
  std::vector<std::int8_t>().swap(m.window_levels);
  std::vector<float>().swap(m.window_sound);
}

}  // namespace

void start_chip_meter(chip_meter& meter, double bit_rate, int start_level) {
  meter = chip_meter{};
  meter.on = true;
  for (int level = level_min; level <= level_max; ++level) {
    meter.level_output[level - level_min] = mix_channel(chip_value(level));
  }
  meter.output_start = make_chip_filters(bit_rate, mix_channel(chip_value(start_level)));
  meter.sound_start = make_chip_filters(bit_rate, 0);
  meter.output_filters = meter.output_start;
  meter.sound_filters = meter.sound_start;
  start_frame_tally(meter.frames, bit_rate);
}

void chip_meter_bits(chip_meter& meter, const float* sound, const std::int8_t* levels,
                     std::size_t count) {
  if (meter.fixed) {
    compare_bits(meter, sound, levels, count);
    return;
  }
  // The window ends with the block that reaches its length.
  sum_window_bits(meter, sound, levels, count);
  if (meter.window_levels.size() >= chip_window_bits) {
    choose_delay(meter);
  }
}

chip_figures finish_chip_meter(chip_meter& meter) {
  if (!meter.fixed) {
    if (meter.window_levels.empty()) {
      return {};
    }
    choose_delay(meter);
  }
  compare_up_to(meter, meter.first + meter.output.size());
  chip_figures figures;
  figures.snr_db = fit_snr_db(meter.whole, fitted_gain);
  figures.segmental_snr_db = segmental_snr_db(meter.frames, 0);
  return figures;
}

}  // namespace morvel
