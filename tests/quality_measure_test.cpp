// The measure scores known errors, lags and silences in signals built here; the test sounds have
// the right length and level and are the same on every call.
#include "quality/quality_measure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sounds.h"

namespace morvel::test {
namespace {

constexpr double two_pi = 6.28318530717958647692;

struct signal {
  std::vector<float> reference;
  std::vector<std::int8_t> levels;
};

quality_figures measure(const signal& s, double input_rate, double bit_rate) {
  return measure_quality(s.reference.data(), s.levels.data(), s.reference.size(), input_rate,
                         bit_rate);
}

std::int8_t level_near(double target) {
  return static_cast<std::int8_t>(std::clamp<long>(std::lround(target), -32, 31));
}

// A counter that follows the reference to the nearest level, lagging it by lag bits.
signal follow(std::size_t count, const std::function<double(double)>& reference, double lag = 0) {
  signal s;
  for (std::size_t i = 0; i < count; ++i) {
    const auto t = static_cast<double>(i);
    s.reference.push_back(static_cast<float>(reference(t)));
    s.levels.push_back(level_near(reference(t - lag) - 0.5));
  }
  return s;
}

std::function<double(double)> sine(double amplitude, double cycles_per_bit) {
  return [=](double t) { return amplitude * std::sin(two_pi * cycles_per_bit * t); };
}

// A reference on whole levels plus a half, so that a counter reproduces it exactly, and a counter
// that misses it by error(i) levels at bit i.
signal exact_plus(std::size_t count, const std::function<double(double)>& wave,
                  const std::function<int(std::size_t)>& error) {
  signal s;
  for (std::size_t i = 0; i < count; ++i) {
    const long whole = std::lround(wave(static_cast<double>(i)));
    s.reference.push_back(static_cast<float>(whole) + 0.5f);
    s.levels.push_back(level_near(static_cast<double>(whole + error(i))));
  }
  return s;
}

// Random signs of the given size, white and of power size * size.
std::function<int(std::size_t)> noise(int size) {
  return [size, state = std::uint32_t{0x9e3779b9u}](std::size_t) mutable {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return (state & 1u) != 0 ? size : -size;
  };
}

double power(const std::vector<float>& x) {
  double sum = 0;
  double square_sum = 0;
  for (const float v : x) {
    sum += v;
    square_sum += static_cast<double>(v) * v;
  }
  const auto count = static_cast<double>(x.size());
  return square_sum / count - (sum / count) * (sum / count);
}

TEST(QualityMeasure, NearestLevelCounterScoresHigh) {
  struct row {
    const char* name;
    double amplitude;
    double frequency;
    double min_snr_db;
  };
  const row rows[] = {
      {"slow sine, amplitude 24", 24, 100, 30},
      {"3 kHz sine, amplitude 24", 24, 3000, 30},
      {"slow sine, amplitude 4", 4, 100, 15},
  };
  const double bit_rate = 33075;
  for (const row& r : rows) {
    const signal s = follow(16000, sine(r.amplitude, r.frequency / bit_rate));
    const quality_figures q = measure(s, 22050, bit_rate);
    EXPECT_GT(q.snr_db, r.min_snr_db) << r.name;
    EXPECT_GT(q.segmental_snr_db, r.min_snr_db) << r.name;
    EXPECT_EQ(q.lost_share, 0) << r.name;
    EXPECT_LE(std::fabs(q.delay_bits), 0.125) << r.name;
  }
}

// White noise through the low-pass keeps the share 2 * cutoff / bit rate of its power, and the
// cutoff is the lowest of half the input rate, 12 kHz and 0.475 of the bit rate.
TEST(QualityMeasure, NoiseLowersSnrByItsFilteredPower) {
  struct row {
    const char* name;
    double input_rate;
    double bit_rate;
    int noise_size;
    double cutoff;
  };
  const row rows[] = {
      {"cut at 0.475 of the bit rate", 48000, 16000, 1, 7600},
      {"twice the noise", 48000, 16000, 2, 7600},
      {"four times the noise", 48000, 16000, 4, 7600},
      {"cut at half the input rate", 22050, 33075, 1, 11025},
      {"cut at 12 kHz", 48000, 33075, 2, 12000},
  };
  for (const row& r : rows) {
    const signal s = exact_plus(12000, sine(24, 440 / r.bit_rate), noise(r.noise_size));
    const quality_figures q = measure(s, r.input_rate, r.bit_rate);
    const double noise_power = r.noise_size * r.noise_size * 2 * r.cutoff / r.bit_rate;
    EXPECT_NEAR(q.snr_db, 10 * std::log10(power(s.reference) / noise_power), 0.25) << r.name;
    EXPECT_EQ(q.delay_bits, 0) << r.name;
  }
}

TEST(QualityMeasure, ConstantOffsetCostsNothing) {
  const signal s = exact_plus(8000, sine(20, 0.01), [](std::size_t) { return 3; });
  const quality_figures q = measure(s, 48000, 16000);
  EXPECT_GT(q.snr_db, 80);
  EXPECT_EQ(q.segmental_snr_db, frame_snr_max_db);
  EXPECT_EQ(q.delay_bits, 0);
}

TEST(QualityMeasure, FindsTheCounterLag) {
  const auto chord = [](double t) {
    return 10 * std::sin(two_pi * 300 / 16000 * t) + 8 * std::sin(two_pi * 1700 / 16000 * t + 1) +
           5 * std::sin(two_pi * 3100 / 16000 * t + 2);
  };
  for (const double lag : {0.0, 2.0, 3.5, -1.25, 5.875, -6.0}) {
    const signal s = follow(8000, chord, lag);
    const quality_figures q = measure(s, 48000, 16000);
    EXPECT_NEAR(q.delay_bits, lag, 0.07) << "lag " << lag;
    EXPECT_GT(q.snr_db, 25) << "lag " << lag;
  }
}

// Bursts of 0.2 s with pauses of 0.3 s at 16000 bits a second; the noise runs throughout.
TEST(QualityMeasure, SegmentalSnrLeavesOutSilenceAndClamps) {
  const auto bursts = [](double amplitude) {
    return [=](double t) {
      return std::fmod(t, 8000) < 3200 ? amplitude * std::sin(two_pi * 440 / 16000 * t) : 0;
    };
  };
  struct row {
    const char* name;
    signal s;
    double segmental_snr_db;
    double tolerance;
  };
  const double burst_snr = 10 * std::log10(288 / (2 * 7600.0 / 16000));
  const row rows[] = {
      // The high-pass rings on past each burst, so a frame or two of the pauses counts.
      {"noise in bursts and pauses", exact_plus(16000, bursts(24), noise(1)), burst_snr - 3, 2},
      {"no error", exact_plus(16000, bursts(24), [](std::size_t) { return 0; }), frame_snr_max_db,
       0},
      {"drowned", exact_plus(16000, bursts(2), noise(8)), frame_snr_min_db, 0},
  };
  for (const row& r : rows) {
    const quality_figures q = measure(r.s, 48000, 16000);
    EXPECT_NEAR(q.segmental_snr_db, r.segmental_snr_db, r.tolerance) << r.name;
  }
  // The whole-signal SNR counts the noise of the pauses against the bursts' power.
  const quality_figures noisy = measure(rows[0].s, 48000, 16000);
  EXPECT_NEAR(noisy.snr_db, burst_snr + 10 * std::log10(0.4), 0.5);
}

TEST(QualityMeasure, DegenerateInputGivesFiniteFigures) {
  struct row {
    const char* name;
    signal s;
    double input_rate;
    double bit_rate;
  };
  signal silence;
  for (int i = 0; i < 4000; ++i) {
    silence.reference.push_back(0);
    silence.levels.push_back(static_cast<std::int8_t>(i % 2 == 0 ? 0 : -1));
  }
  const signal tone = follow(4000, sine(20, 0.01));
  const row rows[] = {
      {"no bits", {}, 48000, 16000},     {"silence", silence, 48000, 16000},
      {"no bit rate", tone, 48000, 0},   {"bit rate below the high-pass", tone, 48000, 40},
      {"no input rate", tone, 0, 16000}, {"input rate not a number", tone, std::nan(""), 16000},
  };
  for (const row& r : rows) {
    const quality_figures q = measure(r.s, r.input_rate, r.bit_rate);
    EXPECT_EQ(q.snr_db, 0) << r.name;
    EXPECT_EQ(q.segmental_snr_db, 0) << r.name;
    EXPECT_EQ(q.delay_bits, 0) << r.name;
    EXPECT_EQ(q.lost_share, 0) << r.name;
  }
  // Shorter than a frame and than the filter, and a short loop at a low bit rate, where the
  // filtered reference has nothing yet when the first bits are compared: finite figures all
  // the same.
  for (const std::size_t count : {std::size_t{1}, std::size_t{40}, std::size_t{300}}) {
    const quality_figures loop = measure(follow(count, sine(20, 0.02)), 44100, 4181);
    EXPECT_TRUE(std::isfinite(loop.snr_db)) << count;
    EXPECT_TRUE(std::isfinite(loop.segmental_snr_db)) << count;
    EXPECT_LE(std::fabs(loop.delay_bits), quality_delay_max_bits) << count;
  }
  const quality_figures brief = measure(follow(5, sine(20, 0.05)), 48000, 16000);
  EXPECT_TRUE(std::isfinite(brief.snr_db));
  EXPECT_TRUE(std::isfinite(brief.segmental_snr_db));
  EXPECT_LE(std::fabs(brief.delay_bits), quality_delay_max_bits);
}

TEST(QualityMeasure, LostTrackIsMoreThanOneAndAHalfLevelsOff) {
  struct row {
    float reference;
    int level;
    bool lost;
  };
  const row rows[] = {
      {0, 0, false},    {0, 1, false},      {0, -2, false}, {0, 2, true},     {0, -3, true},
      {10.2f, 8, true}, {10.2f, 11, false}, {40, 31, true}, {-40, -32, true},
  };
  for (const row& r : rows) {
    EXPECT_EQ(lost_track(r.reference, r.level), r.lost) << r.reference << " at " << r.level;
  }
  // Every fourth bit three levels off.
  const signal s =
      exact_plus(4000, sine(20, 0.01), [](std::size_t i) { return i % 4 == 0 ? 3 : 0; });
  EXPECT_EQ(measure(s, 48000, 16000).lost_share, 0.25);
}

// Past the window that the delay and the means are taken over, the figures are those of the
// whole signal however it is split, and a signal that keeps its lag keeps scoring high.
TEST(QualityMeasure, PiecesGiveTheFiguresOfTheWhole) {
  const auto chord = [](double t) {
    return 10 * std::sin(two_pi * 300 / 16000 * t) + 8 * std::sin(two_pi * 1700 / 16000 * t + 1);
  };
  const signal s = follow(quality_window_bits + 150000, chord, 2.5);
  const quality_figures whole = measure(s, 48000, 16000);
  EXPECT_EQ(whole.delay_bits, 2.5);
  EXPECT_GT(whole.snr_db, 25);
  EXPECT_GT(whole.segmental_snr_db, 25);
  for (const std::size_t piece : {std::size_t{3}, std::size_t{4097}, quality_window_bits - 1}) {
    quality_meter meter;
    start_quality_meter(meter, 48000, 16000);
    for (std::size_t done = 0; done < s.levels.size(); done += piece) {
      const std::size_t length = std::min(piece, s.levels.size() - done);
      meter_bits(meter, s.reference.data() + done, s.levels.data() + done, length);
    }
    const quality_figures q = finish_quality_meter(meter);
    EXPECT_NEAR(q.snr_db, whole.snr_db, 1e-9) << "pieces of " << piece;
    EXPECT_NEAR(q.segmental_snr_db, whole.segmental_snr_db, 1e-9) << "pieces of " << piece;
    EXPECT_EQ(q.delay_bits, whole.delay_bits) << "pieces of " << piece;
    EXPECT_EQ(q.lost_share, whole.lost_share) << "pieces of " << piece;
  }
}

double peak_dbfs(const std::vector<std::int16_t>& samples) {
  int peak = 0;
  for (const std::int16_t x : samples) {
    peak = std::max(peak, std::abs(static_cast<int>(x)));
  }
  return 20 * std::log10(peak / 32768.0);
}

// The share of 20 ms frames quieter than -60 dBFS.
double quiet_share(const std::vector<std::int16_t>& samples, int rate) {
  const auto frame = static_cast<std::size_t>(rate / 50);
  std::size_t quiet = 0;
  for (std::size_t start = 0; start + frame <= samples.size(); start += frame) {
    double energy = 0;
    for (std::size_t i = start; i < start + frame; ++i) {
      energy += static_cast<double>(samples[i]) * samples[i];
    }
    quiet += energy / static_cast<double>(frame) < 32768.0 * 32768.0 * 1e-6 ? 1 : 0;
  }
  return static_cast<double>(quiet) / static_cast<double>(samples.size() / frame);
}

TEST(Sounds, HaveTheirLengthAndLevel) {
  using generator = std::vector<std::int16_t> (*)(int, double);
  struct row {
    const char* name;
    generator make;
    double min_peak_dbfs;
    double max_peak_dbfs;
  };
  const row rows[] = {
      {"speech", bench::make_speech_like, -6, -3},
      {"drums", bench::make_drums, -1.5, -0.1},
      {"chords", bench::make_chords, -4, -2},
      {"loud sweep", bench::make_loud_sweep, -0.6, -0.1},
  };
  for (const row& r : rows) {
    for (const int rate : {8000, 44100}) {
      const std::string name = std::string(r.name) + " at " + std::to_string(rate);
      const std::vector<std::int16_t> samples = r.make(rate, 2.5);
      ASSERT_EQ(samples.size(), static_cast<std::size_t>(std::lround(rate * 2.5))) << name;
      EXPECT_GE(peak_dbfs(samples), r.min_peak_dbfs) << name;
      EXPECT_LE(peak_dbfs(samples), r.max_peak_dbfs) << name;
      EXPECT_LT(quiet_share(samples, rate), 0.5) << name;
      EXPECT_EQ(samples, r.make(rate, 2.5)) << name;
    }
    EXPECT_TRUE(r.make(8000, 0).empty()) << r.name;
  }
}

TEST(Sounds, SpeechPausesAndTheSweepReachesTheTop) {
  const int rate = 22050;
  EXPECT_GT(quiet_share(bench::make_speech_like(rate, 4), rate), 0.1);

  // Zero crossings over 40 ms near the end, two a cycle.
  const std::vector<std::int16_t> sweep = bench::make_loud_sweep(rate, 2);
  const std::size_t end = sweep.size() - static_cast<std::size_t>(rate / 100);
  const std::size_t start = end - static_cast<std::size_t>(rate / 25);
  int crossings = 0;
  for (std::size_t i = start + 1; i < end; ++i) {
    crossings += (sweep[i - 1] < 0) != (sweep[i] < 0) ? 1 : 0;
  }
  const double frequency = crossings / 2.0 * 25;
  EXPECT_GT(frequency, 0.33 * rate);
  EXPECT_LT(frequency, 0.41 * rate);
}

}  // namespace
}  // namespace morvel::test
