// The rate path end to end: its header and bits, the amplitude it chooses, and its picture.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "dmc/rate_encoder.h"
#include "plot/svg_plot.h"
#include "quality/amplitude_scan.h"
#include "quality/quality_measure.h"
#include "resample/rate_path.h"
#include "run_morvel.h"
#include "test_support.h"
#include "wave/wave_header.h"

namespace morvel::test {
namespace {

constexpr double input_rate = 8000;

// What the rate path makes of samples in memory, in one block as the command line does for
// inputs this short.
struct in_memory {
  std::vector<float> at_rate;
  bytes stream;
  bytes samples;
};

in_memory encode_in_memory(const std::vector<std::int16_t>& samples, double rate, double amplitude,
                           bool search, int start_level = 0) {
  rate_path path;
  EXPECT_EQ(start_rate_path(path, input_rate, rate, amplitude, search, start_level), 0);
  in_memory out;
  const std::size_t made = resample_block(path, samples.data(), samples.size(), true);
  out.at_rate.assign(path.output.begin(), path.output.begin() + static_cast<std::ptrdiff_t>(made));
  const std::size_t room = max_rate_bits(made);
  out.stream.resize(room / 8 + 1);
  out.samples.resize(room);
  encoded_bytes got = encode_rate_samples(path.encoder, out.at_rate.data(), made, out.stream.data(),
                                          out.samples.data());
  const encoded_bytes rest = finish_rate_encoding(path.encoder, out.stream.data() + got.stream,
                                                  out.samples.data() + got.preview);
  out.stream.resize(got.stream + rest.stream);
  out.samples.resize(got.preview + rest.preview);
  return out;
}

bytes header_of(std::size_t frames, std::uint32_t rate) {
  wave_header header;
  build_wave_header(header, {static_cast<std::uint32_t>(frames), rate, 1, 1});
  return bytes(header.begin(), header.end());
}

std::vector<std::int8_t> levels_of(const bytes& samples, std::size_t count) {
  std::vector<std::int8_t> levels(count);
  for (std::size_t i = 0; i < count; ++i) {
    levels[i] = static_cast<std::int8_t>((samples[i] - 128) / 4);
  }
  return levels;
}

std::string formatted(const char* format, double a, double b, double c = 0) {
  char line[200];
  std::snprintf(line, sizeof line, format, a, b, c);
  return line;
}

TEST(CliRate, WritesOneBitPerSampleAtTheBitRate) {
  const std::vector<std::int16_t> samples = tone(3001, 0.2);
  struct row {
    std::vector<std::string> options;
    double rate;
    double amplitude;
    bool search;
    int start;
    const char* settings;
  };
  const row rows[] = {
      {{"-r", "16800"}, 16800, 24, false, 0, "rate: 16800; amplitude: 24; greedy\n"},
      {{"--rate=16537.5", "-q"}, 16537.5, 24, true, 0, "rate: 16537.5; amplitude: 24; search\n"},
      {{"-r", "5000", "-a", "12.5"}, 5000, 12.5, false, 0, "rate: 5000; amplitude: 12.5; greedy\n"},
      {{"-q", "--amplitude", "40", "-r", "44100", "--start", "-32"},
       44100,
       40,
       true,
       -32,
       "rate: 44100; amplitude: 40; search\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.settings);
    const outputs got = convert(mono16_wave(samples), r.options);
    const in_memory expected = encode_in_memory(samples, r.rate, r.amplitude, r.search, r.start);
    EXPECT_EQ(got.run.status, 0);
    EXPECT_EQ(got.run.out, r.settings);
    EXPECT_EQ(got.run.err, "");
    EXPECT_EQ(got.stream, expected.stream);
    EXPECT_EQ(samples_of(got.preview), expected.samples);
    // The header counts the frames written, eight for each stream byte.
    EXPECT_EQ(expected.samples.size(), 8 * expected.stream.size());
    EXPECT_EQ(bytes(got.preview.begin(), got.preview.begin() + wave_header_size),
              header_of(8 * got.stream.size(), static_cast<std::uint32_t>(std::lround(r.rate))));
    // Resampling keeps the length in time.
    EXPECT_NEAR(static_cast<double>(expected.at_rate.size()), 3001 * r.rate / input_rate, 2);
  }
}

TEST(CliRate, RefusesRatesTooFarApart) {
  const struct {
    std::uint32_t input_rate;
    const char* rate;
    const char* err;
  } rows[] = {
      {100, "25601", "couldn't resample wave file\nin.wav: 100 Hz is too far from 25601 Hz\n"},
      {256001, "1000", "couldn't resample wave file\nin.wav: 256001 Hz is too far from 1000 Hz\n"},
  };
  for (const auto& r : rows) {
    temp_dir dir;
    write_file(dir.file("in.wav"), mono16_wave(tone(500), r.input_rate));
    const run_result run = run_morvel(dir, {"-r", r.rate, "in.wav", "out.dmc"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, r.err);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"in.wav"});
  }
}

// A quiet, slow tone never outruns the counter, so the largest amplitude is the best.
TEST(CliRate, AmplitudeAutoChoosesTheBestAndNeedsASeekableInput) {
  std::vector<std::int16_t> quiet(4000);
  for (std::size_t i = 0; i < quiet.size(); ++i) {
    quiet[i] = static_cast<std::int16_t>(600 * std::sin(static_cast<double>(i) * 0.02));
  }
  const outputs got = convert(mono16_wave(quiet), {"-r", "16800", "-q", "-a", "auto"});
  const in_memory at_40 = encode_in_memory(quiet, 16800, 40, true);
  const amplitude_choice choice = choose_amplitude(at_40.at_rate, input_rate, 16800, true, 0);
  ASSERT_EQ(choice.amplitude, 40);
  EXPECT_EQ(got.run.status, 0);
  EXPECT_EQ(got.run.out, "rate: 16800; amplitude: auto; search\n" +
                             formatted("amplitude: 40 chosen: SNR %.2f dB; segmental SNR %.2f dB\n",
                                       choice.figures.snr_db, choice.figures.segmental_snr_db));
  EXPECT_EQ(got.run.err, "");
  EXPECT_EQ(got.stream, at_40.stream);
  EXPECT_EQ(samples_of(got.preview), at_40.samples);

  temp_dir dir;
  run_options pipes;
  pipes.pipes = true;
  pipes.input = mono16_wave(quiet);
  const run_result piped = run_morvel(dir, {"-r", "16800", "-a", "auto", "-", "out.dmc"}, pipes);
  EXPECT_EQ(piped.status, 1);
  EXPECT_EQ(piped.out, "rate: 16800; amplitude: auto; greedy\n");
  EXPECT_EQ(piped.err,
            "morvel: --amplitude auto reads the input twice, and a pipe cannot be read twice\n");
  EXPECT_EQ(dir.names(), std::vector<std::string>{});
}

TEST(CliRate, PlotDrawsThePathAndPrintsItsFigures) {
  const std::vector<std::int16_t> samples = tone(6000, 0.3);
  temp_dir dir;
  write_file(dir.file("in.wav"), mono16_wave(samples));
  const run_result run = run_morvel(dir, {"-r", "12000", "--plot", "p.svg", "in.wav", "out.dmc"});
  const in_memory expected = encode_in_memory(samples, 12000, 24, false);
  const std::size_t bits = expected.at_rate.size();
  const std::vector<float> reference = scaled_reference(expected.at_rate, 24);
  const std::vector<std::int8_t> levels = levels_of(expected.samples, bits);
  const quality_figures figures =
      measure_quality(reference.data(), levels.data(), bits, input_rate, 12000);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "rate: 12000; amplitude: 24; greedy\n");
  EXPECT_EQ(run.err, formatted("quality: SNR %.2f dB; segmental SNR %.2f dB; lost track %.2f %%\n",
                               figures.snr_db, figures.segmental_snr_db, 100 * figures.lost_share));
  EXPECT_EQ(read_file(dir.file("out.dmc")), expected.stream);

  svg_plot plot;
  start_plot(plot, bits);
  add_to_plot(plot, reference.data(), levels.data(), bits);
  std::string svg;
  write_svg(plot,
            {12000, 24, figures.snr_db, figures.segmental_snr_db, figures.lost_share, "in.wav"},
            svg);
  EXPECT_EQ(as_text(read_file(dir.file("p.svg"))), svg);
}

// A plot is never written over the input or an output; the conversion is refused before it
// starts, or, when a link leads to an output only once it exists, the picture is left out.
TEST(CliRate, PlotKeepsOffTheOtherFiles) {
  struct row {
    std::vector<std::string> options;
    const char* link;  // a link named l.svg to this, or nullptr
    int status;
    const char* err;
    std::vector<std::string> names;
  };
  const row rows[] = {
      {{"--plot", "in.wav"},
       nullptr,
       1,
       "couldn't write to plot file\nin.wav: same file as the wave file\n",
       {"in.wav"}},
      {{"--plot", "out.dmc"},
       nullptr,
       1,
       "couldn't write to plot file\nout.dmc: same file as the dmc file\n",
       {"in.wav"}},
      {{"--plot", "p.wav", "-p", "p.wav"},
       nullptr,
       1,
       "couldn't write to plot file\np.wav: same file as the preview file\n",
       {"in.wav"}},
      {{"--plot", "l.svg"},
       "in.wav",
       1,
       "couldn't write to plot file\nl.svg: same file as the wave file\n",
       {"in.wav", "l.svg"}},
      {{"--plot", "l.svg"},
       "decomp.wav",
       1,
       "couldn't write to plot file\nl.svg: same file as the preview file\n",
       {"decomp.wav", "in.wav", "l.svg", "out.dmc"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.err);
    temp_dir dir;
    write_file(dir.file("in.wav"), mono16_wave(tone(2000)));
    if (r.link != nullptr) {
      ASSERT_EQ(::symlink(r.link, dir.file("l.svg").c_str()), 0);
    }
    std::vector<std::string> args = {"-r", "9000"};
    args.insert(args.end(), r.options.begin(), r.options.end());
    args.insert(args.end(), {"in.wav", "out.dmc"});
    const run_result run = run_morvel(dir, args);
    EXPECT_EQ(run.status, r.status);
    EXPECT_EQ(run.err, r.err);
    EXPECT_EQ(dir.names(), r.names);
    EXPECT_EQ(read_file(dir.file("in.wav")), mono16_wave(tone(2000)));
  }
}

}  // namespace
}  // namespace morvel::test
