// chip_bench: what --aim chip does for what the console plays, over the project's test sounds
// and a sine, and what the chip preview and the chip aim cost in time.
//
// Every figure comes from the library's own conversions: the chip SNR and segmental SNR of
// morvel_chip_quality, and the harmonic distortion of the chip preview that it writes.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "morvel/morvel.h"
#include "sounds.h"
#include "timed_run.h"

namespace {

using morvel::bench::now;

// Besides being the rate of the sounds made here, this is the rate at which distortion_db reads
// the chip preview, so its frequencies are right only while the two agree.
constexpr int input_rate = 44100;
constexpr double pi = 3.14159265358979323846;

// Builds a mono 16-bit PCM WAV file in memory, so that no disk time enters the figures. Shifts,
// not memory copies, set the byte order, which makes the result little-endian on every host.
std::vector<unsigned char> wave_of(const std::vector<std::int16_t>& samples) {
  const auto put32 = [](std::vector<unsigned char>& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
      b.push_back(static_cast<unsigned char>(v >> (8 * i)));
    }
  };
  std::vector<unsigned char> b = {'R', 'I', 'F', 'F'};
  const auto data = static_cast<std::uint32_t>(2 * samples.size());
  // The RIFF size counts what follows its own field: 36 more header bytes and the data. A 2 s
  // sound has 88200 samples, so data is 176400 and this writes 176436.
  put32(b, 36 + data);
  b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 1, 0});
  put32(b, input_rate);
  put32(b, 2 * input_rate);
  b.insert(b.end(), {2, 0, 16, 0, 'd', 'a', 't', 'a'});
  put32(b, data);
  for (std::int16_t s : samples) {
    b.push_back(static_cast<unsigned char>(s & 0xFF));
    b.push_back(static_cast<unsigned char>((s >> 8) & 0xFF));
  }
  return b;
}

// The sink for the chip preview: client is the vector to fill, and each call appends, so the file
// may arrive in one piece or several. Returning 0 reports success.
int keep(void* client, const unsigned char* bytes, std::size_t count) {
  auto& to = *static_cast<std::vector<unsigned char>*>(client);
  to.insert(to.end(), bytes, bytes + count);
  return 0;
}

// The figures stay 0 unless the conversion was asked to measure, and chip_preview stays empty
// unless it was asked for the chip preview.
struct result {
  double chip_snr = 0;
  double chip_segmental = 0;
  double snr = 0;
  std::vector<unsigned char> chip_preview;
};

// One conversion at 33144 Hz; with measure, its figures, and with chip, its chip preview.
result convert(const std::vector<unsigned char>& wave, bool search, bool aim_chip, bool measure,
               bool chip) {
  morvel_converter* c = morvel_converter_new();
  static_cast<void>(morvel_set_int(c, MORVEL_RATE_HZ, 33144));
  static_cast<void>(morvel_set_int(c, MORVEL_QUALITY, search));
  static_cast<void>(morvel_set_int(c, MORVEL_AIM, aim_chip));
  static_cast<void>(morvel_set_int(c, MORVEL_MEASURE, measure));
  static_cast<void>(morvel_set_int(c, MORVEL_PREVIEW, 0));
  result r;
  // The sink gets the address of r.chip_preview, so r must stay in place until the conversion is
  // over. Both r and output live to the end of the function, past the last use of c.
  const morvel_chip_preview output{sizeof(morvel_chip_preview), &r.chip_preview, keep, nullptr,
                                   "chip.wav"};
  if (chip) {
    static_cast<void>(morvel_set_chip_preview(c, &output));
  }
  morvel_buffer stream{};
  if (morvel_convert_memory(c, wave.data(), wave.size(), &stream, nullptr) != 0) {
    std::fprintf(stderr, "%s", morvel_error_message(c));
  }
  // The stream itself isn't compared with anything, so it is released at once; what matters is the
  // figures, the preview or the time taken.
  morvel_buffer_free(&stream);
  if (measure) {
    // The figures are held by the converter, so they have to be read after the conversion and
    // before c is freed.
    static_cast<void>(morvel_chip_quality(c, &r.chip_snr, &r.chip_segmental));
    morvel_quality_figures f = MORVEL_QUALITY_FIGURES_INIT;
    static_cast<void>(morvel_quality(c, &f));
    r.snr = f.snr_db;
  }
  morvel_converter_free(c);
  return r;
}

// The chip preview's harmonics 2 to 10 of f against its fundamental, in dB, over one second
// from the middle.
double distortion_db(const std::vector<unsigned char>& file, double f) {
  std::vector<double> x;
  // Skips the 44-byte header and joins each low and high byte. The cast to 16 bits brings back the
  // sign: FE FF gives 0xFFFE, which is -2. An odd last byte is left out.
  for (std::size_t i = 44; i + 1 < file.size(); i += 2) {
    x.push_back(static_cast<std::int16_t>(file[i] | file[i + 1] << 8));
  }
  // Starting a quarter of the way in keeps the start and end of the sound out of the measure. For
  // 88200 samples the window is 22050 to 66149; a file needs at least 58800 samples for the window
  // to fit.
  const std::size_t from = x.size() / 4;
  // Correlates the window with a cosine and a sine, so the phase of the tone doesn't matter. Over
  // exactly one second every whole-Hz tone makes whole cycles, so the harmonics don't leak into
  // each other. The sum isn't scaled, since only ratios are used.
  const auto amplitude = [&](double frequency) {
    double re = 0;
    double im = 0;
    for (std::size_t i = 0; i < static_cast<std::size_t>(input_rate); ++i) {
      const double phase = 2 * pi * frequency * static_cast<double>(i) / input_rate;
      re += x[from + i] * std::cos(phase);
      im += x[from + i] * std::sin(phase);
    }
    return std::hypot(re, im);
  };
  double harmonics = 0;
  for (int k = 2; k <= 10; ++k) {
    harmonics += amplitude(k * f) * amplitude(k * f);
  }
  // The harmonics are a sum of squares, hence 10 times the logarithm, while the fundamental is an
  // amplitude, hence 20. With a sum of 100 and a fundamental of 1000 this is 20 - 60 = -40 dB;
  // lower means less distortion.
  return 10 * std::log10(harmonics) - 20 * std::log10(amplitude(f));
}

struct named_sound {
  const char* name;
  std::vector<std::int16_t> samples;
};

std::vector<named_sound> test_sounds(double seconds) {
  using namespace morvel::bench;
  return {{"speech", make_speech_like(input_rate, seconds)},
          {"drums", make_drums(input_rate, seconds)},
          {"chords", make_chords(input_rate, seconds)},
          {"sweep", make_loud_sweep(input_rate, seconds)}};
}

// The least of three runs' seconds.
template <typename run>
double timed(run&& work) {
  double best = HUGE_VAL;
  for (int k = 0; k < 3; ++k) {
    const double start = now();
    work();
    best = std::min(best, now() - start);
  }
  return best;
}

}  // namespace

int main() {
  bool met = true;
  // A 200 Hz sine whose peak reaches 24 levels either way.
  std::vector<std::int16_t> sine(2 * input_rate);
  for (std::size_t i = 0; i < sine.size(); ++i) {
    sine[i] = static_cast<std::int16_t>(
        std::lround(32767 * std::sin(2 * pi * 200 * static_cast<double>(i) / input_rate)));
  }
  const std::vector<unsigned char> sine_wave = wave_of(sine);
  std::printf("200 Hz sine, peak 24 levels, 33144 Hz (distortion on the chip preview)\n");
  std::printf("%-8s %-7s %12s %10s %12s\n", "", "aim", "distortion", "chip SNR", "linear SNR");
  for (bool search : {false, true}) {
    // Indexed by the bool of the inner loop: 0 holds the linear aim and 1 the chip aim.
    result aims[2];
    for (bool chip : {false, true}) {
      aims[chip] = convert(sine_wave, search, chip, true, true);
      std::printf("%-8s %-7s %9.2f dB %7.2f dB %9.2f dB\n", search ? "search" : "greedy",
                  chip ? "chip" : "linear", distortion_db(aims[chip].chip_preview, 200),
                  aims[chip].chip_snr, aims[chip].snr);
    }
    // Linear minus chip, so a gain is positive: -10 dB against -35 dB is 25 dB less, which meets
    // the target of 20.
    const double less =
        distortion_db(aims[0].chip_preview, 200) - distortion_db(aims[1].chip_preview, 200);
    const double more = aims[1].chip_snr - aims[0].chip_snr;
    std::printf("%-8s chip: %.2f dB less distortion, %+.2f dB chip SNR (targets 20, 3)\n",
                search ? "search" : "greedy", less, more);
    met = met && less >= 20 && more >= 3;
  }

  std::printf(
      "\nthe test sounds, 6 s at 44100 Hz, searched at 33144 Hz (SNR; chip SNR / chip "
      "segmental SNR)\n");
  const std::vector<named_sound> sounds = test_sounds(6);
  double linear_mean = 0;
  double chip_mean = 0;
  for (const auto& [name, samples] : sounds) {
    // Both aims convert the same bytes with the search on, so the aim is the only difference
    // between the two results.
    const std::vector<unsigned char> wave = wave_of(samples);
    const result linear = convert(wave, true, false, true, false);
    const result chip = convert(wave, true, true, true, false);
    std::printf("%-8s linear %6.2f; %6.2f / %6.2f dB   chip %6.2f; %6.2f / %6.2f dB   %+.2f dB\n",
                name, linear.snr, linear.chip_snr, linear.chip_segmental, chip.snr, chip.chip_snr,
                chip.chip_segmental, chip.chip_snr - linear.chip_snr);
    linear_mean += linear.chip_snr / static_cast<double>(sounds.size());
    chip_mean += chip.chip_snr / static_cast<double>(sounds.size());
  }
  std::printf("mean     linear chip SNR %6.2f dB    chip chip SNR %6.2f dB   %+.2f dB (goal +1)\n",
              linear_mean, chip_mean, chip_mean - linear_mean);
  // The test asks only that the mean isn't lower; the goal of +1 dB is printed for the reader and
  // doesn't decide the outcome.
  met = met && chip_mean >= linear_mean;

  std::printf("\ntimes, on one core\n");
  std::vector<std::int16_t> long_sound;
  for (const auto& [name, samples] : test_sounds(60)) {
    // The sounds are joined into one long input, so that the fixed cost of starting a conversion
    // weighs little in the times.
    long_sound.insert(long_sound.end(), samples.begin(), samples.end());
  }
  const std::vector<unsigned char> long_wave = wave_of(long_sound);
  const double seconds = static_cast<double>(long_sound.size()) / input_rate;
  // Measuring is off in all three timings, so the cost of the figures stays out of them. This run
  // is the base that the other two are divided by.
  const double plain = timed([&] { convert(long_wave, true, false, false, false); });
  const double with_chip = timed([&] { convert(long_wave, true, false, false, true); });
  const double aimed = timed([&] { convert(long_wave, true, true, false, false); });
  std::printf("search, linear:                %7.0f x real time\n", seconds / plain);
  std::printf(
      "search, linear, chip preview:  %7.0f x real time (%.2f times as long; at most 1.5)\n",
      seconds / with_chip, with_chip / plain);
  // The limit comes from the two speeds in the text: falling from 550 to 250 times real time takes
  // 550 / 250 = 2.2 times as long.
  std::printf(
      "search, --aim chip:            %7.0f x real time (%.2f times as long; 550 to 250 "
      "allows 2.2)\n",
      seconds / aimed, aimed / plain);
  met = met && with_chip / plain <= 1.5 && aimed / plain <= 2.2;
  std::printf("\ntargets met: %s\n", met ? "yes" : "no");
  return 0;
}
