// The scan scores every gain side by side against one shared reference; its choice must hold up
// when each gain is encoded and measured on its own, and keep the sound loud.
#include "quality/amplitude_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "quality/delay_sums.h"
#include "sounds.h"

namespace morvel::test {
namespace {

std::vector<float> as_floats(const std::vector<std::int16_t>& samples, double factor = 1) {
  std::vector<float> out(samples.size());
  std::transform(samples.begin(), samples.end(), out.begin(),
                 [factor](std::int16_t s) { return static_cast<float>(s * factor / 32768.0); });
  return out;
}

double peak_of(const std::vector<float>& sound) {
  double peak = 0;
  for (const float x : sound) {
    peak = std::max(peak, std::fabs(static_cast<double>(x)));
  }
  return peak;
}

double snr_of(const std::vector<float>& sound, double scale, bool search, double rate) {
  const std::vector<std::int8_t> levels = encode_levels(sound, scale, search, 0);
  std::vector<float> reference(sound.size());
  std::transform(sound.begin(), sound.end(), reference.begin(),
                 [scale](float x) { return static_cast<float>(scale * x); });
  return measure_quality(reference.data(), levels.data(), levels.size(), rate, rate).snr_db;
}

// Against every gain of the grid whose peak lies between the floor and the ceiling, each
// encoded and measured alone; a quiet sound needs more than the old amplitude range gave.
TEST(AmplitudeScan, ChoosesWithinATenthOfADecibelOfTheBestLoudGain) {
  const int rate = 8400;
  struct row {
    const char* name;
    std::vector<float> sound;
    bool search;
  };
  const row rows[] = {
      {"speech, greedy", as_floats(bench::make_speech_like(rate, 2)), false},
      {"chords, search", as_floats(bench::make_chords(rate, 2)), true},
      {"chords at -20 dB, greedy", as_floats(bench::make_chords(rate, 2), 0.1), false},
      // Longer than the window, after which the gains well above the floor are thinned out.
      {"speech for 70 s, greedy", as_floats(bench::make_speech_like(rate, 70)), false},
      {"chords for 70 s, greedy", as_floats(bench::make_chords(rate, 70)), false},
  };
  for (const row& r : rows) {
    const gain_choice chosen = scan_amplitudes(r.sound, rate, rate, r.search, 0, 16);
    const double peak = peak_of(r.sound);
    EXPECT_NEAR(chosen.peak_level, chosen.scale * peak, 1e-9) << r.name;
    EXPECT_GE(chosen.peak_level, 16) << r.name;
    EXPECT_LE(chosen.peak_level, scan_peak_ceiling) << r.name;
    double best = -HUGE_VAL;
    for (int k = 0; k <= scan_steps; ++k) {
      const double scale = 16 * std::pow(10.0, k * scan_step_db / 20);
      if (scale * peak >= 16 && scale * peak <= scan_peak_ceiling) {
        best = std::max(best, snr_of(r.sound, scale, r.search, rate));
      }
    }
    EXPECT_GE(snr_of(r.sound, chosen.scale, r.search, rate), best - 0.1)
        << r.name << " at " << chosen.scale;
  }
  const gain_choice quiet = scan_amplitudes(rows[2].sound, rate, rate, false, 0, 16);
  EXPECT_GT(quiet.scale, 40);
}

// A loud sweep scores best at a low gain, which leaves it quiet: the floor keeps it loud, and a
// lower floor lets the scan go lower.
TEST(AmplitudeScan, KeepsThePeakAboveTheFloor) {
  const int rate = 8400;
  const std::vector<float> sweep = as_floats(bench::make_loud_sweep(rate, 2));
  const gain_choice floored = scan_amplitudes(sweep, rate, rate, false, 0, 16);
  const gain_choice low = scan_amplitudes(sweep, rate, rate, false, 0, 1);
  EXPECT_GE(floored.peak_level, 16);
  EXPECT_LT(low.peak_level, 16);
  EXPECT_GT(snr_of(sweep, low.scale, false, rate), snr_of(sweep, floored.scale, false, rate));
}

TEST(AmplitudeScan, WithoutAnythingToScoreTakesTheSmallestLoudGain) {
  const std::vector<float> sound = as_floats(bench::make_chords(8000, 0.1));
  const gain_choice unscored = scan_amplitudes(sound, 8000, 40, false, 0, 16);
  EXPECT_NEAR(unscored.scale * peak_of(sound), 16, 16 * 0.06);
  EXPECT_GE(unscored.peak_level, 16);
  const gain_choice silence =
      scan_amplitudes(std::vector<float>(1000, 0.0f), 8000, 8000, false, 0, 16);
  EXPECT_EQ(silence.scale, 16);
  EXPECT_EQ(silence.peak_level, 0);
  const gain_choice nothing = scan_amplitudes({}, 8000, 8000, false, 0, 16);
  EXPECT_EQ(nothing.scale, 16);
}

// The chip SNR of a sound encoded alone under the chip aim at scale, from the formulas: the
// counter through the mixer's curve against the sound, both through the console's filters, the
// sound's gain fitted by least squares.
double chip_snr_of(const std::vector<float>& sound, double scale, bool search, double rate) {
  rate_encoder encoder;
  start_rate_encoder(encoder, scale, search, 0);
  aim_at_chip(encoder, rate, 0);
  std::vector<std::uint8_t> stream(max_rate_bits(sound.size()) / 8 + 1);
  std::vector<std::uint8_t> preview(max_rate_bits(sound.size()));
  const encoded_bytes made =
      encode_rate_samples(encoder, sound.data(), sound.size(), stream.data(), preview.data());
  static_cast<void>(
      finish_rate_encoding(encoder, stream.data() + made.stream, preview.data() + made.preview));
  constexpr double pi = 3.14159265358979323846;
  const auto factor = [rate](double f) {
    const double rc = 1 / (2 * pi * f);
    return rc / (rc + 1 / rate);
  };
  const double a1 = factor(90), a2 = factor(440), b = 1 - 1 / (1 + 2 * pi * 14000 / rate);
  struct chain {
    double in, h1 = 0, h2 = 0, low = 0;
  };
  const auto step = [&](chain& c, double x) {
    const double y1 = a1 * (c.h1 + x - c.in);
    c.h2 = a2 * (c.h2 + y1 - c.h1);
    c.h1 = y1;
    c.in = x;
    c.low += b * (c.h2 - c.low);
    return c.low;
  };
  const auto curve = [](int level) { return 159.79 / (22638 / (2.0 * level + 64) + 100); };
  chain output{curve(0)};
  chain reference{0};
  double oo = 0, os = 0, ss = 0;
  for (std::size_t i = 0; i < sound.size(); ++i) {
    const double o = step(output, curve((preview[i] - 128) / 4));
    const double r = step(reference, sound[i]);
    oo += o * o;
    os += o * r;
    ss += r * r;
  }
  const double fit = os * os / ss;
  return 10 * std::log10(fit / (oo - fit));
}

// Under the chip aim the scan keeps within the aim's reach and chooses by the chip SNR, among the
// gains whose peak reaches the floor.
TEST(AmplitudeScan, UnderTheChipAimChoosesByWhatTheConsolePlays) {
  const int rate = 8400;
  const std::vector<float> sound = as_floats(bench::make_chords(rate, 2));
  const double peak = peak_of(sound);
  for (bool search : {false, true}) {
    const gain_choice chosen = scan_amplitudes(sound, rate, rate, search, 0, 16, 25, true);
    EXPECT_GE(chosen.peak_level, 16) << search;
    EXPECT_LE(chosen.peak_level, 25) << search;
    const double got = chip_snr_of(sound, chosen.scale, search, rate);
    double best = -HUGE_VAL;
    for (int k = 0; k <= scan_steps; ++k) {
      const double scale = 16 * std::pow(10.0, k * scan_step_db / 20);
      if (scale * peak > 25) {
        break;
      }
      if (scale * peak >= 16) {
        best = std::max(best, chip_snr_of(sound, scale, search, rate));
      }
    }
    EXPECT_GE(got, best - 0.1) << search;
  }
}

// Knowing the peak first, the scan leaves out the gains that can never be chosen, and chooses
// as it does without: the same gain, to the last bit, however late the peak comes.
TEST(AmplitudeScan, AnExpectedPeakLeavesTheChoiceAsItIs) {
  const int rate = 8400;
  std::vector<float> late_peak = as_floats(bench::make_chords(rate, 70), 0.5);
  for (std::size_t i = late_peak.size() - 2 * rate; i < late_peak.size(); ++i) {
    late_peak[i] *= 1.9f;
  }
  struct row {
    const char* name;
    std::vector<float> sound;
    bool search;
    int min_peak;
    bool leaves_out;  // some gain: none at all where no gain reaches the floor
  };
  const row rows[] = {
      {"speech for 70 s, greedy", as_floats(bench::make_speech_like(rate, 70)), false, 16, true},
      {"a peak after the window, greedy", late_peak, false, 16, true},
      {"chords at -20 dB, search", as_floats(bench::make_chords(rate, 3), 0.1), true, 16, true},
      {"drums, search, floor 1", as_floats(bench::make_drums(rate, 3)), true, 1, true},
      {"drums, greedy, floor 31", as_floats(bench::make_drums(rate, 3)), false, 31, true},
      {"chords at -70 dB, greedy", as_floats(bench::make_chords(rate, 3), 0.0003), false, 16,
       false},
  };
  for (const row& r : rows) {
    amplitude_scan scan;
    start_amplitude_scan(scan, rate, rate, r.search, 0, r.min_peak);
    const std::size_t all = scan.candidates.size();
    scan_block(scan, r.sound.data(), r.sound.size());
    const gain_choice unexpected = finish_amplitude_scan(scan);
    start_amplitude_scan(scan, rate, rate, r.search, 0, r.min_peak);
    expect_peak(scan, peak_of(r.sound));
    EXPECT_EQ(scan.candidates.size() < all, r.leaves_out) << r.name;
    scan_block(scan, r.sound.data(), r.sound.size());
    const gain_choice expected = finish_amplitude_scan(scan);
    EXPECT_EQ(expected.scale, unexpected.scale) << r.name;
    EXPECT_EQ(expected.peak_level, unexpected.peak_level) << r.name;
    EXPECT_EQ(scan_amplitudes(r.sound, rate, rate, r.search, 0, r.min_peak).scale, unexpected.scale)
        << r.name;
  }
}

// Sound that resampling took past twice full scale leaves no gain below the ceiling: the scan
// takes the one that brings the peak to it, whenever the peak comes.
TEST(AmplitudeScan, SoundBeyondEveryGainTakesTheCeiling) {
  const int rate = 8400;
  for (const std::size_t loud_from : {std::size_t{0}, std::size_t{5000}, std::size_t{40000}}) {
    std::vector<float> sound = as_floats(bench::make_chords(rate, 6));
    const auto factor = static_cast<float>(2.5 / peak_of(sound));
    for (std::size_t i = loud_from; i < sound.size(); ++i) {
      sound[i] *= factor;
    }
    for (const bool search : {false, true}) {
      const gain_choice chosen = scan_amplitudes(sound, rate, rate, search, 0, 16);
      EXPECT_NEAR(chosen.scale, scan_peak_ceiling / peak_of(sound), 1e-9) << loud_from;
      EXPECT_NEAR(chosen.peak_level, scan_peak_ceiling, 1e-9) << loud_from;
    }
  }
}

// The bank lets go of no more than it has filtered, however far on the bits compared are.
TEST(ReferenceBank, LetsGoOfNoMoreThanItFiltered) {
  reference_bank bank;
  start_reference_bank(bank, 0.3, 8000);
  const std::vector<float> sound = as_floats(bench::make_chords(8000, 0.5));
  push_reference(bank, sound.data(), sound.size(), 0);
  for (const std::uint64_t next : {std::uint64_t{100}, sound.size() + std::uint64_t{1000}}) {
    drop_reference_before(bank, next);
    EXPECT_LE(bank.first, bank.made) << next;
    for (const std::vector<double>& filtered : bank.filtered) {
      EXPECT_EQ(static_cast<std::int64_t>(filtered.size()), bank.made - bank.first) << next;
    }
  }
}

}  // namespace
}  // namespace morvel::test
