// The figures of a few fixed encodings, and the gains that the scan chooses for them, as the
// measure gave them before it was made fast: a faster measure must give the same figures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "quality/amplitude_scan.h"
#include "quality/quality_measure.h"
#include "sounds.h"

namespace morvel::test {
namespace {

constexpr int sound_rate = 44100;

enum class sound_kind { speech, drums, chords, sweep, bursts };

std::vector<float> sound(sound_kind kind, double seconds) {
  using namespace morvel::bench;
  const std::vector<std::int16_t> samples =
      kind == sound_kind::speech   ? make_speech_like(sound_rate, seconds)
      : kind == sound_kind::drums  ? make_drums(sound_rate, seconds)
      : kind == sound_kind::chords ? make_chords(sound_rate, seconds)
      : kind == sound_kind::sweep  ? make_loud_sweep(sound_rate, seconds)
                                   : make_noise_bursts(sound_rate, seconds);
  std::vector<float> out(samples.size());
  std::transform(samples.begin(), samples.end(), out.begin(),
                 [](std::int16_t s) { return static_cast<float>(s / 32768.0); });
  return out;
}

// The sound taken as already at the bit rate, encoded at scale and measured.
quality_figures figures_of(const std::vector<float>& x, double scale, bool search,
                           double input_rate, double bit_rate) {
  const std::vector<std::int8_t> levels = encode_levels(x, scale, search, 0);
  std::vector<float> reference(x.size());
  std::transform(x.begin(), x.end(), reference.begin(),
                 [scale](float v) { return static_cast<float>(scale * v); });
  return measure_quality(reference.data(), levels.data(), levels.size(), input_rate, bit_rate);
}

TEST(MeasureFigures, StayAsTheyWere) {
  struct row {
    const char* name;
    sound_kind kind;
    double seconds;
    double scale;
    bool search;
    double input_rate;
    double bit_rate;
    quality_figures expected;
  };
  // 20 s at 33144 Hz pass the bits over which the delay is chosen.
  const row rows[] = {
      {"speech, greedy",
       sound_kind::speech,
       6,
       24,
       false,
       44100,
       33144,
       {19.026037, 16.353108, 0.17485639, 0.125}},
      {"speech, search",
       sound_kind::speech,
       6,
       24,
       true,
       44100,
       33144,
       {19.132654, 16.395337, 0.00037415, 0}},
      {"drums, greedy",
       sound_kind::drums,
       6,
       24,
       false,
       44100,
       33144,
       {13.570288, 11.580964, 0.26662509, 0.375}},
      {"sweep, search",
       sound_kind::sweep,
       6,
       30,
       true,
       44100,
       33144,
       {3.647746, 12.437759, 0.65213530, 0}},
      {"noise bursts, greedy",
       sound_kind::bursts,
       6,
       20,
       false,
       44100,
       33144,
       {0.758156, 1.680774, 0.22099773, 0.625}},
      {"chords, 20 s, search",
       sound_kind::chords,
       20,
       24,
       true,
       44100,
       33144,
       {19.479458, 19.119951, 0, 0}},
      {"speech at 8400 Hz from 22050 Hz",
       sound_kind::speech,
       6,
       24,
       false,
       22050,
       8400,
       {15.749054, 12.554877, 0.17485639, 0.125}},
  };
  for (const row& r : rows) {
    const quality_figures q =
        figures_of(sound(r.kind, r.seconds), r.scale, r.search, r.input_rate, r.bit_rate);
    EXPECT_NEAR(q.snr_db, r.expected.snr_db, 0.01) << r.name;
    EXPECT_NEAR(q.segmental_snr_db, r.expected.segmental_snr_db, 0.01) << r.name;
    EXPECT_NEAR(q.lost_share, r.expected.lost_share, 1e-4) << r.name;
    EXPECT_EQ(q.delay_bits, r.expected.delay_bits) << r.name;
  }
}

// The gain chosen reaches the floor, and its SNR is no more than 0.05 dB below that of the gain
// chosen before.
TEST(MeasureFigures, AutomaticGainChoosesAsWellAsBefore) {
  struct row {
    const char* name;
    sound_kind kind;
    bool search;
    double snr_before_db;
  };
  const row rows[] = {
      {"speech, greedy", sound_kind::speech, false, 19.112058},
      {"speech, search", sound_kind::speech, true, 19.841155},
      {"noise bursts, search", sound_kind::bursts, true, 1.612558},
      {"drums, greedy", sound_kind::drums, false, 13.581694},
  };
  for (const row& r : rows) {
    const std::vector<float> x = sound(r.kind, 6);
    const gain_choice chosen = scan_amplitudes(x, 44100, 33144, r.search, 0, min_peak_default);
    const quality_figures q = figures_of(x, chosen.scale, r.search, 44100, 33144);
    EXPECT_GE(chosen.peak_level, min_peak_default) << r.name;
    EXPECT_GE(q.snr_db, r.snr_before_db - 0.05) << r.name;
  }
}

}  // namespace
}  // namespace morvel::test
