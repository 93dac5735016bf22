#include "quality/chip_quality.h"

#include <algorithm>
#include <cmath>

#include "dmc/chip_mixer.h"

namespace morvel {

namespace {

// The delay and the frames' gain are chosen over this many bits.
constexpr std::size_t choosing_bits = std::size_t{1} << 19;
constexpr double frame_seconds = 0.02;
constexpr double frame_snr_min_db = -10;
constexpr double frame_snr_max_db = 35;
constexpr double snr_max_db = 150;
// Frames' signal energies in bins of a tenth of a dB, from -200 dB to 200 dB; a frame more than
// 40 dB below the mean frame's is left out of the segmental SNR.
constexpr int bins_per_db = 10;
constexpr int bin_count = 400 * bins_per_db;
constexpr double quiet_frame_db = 40;

double snr_of(double signal, double error) {
  if (signal <= 0) {
    return 0;
  }
  return error <= 0 ? snr_max_db : std::min(snr_max_db, 10 * std::log10(signal / error));
}

// The sound's value at bit index, at the chosen delay: before its first bit and after its last
// it is silent.
double delayed_sound(const chip_meter& m, std::uint64_t index) {
  const auto j = static_cast<std::int64_t>(index) - m.delay;
  const auto from = static_cast<std::int64_t>(m.first);
  if (j < from || j >= from + static_cast<std::int64_t>(m.sound.size())) {
    return 0;
  }
  return m.sound[static_cast<std::size_t>(j - from)];
}

void end_frame(chip_meter& m) {
  const double energy = m.frame_signal;
  const double snr =
      std::clamp(snr_of(m.frame_signal, m.frame_error), frame_snr_min_db, frame_snr_max_db);
  const double db = energy > 0 ? 10 * std::log10(energy) : -200;
  const int bin =
      std::clamp(static_cast<int>(std::floor((db + 200) * bins_per_db)), 0, bin_count - 1);
  m.bin_snr_sum[static_cast<std::size_t>(bin)] += snr;
  ++m.bin_frames[static_cast<std::size_t>(bin)];
  ++m.frames;
  m.frames_energy += energy;
  m.frame_filled = 0;
  m.frame_signal = 0;
  m.frame_error = 0;
}

// Compares the output's bits up to end with the delayed sound.
void compare_up_to(chip_meter& m, std::uint64_t end) {
  for (; m.next < end; ++m.next) {
    const double o = m.output[static_cast<std::size_t>(m.next - m.first)];
    const double s = delayed_sound(m, m.next);
    m.output_energy += o * o;
    m.cross += o * s;
    m.sound_energy += s * s;
    const double fitted = m.frame_gain * s;
    m.frame_signal += fitted * fitted;
    m.frame_error += (o - fitted) * (o - fitted);
    if (++m.frame_filled == m.frame_bits) {
      end_frame(m);
    }
  }
}

// Lets go of the bits that no later comparison needs.
void drop_compared(chip_meter& m) {
  const std::uint64_t keep_from = m.next > chip_delay_max ? m.next - chip_delay_max : 0;
  if (keep_from <= m.first + 4096) {
    return;
  }
  const auto count = static_cast<std::ptrdiff_t>(keep_from - m.first);
  m.output.erase(m.output.begin(), m.output.begin() + count);
  m.sound.erase(m.sound.begin(), m.sound.begin() + count);
  m.first = keep_from;
}

// The least-squares fit of the delayed sound to the output over the bits kept: the sums of
// their product and of the sound's energy.
struct fit_sums {
  double cross = 0;
  double energy = 0;
};

fit_sums fit_at_delay(chip_meter& m, int delay) {
  m.delay = delay;
  fit_sums sums;
  for (std::size_t i = 0; i < m.output.size(); ++i) {
    const double s = delayed_sound(m, m.first + i);
    sums.cross += m.output[i] * s;
    sums.energy += s * s;
  }
  return sums;
}

// Chooses the delay whose fit explains the most of the output, over the bits taken so far (of
// equal ones the nearest to none), and the gain of that fit for the frames.
void choose_delay(chip_meter& m) {
  double best = -1;
  int best_delay = 0;
  for (int k = 0; k <= 2 * chip_delay_max; ++k) {
    // 0, -1, 1, -2, 2, ...
    const int d = k % 2 == 0 ? k / 2 : -(k + 1) / 2;
    const fit_sums sums = fit_at_delay(m, d);
    const double explained = sums.energy > 0 ? sums.cross * sums.cross / sums.energy : 0;
    if (explained > best) {
      best = explained;
      best_delay = d;
    }
  }
  const fit_sums sums = fit_at_delay(m, best_delay);
  m.frame_gain = sums.energy > 0 ? sums.cross / sums.energy : 0;
  m.fixed = true;
}

}  // namespace

void start_chip_meter(chip_meter& meter, double bit_rate, int start_level) {
  meter = chip_meter{};
  meter.on = true;
  for (int level = level_min; level <= level_max; ++level) {
    meter.level_output[level - level_min] = mix_channel(chip_value(level));
  }
  meter.output_filters = make_chip_filters(bit_rate, mix_channel(chip_value(start_level)));
  meter.sound_filters = make_chip_filters(bit_rate, 0);
  meter.frame_bits =
      std::max<std::size_t>(1, static_cast<std::size_t>(std::lround(frame_seconds * bit_rate)));
  meter.bin_snr_sum.assign(bin_count, 0);
  meter.bin_frames.assign(bin_count, 0);
}

void chip_meter_bits(chip_meter& meter, const float* sound, const std::int8_t* levels,
                     std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    meter.output.push_back(filter(meter.output_filters, meter.level_output[levels[i] - level_min]));
    meter.sound.push_back(filter(meter.sound_filters, sound[i]));
  }
  const std::uint64_t taken = meter.first + meter.output.size();
  if (!meter.fixed && taken >= choosing_bits) {
    choose_delay(meter);
  }
  if (meter.fixed) {
    // A bit is compared once the sound that it is compared with has come.
    const std::uint64_t ready = meter.delay >= 0 ? taken : taken + meter.delay;
    compare_up_to(meter, ready);
    drop_compared(meter);
  }
}

chip_figures finish_chip_meter(chip_meter& meter) {
  if (meter.output.empty() && meter.next == 0) {
    return {};
  }
  if (!meter.fixed) {
    choose_delay(meter);
  }
  compare_up_to(meter, meter.first + meter.output.size());
  // A last frame shorter than the others counts only when it is the only one.
  if (meter.frame_filled != 0 && meter.frames == 0) {
    end_frame(meter);
  }
  chip_figures figures;
  if (meter.sound_energy > 0) {
    const double fit = meter.cross * meter.cross / meter.sound_energy;
    figures.snr_db = snr_of(fit, meter.output_energy - fit);
  }
  const double mean = meter.frames_energy / static_cast<double>(meter.frames);
  const double floor_db = mean > 0 ? 10 * std::log10(mean) - quiet_frame_db : -200;
  double sum = 0;
  std::uint64_t frames = 0;
  for (int bin = 0; bin < bin_count; ++bin) {
    if (static_cast<double>(bin + 1) / bins_per_db - 200 > floor_db) {
      sum += meter.bin_snr_sum[static_cast<std::size_t>(bin)];
      frames += meter.bin_frames[static_cast<std::size_t>(bin)];
    }
  }
  figures.segmental_snr_db = frames != 0 ? sum / static_cast<double>(frames) : 0;
  return figures;
}

}  // namespace morvel
