// quality_bench: measures the quality path against the greedy rate path and the exact path,
// over the project's test sounds at three bit rates, and times the rate path. Beside the linear
// figures stand the chip figures: what the console plays against the sound, both through its
// filters (chip_bench compares the two aims).
//
// The reference of every measure is the input resampled to the bit rate by the converter's own
// resampler, times the amplitude; the decoded signal is the counter after every bit.
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "dmc/dmc_encoder.h"
#include "morvel/morvel.h"
#include "quality/amplitude_scan.h"
#include "quality/chip_quality.h"
#include "quality/quality_measure.h"
#include "resample/rate_path.h"
#include "sounds.h"

namespace {

using morvel::quality_figures;

// The rate of every test sound and of the WAV files built here; the resampler and the measures are
// given it as the source rate.
constexpr int input_rate = 44100;
constexpr double seconds = 6;
constexpr double bit_rates[] = {33075, 16800, 8400};
// The fixed gain, in counter levels, for every column except the automatic one, so that those
// columns differ by method alone.
constexpr double amplitude = 24;

struct sound {
  const char* name;
  std::vector<std::int16_t> samples;
};

// Returns the sound at the bit rate, one value for each bit, before any gain. The whole sound goes
// in as a single block. The result is empty if the path can't be set up for these rates.
std::vector<float> at_bit_rate(const std::vector<std::int16_t>& samples, double bit_rate) {
  morvel::rate_path path;
  std::vector<float> out;
  if (morvel::start_rate_path(path, input_rate, bit_rate, amplitude, false, 0) != 0) {
    return out;
  }
  const std::size_t made = morvel::resample_block(path, samples.data(), samples.size(), true);
  // Only the first made values belong to this block, so the output buffer's own size isn't used.
  out.assign(path.output.begin(), path.output.begin() + static_cast<std::ptrdiff_t>(made));
  return out;
}

// Compares levels with x times a, so a must be the gain that the levels were encoded with; another
// gain would count the difference in loudness as error. The count is that of levels, so x must
// hold at least as many values.
quality_figures measure(const std::vector<float>& x, const std::vector<std::int8_t>& levels,
                        double a, double bit_rate) {
  std::vector<float> reference(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    reference[i] = static_cast<float>(a * x[i]);
  }
  return morvel::measure_quality(reference.data(), levels.data(), levels.size(), input_rate,
                                 bit_rate);
}

// Takes the same input as measure and scales it the same way, but runs it through the chip meter:
// start, feed the bits, finish, in that order. A fresh meter for each call keeps one case from
// affecting the next.
morvel::chip_figures chip_measure(const std::vector<float>& x,
                                  const std::vector<std::int8_t>& levels, double a,
                                  double bit_rate) {
  std::vector<float> sound(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    sound[i] = static_cast<float>(a * x[i]);
  }
  morvel::chip_meter meter;
  morvel::start_chip_meter(meter, bit_rate, 0);
  morvel::chip_meter_bits(meter, sound.data(), levels.data(), levels.size());
  return morvel::finish_chip_meter(meter);
}

// The exact encoder at 100 % on the input already at the bit rate, as 16-bit samples.
std::vector<std::int8_t> exact_levels(const std::vector<float>& x) {
  std::vector<std::int16_t> samples(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    // Full scale is 32768, one more than a 16-bit sample can hold, so 1.0 is held at 32767.
    // Limiting comes before the cast because converting a float outside the range is undefined.
    // The cast drops the fraction.
    const float s = x[i] * 32768.0f;
    samples[i] = static_cast<std::int16_t>(s > 32767 ? 32767 : s < -32768 ? -32768 : s);
  }
  morvel::dmc_encoder encoder;
  encoder.amplitude = static_cast<int>(amplitude);
  // The buffers are sized by the library's own bounds for this length at 100 %, since the encoder
  // gets bare pointers and no sizes.
  std::vector<std::uint8_t> stream(morvel::max_stream_bytes(samples.size(), 100));
  std::vector<std::uint8_t> preview(morvel::max_preview_bytes(samples.size(), 100));
  morvel::encode_samples(encoder, samples.data(), samples.size(), true, stream.data(),
                         preview.data());
  std::vector<std::int8_t> levels(x.size());
  for (std::size_t i = 0; i < levels.size(); ++i) {
    // At 100 % each sample gives one bit and one preview sample, so preview[i] is the counter
    // after bit i and turns straight into a level.
    levels[i] = static_cast<std::int8_t>(morvel::level_of_preview_sample(preview[i]));
  }
  return levels;
}

// The monotonic clock isn't moved by changes to the system time, so differences between two
// readings are true durations.
double now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Times the whole rate path, resampling included, on one core; returns times real time.
double speed(const std::vector<std::int16_t>& samples, double bit_rate, bool search) {
  double best = 1e9;
  for (int run = 0; run < 3; ++run) {
    // A new path for each run, since encoding changes its state. Setting it up and allocating the
    // buffers happen before the clock starts.
    morvel::rate_path path;
    if (morvel::start_rate_path(path, input_rate, bit_rate, amplitude, search, 0) != 0) {
      return 0;
    }
    const morvel::block_encoder blocks = morvel::rate_block_encoder(path);
    std::vector<std::uint8_t> stream(blocks.stream_room);
    std::vector<std::uint8_t> preview(blocks.preview_room);
    const double start = now();
    for (std::size_t done = 0; done < samples.size(); done += blocks.block_samples) {
      // The last block may be short, and it is the one for which done + n reaches the full size,
      // which tells the encoder to finish. Each block writes over the same buffers, because the
      // bytes themselves aren't needed.
      const std::size_t n = std::min(blocks.block_samples, samples.size() - done);
      blocks.encode(blocks.context, {samples.data() + done, nullptr, n}, done + n == samples.size(),
                    stream.data(), preview.data());
    }
    best = std::min(best, now() - start);
  }
  // Seconds of sound over seconds of work: 30 s of sound encoded in 0.02 s is 1500 times real
  // time.
  return static_cast<double>(samples.size()) / input_rate / best;
}

// Writes the lowest byte first: 44100 is 0xAC44, so four bytes come out as 44 AC 00 00.
void put_le(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  }
}

// A mono 16-bit WAV file of the samples at the input rate.
std::vector<std::uint8_t> wave_file(const std::vector<std::int16_t>& samples) {
  const auto data = static_cast<std::uint32_t>(2 * samples.size());
  std::vector<std::uint8_t> out;
  for (const char c : std::string("RIFF")) {
    out.push_back(static_cast<std::uint8_t>(c));
  }
  // The RIFF size leaves out the first 8 bytes of the 44-byte header, hence 36 and the data.
  put_le(out, 36 + data, 4);
  for (const char c : std::string("WAVEfmt ")) {
    out.push_back(static_cast<std::uint8_t>(c));
  }
  put_le(out, 16, 4);
  put_le(out, 1, 2);
  put_le(out, 1, 2);
  put_le(out, static_cast<std::uint32_t>(input_rate), 4);
  put_le(out, static_cast<std::uint32_t>(2 * input_rate), 4);
  put_le(out, 2, 2);
  put_le(out, 16, 2);
  for (const char c : std::string("data")) {
    out.push_back(static_cast<std::uint8_t>(c));
  }
  put_le(out, data, 4);
  for (const std::int16_t sample : samples) {
    // Going through an unsigned 16-bit value keeps the bit pattern of negative samples: -2 becomes
    // 0xFFFE and is stored as FE FF.
    put_le(out, static_cast<std::uint16_t>(sample), 2);
  }
  return out;
}

// The speed of a whole run with the automatic gain, the scan and the conversion, of a WAV file
// in memory, as the command line converts a file.
double auto_speed(const std::vector<std::uint8_t>& file, double seconds_of_sound, double bit_rate,
                  bool search) {
  morvel_converter* const c = morvel_converter_new();
  // The rate is passed as text without its fraction, so a caller should give a whole number of Hz.
  const std::string rate = std::to_string(static_cast<long>(bit_rate));
  if (c == nullptr || morvel_set_string(c, MORVEL_RATE_HZ, rate.c_str()) != 0 ||
      morvel_set_string(c, MORVEL_AMPLITUDE, "auto") != 0 ||
      morvel_set_int(c, MORVEL_QUALITY, search ? 1 : 0) != 0 ||
      morvel_set_int(c, MORVEL_PREVIEW, 0) != 0) {
    morvel_converter_free(c);
    return 0;
  }
  morvel_buffer stream{};
  // Only the conversion is timed, not the setting of options. The scan for the gain is part of it,
  // because the amplitude is set to auto.
  const double start = now();
  const bool converted = morvel_convert_memory(c, file.data(), file.size(), &stream, nullptr) == 0;
  const double seconds = now() - start;
  morvel_buffer_free(&stream);
  morvel_converter_free(c);
  // A failed conversion counts as speed 0, so it misses the target and can't pass as a quick run.
  return converted ? seconds_of_sound / seconds : 0;
}

}  // namespace

int main() {
  using namespace morvel::bench;
  const std::vector<sound> sounds = {
      {"speech", make_speech_like(input_rate, seconds)},
      {"drums", make_drums(input_rate, seconds)},
      {"chords", make_chords(input_rate, seconds)},
      {"sweep", make_loud_sweep(input_rate, seconds)},
  };
  std::printf("%-7s %7s  %-15s %-15s %-15s %-15s %s\n", "input", "rate", "exact P=100", "--rate",
              "--quality", "--quality auto", "(SNR / segmental SNR, dB)");
  double gain_snr = 0;
  double gain_seg = 0;
  // Starts far above any real gain so that the first case replaces it. The worst costs below start
  // at 0 instead, so they stay at 0 when a constrained result is no worse than the free one.
  double worst_gain = 1e9;
  double auto_gain = 0;
  int auto_cases = 0;
  bool never_worse = true;
  int cases = 0;
  double worst_auto_shortfall = 0;
  double worst_end_cost = 0;
  double worst_loop_cost = 0;
  // The chip rows are collected here while the linear rows are printed, so that they can follow as
  // a table of their own.
  std::string chip_table;
  for (const sound& s : sounds) {
    for (const double b : bit_rates) {
      // Every method below encodes this same resampled signal, so the resampler's own error
      // doesn't enter the comparison.
      const std::vector<float> x = at_bit_rate(s.samples, b);
      const quality_figures exact = measure(x, exact_levels(x), amplitude, b);
      const std::vector<std::int8_t> greedy_levels = morvel::encode_levels(x, amplitude, false, 0);
      const std::vector<std::int8_t> searched_levels = morvel::encode_levels(x, amplitude, true, 0);
      const quality_figures greedy = measure(x, greedy_levels, amplitude, b);
      const quality_figures searched = measure(x, searched_levels, amplitude, b);
      const quality_figures ended =
          measure(x, morvel::encode_levels(x, amplitude, true, 0, true, 0), amplitude, b);
      // How much SNR the search gives up when the counter has to end at level 0; the greatest loss
      // over all cases is kept.
      worst_end_cost = std::max(worst_end_cost, searched.snr_db - ended.snr_db);
      // A loop: resampled to fill the nearest whole bytes, ending where it started.
      const double loop_bits = 8.0 * std::round(static_cast<double>(x.size()) / 8);
      std::vector<float> looped =
          at_bit_rate(s.samples, loop_bits * input_rate / static_cast<double>(s.samples.size()));
      // The resampler may give slightly more or fewer values than asked for, so the length is cut
      // or filled with silence to exactly whole bytes.
      looped.resize(static_cast<std::size_t>(loop_bits), 0.0f);
      const quality_figures loop_figures =
          measure(looped, morvel::encode_levels(looped, amplitude, true, 0, true, 0), amplitude, b);
      worst_loop_cost = std::max(worst_loop_cost, searched.snr_db - loop_figures.snr_db);
      const morvel::gain_choice chosen =
          morvel::scan_amplitudes(x, input_rate, b, true, 0, morvel::min_peak_default);
      const quality_figures chosen_figures =
          measure(x, morvel::encode_levels(x, chosen.scale, true, 0), chosen.scale, b);
      // The full scan: every gain of the grid whose peak lies within the floor and the ceiling,
      // each encoded and measured alone.
      double peak = 0;
      for (const float v : x) {
        peak = std::max(peak, static_cast<double>(std::fabs(v)));
      }
      double best_of_scan = -1e9;
      for (int k = 0; k <= morvel::scan_steps; ++k) {
        // Gains rise in equal steps of decibels from the lowest allowed peak: step 0 gives
        // min_peak_default itself, and each 20 dB makes the gain ten times as large.
        const double scale =
            morvel::min_peak_default * std::pow(10.0, k * morvel::scan_step_db / 20);
        // The limits apply to the loudest sample after the gain, not to the gain: a sound that
        // peaks at 0.5 needs twice the gain to reach the same floor. For silence no gain passes
        // and best_of_scan keeps its start value.
        if (scale * peak >= morvel::min_peak_default && scale * peak <= morvel::scan_peak_ceiling) {
          best_of_scan = std::max(
              best_of_scan, measure(x, morvel::encode_levels(x, scale, true, 0), scale, b).snr_db);
        }
      }
      // A positive difference means that the library's scan missed a better gain. It is measured
      // by full encodes at each gain, so it checks the choice without relying on how the scan
      // makes it.
      worst_auto_shortfall = std::max(worst_auto_shortfall, best_of_scan - chosen_figures.snr_db);
      const morvel::chip_figures chip[] = {
          chip_measure(x, exact_levels(x), amplitude, b),
          chip_measure(x, greedy_levels, amplitude, b),
          chip_measure(x, searched_levels, amplitude, b),
          chip_measure(x, morvel::encode_levels(x, chosen.scale, true, 0), chosen.scale, b)};
      char chip_row[160];
      std::snprintf(chip_row, sizeof chip_row,
                    "%-7s %7.0f  %6.2f / %6.2f %6.2f / %6.2f %6.2f / %6.2f %6.2f / %6.2f\n", s.name,
                    b, chip[0].snr_db, chip[0].segmental_snr_db, chip[1].snr_db,
                    chip[1].segmental_snr_db, chip[2].snr_db, chip[2].segmental_snr_db,
                    chip[3].snr_db, chip[3].segmental_snr_db);
      chip_table += chip_row;
      std::printf(
          "%-7s %7.0f  %6.2f / %6.2f %6.2f / %6.2f %6.2f / %6.2f %6.2f / %6.2f  peak %.1f\n",
          s.name, b, exact.snr_db, exact.segmental_snr_db, greedy.snr_db, greedy.segmental_snr_db,
          searched.snr_db, searched.segmental_snr_db, chosen_figures.snr_db,
          chosen_figures.segmental_snr_db, chosen.peak_level);
      gain_snr += searched.snr_db - greedy.snr_db;
      gain_seg += searched.segmental_snr_db - greedy.segmental_snr_db;
      worst_gain = std::min(worst_gain, searched.snr_db - greedy.snr_db);
      // There is no tolerance here: one case in which the search falls below the exact path, by
      // however little, turns the verdict to no.
      never_worse = never_worse && searched.snr_db >= exact.snr_db;
      // The automatic gain is averaged over speech and chords alone, so it has its own count to
      // divide by: two sounds at three rates make 6, against 12 cases in all.
      if (std::string(s.name) == "speech" || std::string(s.name) == "chords") {
        auto_gain += chosen_figures.snr_db - greedy.snr_db;
        ++auto_cases;
      }
      ++cases;
    }
  }
  std::printf("\n%-7s %7s  %-15s %-15s %-15s %-15s %s\n%s", "input", "rate", "exact P=100",
              "--rate", "--quality", "--quality auto", "(chip SNR / chip segmental SNR, dB)",
              chip_table.c_str());
  // Sums turn into averages only here, after the loops; the worst figures are already final.
  gain_snr /= cases;
  gain_seg /= cases;
  auto_gain /= auto_cases;
  std::printf(
      "\n--quality over --rate: %+.2f dB SNR, %+.2f dB segmental SNR on average, "
      "%+.2f dB at worst; never below the exact path: %s\n",
      gain_snr, gain_seg, worst_gain, never_worse ? "yes" : "no");
  std::printf("--quality --amplitude auto over --rate at A 24, speech and chords: %+.2f dB SNR\n",
              auto_gain);
  std::printf("--quality --amplitude auto below the best gain of a full scan: %.2f dB at worst\n",
              worst_auto_shortfall);
  std::printf("--quality --end 0 against the unconstrained search: %.2f dB SNR at worst\n",
              worst_end_cost);
  std::printf("--quality --loop against the unconstrained search: %.2f dB SNR at worst\n",
              worst_loop_cost);

  // A longer sound than in the tables, so that a run lasts long enough to be timed well.
  const std::vector<std::int16_t> long_input = make_chords(input_rate, 30);
  const double greedy_speed = speed(long_input, 33075, false);
  const double search_speed = speed(long_input, 33075, true);
  std::printf(
      "speed at 33075 Hz from 44.1 kHz, one core: --rate %.0fx, --rate --quality %.0fx "
      "real time\n",
      greedy_speed, search_speed);
  // Ten minutes of sound, built before the timing starts. The target of 100 times real time allows
  // 6 s for it, and 50 times allows 12 s with the search.
  const std::vector<std::uint8_t> ten_minutes = wave_file(make_chords(input_rate, 600));
  const double auto_greedy_speed = auto_speed(ten_minutes, 600, 33144, false);
  const double auto_search_speed = auto_speed(ten_minutes, 600, 33144, true);
  std::printf(
      "--amplitude auto, 600 s at 33144 Hz from 44.1 kHz, one core, whole run: %.0fx, "
      "--quality %.0fx real time\n",
      auto_greedy_speed, auto_search_speed);
  // One missed limit is enough to print missed. The exit status stays 0 either way, so a script
  // has to read the last line for the verdict.
  const bool met = gain_snr >= 1.5 && gain_seg >= 1.5 && worst_gain >= 0.5 && never_worse &&
                   auto_gain >= 3 && greedy_speed >= 1000 && search_speed >= 500 &&
                   worst_auto_shortfall <= 0.1 && worst_end_cost <= 0.1 && worst_loop_cost <= 0.1 &&
                   auto_greedy_speed >= 100 && auto_search_speed >= 50;
  std::printf("targets %s\n", met ? "met" : "missed");
  return 0;
}
