// The rate path end to end: its header and bits, the amplitude it chooses, and its picture.
//
// libsoxr keeps the input's length in time: n samples at 8000 Hz come out as n * HZ / 8000
// samples at the bit rate, rounded to the nearest whole one, and the stream takes one bit for
// each, completed with silence to a whole byte. Silence stays silence, so its bits can be worked
// out by hand: greedy stepping aims for 0 and sends a 1 when the target is at or above the
// counter, and the search aims for the target less half a level (the range -32..31 is centred
// on -0.5).
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "run_morvel.h"
#include "svg_reading.h"
#include "test_support.h"

namespace morvel::test {
namespace {

bytes text_bytes(const char* text) {
  return bytes(text, text + std::char_traits<char>::length(text));
}

// The canonical 44-byte header of an 8-bit mono preview of frames samples at rate.
bytes preview_header(std::uint32_t frames, std::uint32_t rate) {
  return cat({text_bytes("RIFF"), le32(36 + frames), text_bytes("WAVEfmt "), le32(16), le16(1),
              le16(1), le32(rate), le32(rate), le16(1), le16(8), text_bytes("data"), le32(frames)});
}

// What a player that follows stream from start plays: 4 * level + 128 after every bit, the
// first bit of each byte in bit 0.
bytes replayed(const bytes& stream, int start) {
  bytes samples;
  int level = start;
  for (const std::uint8_t byte : stream) {
    for (int bit = 0; bit < 8; ++bit) {
      level = (byte >> bit & 1) != 0 ? std::min(level + 1, 31) : std::max(level - 1, -32);
      samples.push_back(static_cast<std::uint8_t>(4 * level + 128));
    }
  }
  return samples;
}

// The preview of a rate path run: its exact frame count, eight for each stream byte.
bytes preview_of(const bytes& stream, int start, double rate) {
  return cat({preview_header(static_cast<std::uint32_t>(8 * stream.size()),
                             static_cast<std::uint32_t>(std::lround(rate))),
              replayed(stream, start)});
}

// The stream of silence: lead, then fill up to the whole bytes of frames bits.
bytes silence_stream(std::size_t frames, const bytes& lead, std::uint8_t fill) {
  bytes stream = lead;
  stream.resize((frames + 7) / 8, fill);
  return stream;
}

// From level 0, greedy stepping on silence sends 1, 0, 1, 0, ... (0x55) and the search
// 0, 1, 0, 1, ... (0xAA), since -1 and 0 are both half a level from -0.5. From -32 both first
// send 32 ones, climbing to 0, and go on as from 0. From 31 greedy stepping sends 31 zeros down
// to 0 and a one, then wavers 0, 1, 0, 1, ...
const bytes from_bottom = {0xFF, 0xFF, 0xFF, 0xFF};
const bytes from_top = {0x00, 0x00, 0x00, 0x80};

TEST(CliRate, WritesOneBitPerSampleAtTheBitRate) {
  // 3001 samples at 8000 Hz, at the bit rate: 6302.1, 6203.63, 1875.625, 16543.01 and 3001.
  struct row {
    std::vector<std::string> options;
    const char* settings;
    std::size_t frames;
    double rate;
    int start;
    bytes lead;
    std::uint8_t fill;
  };
  const row rows[] = {
      {{"-r", "16800"}, "rate: 16800; amplitude: 24; greedy\n", 6302, 16800, 0, {}, 0x55},
      {{"--rate=16537.5", "-q"},
       "rate: 16537.5; amplitude: 24; search\n",
       6204,
       16537.5,
       0,
       {},
       0xAA},
      {{"-r", "5000", "-a", "12.5"},
       "rate: 5000; amplitude: 12.5; greedy\n",
       1876,
       5000,
       0,
       {},
       0x55},
      {{"-q", "--amplitude", "40", "-r", "44100", "--start", "-32"},
       "rate: 44100; amplitude: 40; search\n",
       16543,
       44100,
       -32,
       from_bottom,
       0xAA},
      {{"--start", "31", "-r", "8000"},
       "rate: 8000; amplitude: 24; greedy\n",
       3001,
       8000,
       31,
       from_top,
       0xAA},
  };
  const bytes wave = mono16_wave(std::vector<std::int16_t>(3001, 0));
  for (const row& r : rows) {
    SCOPED_TRACE(r.settings);
    const outputs got = convert(wave, r.options);
    const bytes stream = silence_stream(r.frames, r.lead, r.fill);
    EXPECT_EQ(got.run.status, 0);
    EXPECT_EQ(got.run.out, r.settings);
    EXPECT_EQ(got.run.err, "");
    EXPECT_EQ(got.stream, stream);
    EXPECT_EQ(got.preview, preview_of(stream, r.start, r.rate));
  }
}

// A quarter of full scale, held: once the resampler's edges are behind it, the counter wavers
// between the rounded target and one above it (greedy), or around the target less half a level
// (the search).
TEST(CliRate, ScalesTheTargetByTheAmplitude) {
  const struct {
    std::vector<std::string> options;
    const char* settings;
    int low;     // the lower of the two levels
    bool quiet;  // the sound reaches fewer than 8 levels, and the run says so
  } rows[] = {
      {{"-r", "16800"}, "rate: 16800; amplitude: 24; greedy\n", 6, true},
      {{"-r", "16800", "-a", "12.5"}, "rate: 16800; amplitude: 12.5; greedy\n", 3, true},
      {{"-r", "16800", "-a", "2.5"}, "rate: 16800; amplitude: 2.5; greedy\n", 1, true},
      {{"-r", "16800", "-a", "40"}, "rate: 16800; amplitude: 40; greedy\n", 10, false},
      {{"-r", "16800", "-q"}, "rate: 16800; amplitude: 24; search\n", 5, true},
  };
  const bytes wave = mono16_wave(std::vector<std::int16_t>(4000, 8192));
  for (const auto& r : rows) {
    SCOPED_TRACE(r.settings);
    const outputs got = convert(wave, r.options);
    EXPECT_EQ(got.run.status, 0);
    EXPECT_EQ(got.run.out, r.settings);
    const std::string quiet = "morvel: warning: the sound reaches only ";
    EXPECT_EQ(got.run.err.compare(0, quiet.size(), quiet) == 0, r.quiet) << got.run.err;
    // 4000 samples at 8000 Hz are 8400 bits at 16800 Hz.
    ASSERT_EQ(got.stream.size(), 1050u);
    ASSERT_EQ(got.preview, preview_of(got.stream, 0, 16800));
    const bytes samples = replayed(got.stream, 0);
    for (std::size_t i = 100; i < 8300; ++i) {
      const int level = (samples[i] - 128) / 4;
      const int after = (samples[i + 1] - 128) / 4;
      ASSERT_TRUE((level == r.low && after == r.low + 1) || (level == r.low + 1 && after == r.low))
          << "bit " << i << ": " << level << " then " << after;
    }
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
    EXPECT_EQ(run.out, std::string("rate: ") + r.rate + "; amplitude: 24; greedy\n");
    EXPECT_EQ(run.err, r.err);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"in.wav"});
  }
}

// Silence gives every gain an SNR of 0, and the smallest is kept: the one that would take a
// full-scale peak to 16 levels, 24 × 10^(-3.52 / 20). A quiet, slow tone (at -35 dB) never
// outruns the counter, whose wavering costs the same at every gain, so the largest gain whose
// peak stays within the ceiling is the best: beyond what an amplitude of 40 gave. The choice's
// figures are those that the plot prints for the same run.
TEST(CliRate, AmplitudeAutoChoosesTheBestAndNeedsASeekableInput) {
  const std::vector<std::string> options = {"-r", "16800", "-q", "-a", "auto"};
  const std::string settings = "rate: 16800; amplitude: auto; search\n";
  const outputs silent = convert(mono16_wave(std::vector<std::int16_t>(4000, 0)), options);
  EXPECT_EQ(silent.run.status, 0);
  EXPECT_EQ(
      silent.run.out,
      settings + "chosen: gain -3.52 dB; peak level 0.00; SNR 0.00 dB; segmental SNR 0.00 dB\n");
  EXPECT_EQ(silent.run.err, "");
  // 4000 samples at 8000 Hz are 8400 bits at 16800 Hz.
  const bytes silent_stream = silence_stream(8400, {}, 0xAA);
  EXPECT_EQ(silent.stream, silent_stream);
  EXPECT_EQ(silent.preview, preview_of(silent_stream, 0, 16800));

  std::vector<std::int16_t> quiet(4000);
  for (std::size_t i = 0; i < quiet.size(); ++i) {
    quiet[i] = static_cast<std::int16_t>(600 * std::sin(static_cast<double>(i) * 0.02));
  }
  temp_dir plotted;
  write_file(plotted.file("in.wav"), mono16_wave(quiet));
  std::vector<std::string> args = options;
  args.insert(args.end(), {"--plot", "p.svg", "in.wav", "out.dmc"});
  const run_result run = run_morvel(plotted, args);
  EXPECT_EQ(run.status, 0);
  double gain = 0;
  double peak = 0;
  char figures[200] = "";
  ASSERT_EQ(std::sscanf(run.out.c_str(),
                        "rate: 16800; amplitude: auto; search\nchosen: gain %lf dB; peak level "
                        "%lf; %199[^\n]",
                        &gain, &peak, figures),
            3)
      << run.out;
  EXPECT_GT(gain, 20 * std::log10(40.0 / 24));
  EXPECT_GE(peak, 31);
  EXPECT_LE(peak, 32);
  EXPECT_EQ(run.err.rfind(std::string("quality: ") + figures + "; lost track ", 0), 0u) << run.err;
  const outputs got = convert(mono16_wave(quiet), options);
  EXPECT_EQ(got.run.out, run.out);
  ASSERT_EQ(got.stream.size(), 1050u);
  EXPECT_EQ(got.stream, read_file(plotted.file("out.dmc")));
  EXPECT_EQ(got.preview, preview_of(got.stream, 0, 16800));

  // A floor of 31 levels leaves only the gains at the top.
  std::vector<std::string> floored = options;
  floored.insert(floored.end(), {"--min-peak", "31"});
  const outputs top = convert(mono16_wave(quiet), floored);
  EXPECT_EQ(top.run.status, 0);
  EXPECT_EQ(top.run.out.substr(0, top.run.out.find('\n')),
            "rate: 16800; amplitude: auto; search; min peak: 31");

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

// Silence from level -32 at 12000 Hz: 1600 samples make 2400 bits, two a column in the
// picture's 1200 columns. The first 29 bits, at levels -31 to -3, are more than 1.5 levels from
// -0.5 and lose track: columns 0 to 14, and 29 of 2400 bits are 1.21 %. Silence has no energy,
// which makes both SNRs 0.
TEST(CliRate, PlotDrawsThePathAndPrintsItsFigures) {
  temp_dir dir;
  write_file(dir.file("in.wav"), mono16_wave(std::vector<std::int16_t>(1600, 0)));
  const run_result run =
      run_morvel(dir, {"-r", "12000", "--start", "-32", "--plot", "p.svg", "in.wav", "out.dmc"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "rate: 12000; amplitude: 24; greedy\n");
  EXPECT_EQ(run.err,
            "quality: SNR 0.00 dB; segmental SNR 0.00 dB; lost track 1.21 %; chip SNR 0.00 dB; "
            "chip segmental SNR 0.00 dB\n");
  const bytes stream = silence_stream(2400, from_bottom, 0x55);
  EXPECT_EQ(read_file(dir.file("out.dmc")), stream);
  EXPECT_EQ(read_file(dir.file("decomp.wav")), preview_of(stream, -32, 12000));
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"decomp.wav", "in.wav", "out.dmc", "p.svg"}));

  const std::string svg = as_text(read_file(dir.file("p.svg")));
  const xml_document doc = parse_xml(svg);
  ASSERT_EQ(doc.error, "");
  EXPECT_FALSE(has_three_decimals(svg));
  EXPECT_EQ(find_id(doc, "caption").text,
            "in.wav, 12000 Hz, A 24: SNR 0 dB, segmental SNR 0 dB, 1.2 % of bits lost track");
  // A lambda may not capture a structured binding in C++17.
  const std::pair<double, double> y_range = grid_y_range(doc);
  const double y_bottom = y_range.first;
  const double per_level = (y_bottom - y_range.second) / 63;
  const auto y_of = [&](int level) { return y_bottom - (level + 32) * per_level; };
  // Greedy stepping climbs to 0 by bit 31, then steps up on even bits and down on odd ones.
  const auto level_after = [](std::size_t bit) {
    return bit < 31 ? static_cast<int>(bit) - 31 : bit % 2 == 0 ? 1 : 0;
  };
  const auto counter = band_points(find_id(doc, "counter"));
  const auto target = band_points(find_id(doc, "target"));
  ASSERT_EQ(counter.size(), 2400u);
  ASSERT_EQ(target.size(), 2400u);
  for (std::size_t c = 0; c < 1200; ++c) {
    const int first = level_after(2 * c);
    const int second = level_after(2 * c + 1);
    const std::size_t back = 2399 - c;
    EXPECT_DOUBLE_EQ(counter[c].first, counter[0].first + static_cast<double>(c));
    EXPECT_NEAR(counter[c].second, y_of(std::max(first, second)), 0.005) << "column " << c;
    EXPECT_NEAR(counter[back].second, y_of(std::min(first, second)), 0.005) << "column " << c;
    EXPECT_NEAR(target[c].second, y_of(0), 0.005) << "column " << c;
    EXPECT_NEAR(target[back].second, y_of(0), 0.005) << "column " << c;
  }
  // Bits 0 to 28 lost track: columns 0 to 13 wholly, column 14 by half, shaded lighter.
  const auto lost = find_all(doc, "class", "lost");
  ASSERT_EQ(lost.size(), 2u);
  EXPECT_DOUBLE_EQ(number(*lost[0], "x"), counter[0].first);
  EXPECT_DOUBLE_EQ(number(*lost[0], "width"), 14);
  EXPECT_DOUBLE_EQ(number(*lost[1], "x"), counter[0].first + 14);
  EXPECT_DOUBLE_EQ(number(*lost[1], "width"), 1);
  EXPECT_LT(number(*lost[1], "fill-opacity"), number(*lost[0], "fill-opacity"));
}

// A plot is never written over the input or an output; the conversion is refused before it
// starts, or, when a link leads to an output only once it exists, no output is put in place.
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
       {"in.wav", "l.svg"}},
  };
  const bytes wave = mono16_wave(std::vector<std::int16_t>(2000, 0));
  for (const row& r : rows) {
    SCOPED_TRACE(r.err);
    temp_dir dir;
    write_file(dir.file("in.wav"), wave);
    if (r.link != nullptr) {
      ASSERT_EQ(::symlink(r.link, dir.file("l.svg").c_str()), 0);
    }
    std::vector<std::string> args = {"-r", "9000"};
    args.insert(args.end(), r.options.begin(), r.options.end());
    args.insert(args.end(), {"in.wav", "out.dmc"});
    const run_result run = run_morvel(dir, args);
    EXPECT_EQ(run.status, r.status);
    EXPECT_EQ(run.out, "rate: 9000; amplitude: 24; greedy\n");
    EXPECT_EQ(run.err, r.err);
    EXPECT_EQ(dir.names(), r.names);
    EXPECT_EQ(read_file(dir.file("in.wav")), wave);
  }
}

}  // namespace
}  // namespace morvel::test
