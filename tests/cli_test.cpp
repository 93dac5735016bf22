// Runs the built morvel binary in a fresh directory and checks everything it leaves behind.
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <cstdlib>
#include <string>
#include <vector>

#include "run_morvel.h"
#include "test_support.h"

namespace morvel::test {
namespace {

bytes preview_header(std::uint32_t frames, std::uint32_t rate) {
  return cat({{'R', 'I', 'F', 'F'},
              le32(frames + 36),
              {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '},
              le32(16),
              le16(1),
              le16(1),
              le32(rate),
              le32(rate),
              le16(1),
              le16(8),
              {'d', 'a', 't', 'a'},
              le32(frames)});
}

TEST(Cli, PrintsUsageForFewerThanTwoArguments) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"in.wav"}}) {
    temp_dir dir;
    const run_result r = run_morvel(dir, args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, usage);
    EXPECT_TRUE(dir.names().empty());
  }
}

TEST(Cli, ConvertsSilenceExactly) {
  temp_dir dir;
  write_file(dir.file("in.wav"), mono16_wave(std::vector<std::int16_t>(9, 0)));
  const run_result r = run_morvel(dir, {"in.wav", "out.dmc"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, default_settings);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"decomp.wav", "in.wav", "out.dmc"}));
  EXPECT_EQ(read_file(dir.file("out.dmc")), (bytes{0x55, 0x55}));
  bytes samples;
  for (int i = 0; i < 16; ++i) {
    samples.push_back(i % 2 == 0 ? 132 : 128);
  }
  EXPECT_EQ(read_file(dir.file("decomp.wav")), cat({preview_header(9, 8000), samples}));
}

TEST(Cli, UsesTheSettingsAndIgnoresFurtherArguments) {
  temp_dir dir;
  write_file(dir.file("in.wav"), mono16_wave({32767, 32767, 32767, 32767}));
  const run_result r = run_morvel(dir, {"in.wav", "out.dmc", "150", "32", "7", "extra"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "oversample: 150; amplitude: 32\n");
  EXPECT_EQ(r.err, "");
  // Four samples drive 2, 1, 2 and 1 bits up; silence completes the byte going down.
  EXPECT_EQ(read_file(dir.file("out.dmc")), bytes{0x3F});
  EXPECT_EQ(read_file(dir.file("decomp.wav")),
            cat({preview_header(6, 12000), {132, 136, 140, 144, 148, 152, 148, 144}}));
}

// With -v the run ends by saying what it made, on the standard error stream, and the figures
// when it measured them.
// What the end level costs the triangle and the noise, as -v says it, from the mixer's formula:
// each channel's full swing at the sample channel's value against its swing at 0.
std::string level_cost_line(int level) {
  const auto mix = [](double t, double n, double d) {
    const double sum = t / 8227 + n / 12241 + d / 22638;
    return sum == 0 ? 0 : 159.79 / (1 / sum + 100);
  };
  const double d = 2 * level + 64;
  const double triangle = 20 * std::log10(mix(15, 0, 0) / (mix(15, 0, d) - mix(0, 0, d)));
  const double noise = 20 * std::log10(mix(0, 15, 0) / (mix(0, 15, d) - mix(0, 0, d)));
  char line[128];
  std::snprintf(line, sizeof line,
                "at the end level %d ($4011 = %d) the triangle plays %.1f dB quieter and the "
                "noise %.1f dB\n",
                level, static_cast<int>(d), triangle, noise);
  return line;
}

TEST(Cli, SaysWhatItMadeWhenAsked) {
  struct row {
    std::vector<std::string> args;
    std::vector<std::int16_t> samples;
    std::string made;
  };
  const std::vector<row> rows = {
      {{"-v", "in.wav", "out.dmc"},
       std::vector<std::int16_t>(9, 0),
       "made 2 bytes, 0.002 s at 8000 Hz, ending at level 0\n"
       "at the end level 0 ($4011 = 64) the triangle plays 4.0 dB quieter and the noise 4.1 dB\n"},
      {{"in.wav", "out.dmc", "150", "32", "--verbose"},
       {32767, 32767, 32767, 32767},
       "made 1 byte, 0.001 s at 12000 Hz, ending at level 4\n" + level_cost_line(4)},
      {{"-v", "--pad", "16+1", "in.wav", "out.dmc"},
       std::vector<std::int16_t>(9, 0),
       "made 17 bytes (16 × 1 + 1), 0.017 s at 8000 Hz, ending at level 0\n" + level_cost_line(0)},
  };
  for (const row& r : rows) {
    temp_dir dir;
    write_file(dir.file("in.wav"), mono16_wave(r.samples));
    const run_result run = run_morvel(dir, r.args);
    EXPECT_EQ(run.status, 0) << r.made;
    EXPECT_EQ(run.err, r.made);
  }
  temp_dir dir;
  write_file(dir.file("in.wav"), mono16_wave(tone(4000)));
  const run_result plotted =
      run_morvel(dir, {"-v", "--rate", "16k", "--plot", "p.svg", "in.wav", "out.dmc"});
  ASSERT_EQ(plotted.status, 0);
  const std::string quality = plotted.err.substr(0, plotted.err.find('\n') + 1);
  ASSERT_EQ(quality.compare(0, 9, "quality: "), 0) << plotted.err;
  const int end_level = static_cast<int>(read_file(dir.file("decomp.wav")).back()) / 4 - 32;
  EXPECT_EQ(plotted.err.substr(quality.size()),
            "made 1000 bytes, 0.500 s at 16000 Hz, ending at level " + std::to_string(end_level) +
                "; " + quality.substr(9) + level_cost_line(end_level));
  const run_result decoding =
      run_morvel(dir, {"-v", "--decode", "--rate", "8000", "out.dmc", "x.wav"});
  EXPECT_EQ(decoding.status, 1);
  EXPECT_EQ(decoding.err.substr(0, decoding.err.find('\n')),
            "morvel: --verbose does not go with --decode");
}

// A gain scales the exact path's samples before the amplitude: the run converts as the scaled
// samples do without it. --normalize finds the gain that takes the peak to its level, at most
// to full scale.
TEST(Cli, ScalesTheSamplesByAGainGivenOrFound) {
  std::vector<std::int16_t> samples;
  for (int i = 0; i < 400; ++i) {
    samples.push_back(static_cast<std::int16_t>((i % 40 - 20) * 400));
  }
  const auto times = [&](double factor) {
    std::vector<std::int16_t> out;
    for (const std::int16_t s : samples) {
      out.push_back(
          static_cast<std::int16_t>(std::clamp(std::round(s * factor), -32768.0, 32767.0)));
    }
    return out;
  };
  struct row {
    std::vector<std::string> options;
    std::vector<std::string> settings;
    std::vector<std::int16_t> as_if;
    std::string out;
  };
  const std::vector<row> rows = {
      {{"--gain", "6.020599913279624"},
       {},
       times(2),
       "oversample: 100; amplitude: 24; gain: 6.020599913279624 dB\n"},
      {{"--gain=-20"}, {"150", "40"}, times(0.1), "oversample: 150; amplitude: 40; gain: -20 dB\n"},
      // A peak of 8000 at amplitude 24 reaches 5.86 levels; 12 takes a gain of 2.048.
      {{"--normalize=12"},
       {},
       times(2.048),
       "oversample: 100; amplitude: 24; normalize: 12\nnormalized: gain 6.23 dB; peak level "
       "12.00\n"},
      // 31 levels would take the peak past full scale: it stops there, at the amplitude's level,
      // and the run says why.
      {{"--normalize"},
       {},
       times(32767.0 / 8000),
       "oversample: 100; amplitude: 24; normalize: 31\nnormalized: gain 12.25 dB; peak level "
       "24.00, not 31: on the exact path a full-scale sample reaches the amplitude's 24 levels, "
       "and no further; --amplitude 31 or --rate reaches 31\n"},
      // At the amplitude's level, the peak stops just short of it, with nothing to explain.
      {{"--normalize=24"},
       {},
       times(32767.0 / 8000),
       "oversample: 100; amplitude: 24; normalize: 24\nnormalized: gain 12.25 dB; peak level "
       "24.00\n"},
      {{"--normalize=31"},
       {"100", "31"},
       times(32767.0 / 8000),
       "oversample: 100; amplitude: 31; normalize: 31\nnormalized: gain 12.25 dB; peak level "
       "31.00\n"},
  };
  for (const row& r : rows) {
    const outputs got = convert(mono16_wave(samples), r.options, r.settings);
    const outputs expected = convert(mono16_wave(r.as_if), {}, r.settings);
    ASSERT_EQ(got.run.status, 0) << got.run.err;
    EXPECT_EQ(got.run.out, r.out);
    EXPECT_EQ(got.run.err, "");
    EXPECT_EQ(got.stream, expected.stream) << r.out;
    EXPECT_EQ(got.preview, expected.preview) << r.out;
  }
  const outputs silent = convert(mono16_wave(std::vector<std::int16_t>(8, 0)), {"--normalize"});
  EXPECT_EQ(silent.run.out,
            "oversample: 100; amplitude: 24; normalize: 31\nnormalized: gain 0.00 dB; peak level "
            "0.00\n");

  temp_dir dir;
  run_options pipes;
  pipes.pipes = true;
  pipes.input = mono16_wave(samples);
  const run_result piped = run_morvel(dir, {"--normalize", "-", "out.dmc"}, pipes);
  EXPECT_EQ(piped.status, 1);
  EXPECT_EQ(piped.err,
            "morvel: --normalize reads the input twice, and a pipe cannot be read twice\n");
  for (const auto& [args, err] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"--gain", "3", "--normalize"},
            "morvel: --gain does not go with --normalize, which finds the gain\n"},
           {{"--rate", "8000", "-a", "auto", "--normalize=9"},
            "morvel: --amplitude auto chooses the loudness: it does not go with --gain or "
            "--normalize\n"},
           {{"--gain", "61"},
            "morvel: bad value '61' for --gain: it takes -60 to 60 dB, written as 6, -3.5 or "
            "0.25\n"},
           {{"--normalize=32"},
            "morvel: bad value '32' for --normalize: it takes a level of 0 to 31, written as "
            "--normalize=28\n"},
       }) {
    std::vector<std::string> all = args;
    all.insert(all.end(), {"in.wav", "out.dmc"});
    const run_result refused = run_morvel(dir, all);
    EXPECT_EQ(refused.status, 1) << err;
    EXPECT_EQ(refused.err.substr(0, refused.err.find('\n') + 1), err);
  }
}

// A gain that takes more than a thousandth of the samples beyond 16 bits (on the exact path) or
// beyond the counter's reach (on the rate path) says how much clipped; the conversion is the one
// of the samples as clipped. Exactly a thousandth, and a plain run, say nothing.
TEST(Cli, SaysWhenTheGainClips) {
  const auto spikes = [](int count) {
    std::vector<std::int16_t> samples(10000, 1000);
    std::fill(samples.begin(), samples.begin() + count, std::int16_t{30000});
    return samples;
  };
  // 30000 at 6 dB is 59857.9, 5.23 dB above full scale; 1000 is 1995.3.
  const auto clipped = [](int count) {
    std::vector<std::int16_t> samples(10000, 1995);
    std::fill(samples.begin(), samples.begin() + count, std::int16_t{32767});
    return samples;
  };
  const struct {
    int spikes;
    std::vector<std::string> options;
    std::vector<std::string> settings;
    std::string err;
  } rows[] = {
      {11,
       {"--gain", "6"},
       {},
       "morvel: warning: 0.11 % of the samples clip at 16 bits after the gain (the peak reaches "
       "5.23 dB above full scale); --normalize fits the sound within them\n"},
      {10, {"--gain", "6"}, {}, ""},
      {5000, {}, {"100", "40"}, ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.spikes);
    const outputs got = convert(mono16_wave(spikes(r.spikes)), r.options, r.settings);
    ASSERT_EQ(got.run.status, 0) << got.run.err;
    EXPECT_EQ(got.run.out, r.options.empty() ? "oversample: 100; amplitude: 40\n"
                                             : "oversample: 100; amplitude: 24; gain: 6 dB\n");
    EXPECT_EQ(got.run.err, r.err);
    const outputs as_if = convert(
        mono16_wave(r.options.empty() ? spikes(r.spikes) : clipped(r.spikes)), {}, r.settings);
    EXPECT_EQ(got.stream, as_if.stream);
    EXPECT_EQ(samples_of(got.preview), samples_of(as_if.preview));
  }
  // A sine of 14.6 levels at 12 dB reaches 58.3: it lies beyond 32 for 1 - asin(32 / 58.3) / 90°
  // of the time, 63 %.
  const outputs loud = convert(mono16_wave(tone(8000)), {"--rate", "8000", "--gain", "12"});
  ASSERT_EQ(loud.run.status, 0) << loud.run.err;
  EXPECT_EQ(loud.run.out, "rate: 8000; amplitude: 24; greedy; gain: 12 dB\n");
  const std::string head = "morvel: warning: ";
  const std::string tail =
      " % of the samples clip, beyond the counter's 32 levels either way (the peak reaches 58.3); "
      "--normalize fits the sound within them\n";
  ASSERT_EQ(loud.run.err.compare(0, head.size(), head), 0) << loud.run.err;
  ASSERT_GT(loud.run.err.size(), head.size() + tail.size());
  EXPECT_EQ(loud.run.err.substr(loud.run.err.size() - tail.size()), tail);
  EXPECT_NEAR(std::stod(loud.run.err.substr(head.size())), 63, 1) << loud.run.err;
  EXPECT_EQ(loud.stream.size(), 1000u);
}

// Silence ends at level 0; --end 2 walks up two steps and wavers about 2 for the rest of the
// byte, and a limit with no room for the walk from the start is refused.
TEST(Cli, EndsTheStreamAtTheLevelAsked) {
  const outputs walked = convert(mono16_wave(std::vector<std::int16_t>(9, 0)), {"--end", "2"});
  ASSERT_EQ(walked.run.status, 0) << walked.run.err;
  EXPECT_EQ(walked.run.out, "oversample: 100; amplitude: 24; end: 2\n");
  EXPECT_EQ(walked.stream, (bytes{0x55, 0x55, 0xAB}));
  EXPECT_EQ(samples_of(walked.preview).back(), 4 * 2 + 128);
  const outputs there = convert(mono16_wave(std::vector<std::int16_t>(9, 0)), {"--end=0"});
  EXPECT_EQ(there.stream, (bytes{0x55, 0x55}));
  const outputs refused =
      convert(mono16_wave(std::vector<std::int16_t>(9, 0)), {"--end", "-9", "--max-bytes", "6"});
  EXPECT_EQ(refused.run.status, 1);
  EXPECT_EQ(refused.run.err.substr(0, refused.run.err.find('\n') + 1),
            "morvel: --max-bytes 6 leaves no room for the 7 bytes that walk from --start 0 to "
            "--end -9\n");
}

// On the exact path, a run that asks more than the plain conversion makes its preview's header
// count the samples present: the preview is then what decoding its stream gives. A plain run
// keeps its estimate, the input's 1003 frames for 1008 samples, and so does a preview on a pipe,
// which cannot be written over.
TEST(Cli, ExactPathHeadersCountWhatIsThereWhereOptionsAskMore) {
  const bytes wave = mono16_wave(tone(1003));
  const struct {
    std::vector<std::string> options;
    std::size_t stream_bytes;
  } rows[] = {
      {{"--pad", "16"}, 128},        {{"--pad", "16+1"}, 129}, {{"--end", "5"}, 134},
      {{"--max-bytes", "100"}, 100}, {{"--start", "-3"}, 126}, {{"--gain", "-3"}, 126},
      {{"--normalize=9"}, 126},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.options[0]);
    const outputs got = convert(wave, r.options);
    ASSERT_EQ(got.run.status, 0) << got.run.err;
    EXPECT_EQ(got.run.err, r.options[0] == "--max-bytes"
                               ? "morvel: warning: --max-bytes 100 cut the stream; 203 of 1003 "
                                 "input frames were left out\n"
                               : "");
    EXPECT_EQ(got.stream.size(), r.stream_bytes);
    temp_dir dir;
    write_file(dir.file("out.dmc"), got.stream);
    const std::string start = r.options[0] == "--start" ? r.options[1] : "0";
    const run_result decoded =
        run_morvel(dir, {"--decode", "--rate", "8000", "--start", start, "out.dmc", "back.wav"});
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    EXPECT_EQ(got.preview, read_file(dir.file("back.wav")));
    EXPECT_EQ(bytes(got.preview.begin(), got.preview.begin() + 44),
              preview_header(static_cast<std::uint32_t>(8 * r.stream_bytes), 8000));
  }
  const outputs plain = convert(wave, {});
  EXPECT_EQ(plain.run.out, default_settings);
  EXPECT_EQ(plain.preview.size(), 44u + 1008);
  EXPECT_EQ(bytes(plain.preview.begin(), plain.preview.begin() + 44), preview_header(1003, 8000));

  temp_dir dir;
  write_file(dir.file("in.wav"), wave);
  run_options pipes;
  pipes.pipes = true;
  const run_result piped = run_morvel(dir, {"--pad", "16", "-p", "-", "in.wav", "out.dmc"}, pipes);
  ASSERT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.err, default_settings);
  EXPECT_EQ(piped.out.size(), 44u + 8 * 128);
  EXPECT_EQ(piped.out.substr(0, 44), as_text(preview_header(1003, 8000)));
}

// 5003 samples at 8000 Hz are 1250.75 bytes at 16000 Hz: with --pad 1 the loop takes 1251,
// 10008 bits, and resamples to 10008 * 8000 / 5003 = 16003.20 Hz; without a pad it takes the
// chip's nearest 16 n + 1, 1249 bytes, and 9992 * 8000 / 5003 = 15977.61 Hz. --loop needs the
// rate path.
TEST(Cli, SaysHowALoopWasFitted) {
  const outputs looped =
      convert(mono16_wave(tone(5003)), {"--loop", "--rate", "16000", "--start", "7", "--pad", "1"});
  ASSERT_EQ(looped.run.status, 0) << looped.run.err;
  EXPECT_EQ(looped.run.out,
            "rate: 16000; amplitude: 24; greedy\nloop: 1251 bytes; the sound resampled to 16003.20 "
            "Hz, +0.0200 % from the bit rate\n");
  EXPECT_EQ(looped.stream.size(), 1251u);
  EXPECT_EQ(samples_of(looped.preview).back(), 4 * 7 + 128);
  // With a chosen gain, the loop's line follows the choice's.
  const outputs chosen =
      convert(mono16_wave(tone(5003)), {"--loop", "--rate", "16000", "-a", "auto"});
  ASSERT_EQ(chosen.run.status, 0) << chosen.run.err;
  const std::string& said = chosen.run.out;
  EXPECT_EQ(said.find("rate: 16000; amplitude: auto; greedy\nchosen: gain "), 0u) << said;
  EXPECT_NE(said.find("\nloop: 1249 bytes; the sound resampled to 15977.61 Hz, -0.1399 %"),
            std::string::npos)
      << said;
  EXPECT_EQ(chosen.stream.size(), 1249u);
  const outputs refused = convert(mono16_wave(tone(5003)), {"--loop"});
  EXPECT_EQ(refused.run.status, 1);
  EXPECT_EQ(refused.run.err.substr(0, refused.run.err.find('\n') + 1),
            "morvel: --loop needs --rate\n");
}

// A loop at the edges: less than a byte of sound makes the one byte announced; a file cut short
// loops the sound that it holds (1000 samples, and the silence where the last read meets the
// end, under a header that declares 2 GB); a loop whose rate is out of the resampler's reach, or
// a pipe that cannot be read twice for the sound's length, is refused with its reason.
TEST(Cli, LoopsAtTheEdgesAreMadeOrRefusedWithTheirReason) {
  const outputs tiny =
      convert(mono16_wave(tone(3, 1.0)), {"--loop", "--rate", "16000", "--start", "31"});
  ASSERT_EQ(tiny.run.status, 0) << tiny.run.err;
  EXPECT_EQ(tiny.run.out,
            "rate: 16000; amplitude: 24; greedy\nloop: 1 byte; the sound resampled to "
            "21333.33 Hz, +33.3333 % from the bit rate\n");
  EXPECT_EQ(tiny.run.err, "");
  EXPECT_EQ(tiny.stream, bytes{0xAA});
  EXPECT_EQ(tiny.preview,
            cat({preview_header(8, 16000), {248, 252, 248, 252, 248, 252, 248, 252}}));

  const bytes cut =
      riff({fmt16(1, 8000, 16), chunk_declaring("data", 2000000000, pcm16(tone(1000)))});
  const outputs held = convert(cut, {"--loop", "--rate", "44100"});
  ASSERT_EQ(held.run.status, 0) << held.run.err;
  EXPECT_EQ(held.run.out,
            "rate: 44100; amplitude: 24; greedy\nloop: 689 bytes; the sound resampled to 44051.95 "
            "Hz, -0.1090 % from the bit rate\n");
  EXPECT_EQ(held.run.err, "");
  std::vector<std::int16_t> whole = tone(1000);
  whole.push_back(0);
  const outputs as_if = convert(mono16_wave(whole), {"--loop", "--rate", "44100"});
  EXPECT_EQ(held.stream.size(), 689u);
  EXPECT_EQ(held.stream, as_if.stream);
  EXPECT_EQ(held.preview, as_if.preview);
  EXPECT_EQ(bytes(held.preview.begin(), held.preview.begin() + 44), preview_header(8 * 689, 44100));

  temp_dir dir;
  // 2867 samples at 256 kHz are 1.4 bytes at 1000 Hz: one byte, 8 bits, whose rate is 358 times
  // below the input's.
  write_file(dir.file("far.wav"), mono16_wave(tone(2867), 256000));
  const run_result far = run_morvel(dir, {"--loop", "--rate", "1000", "far.wav", "out.dmc"});
  EXPECT_EQ(far.status, 1);
  EXPECT_EQ(far.out, "rate: 1000; amplitude: 24; greedy\n");
  EXPECT_EQ(far.err,
            "couldn't resample wave file\nfar.wav: 256000 Hz is too far from 714.34 Hz, the rate "
            "that fits the sound into a loop of 1 byte\n");
  run_options pipes;
  pipes.pipes = true;
  pipes.input = mono16_wave(tone(5003));
  const run_result piped = run_morvel(dir, {"--loop", "--rate", "16000", "-", "out.dmc"}, pipes);
  EXPECT_EQ(piped.status, 1);
  EXPECT_EQ(piped.out, "rate: 16000; amplitude: 24; greedy\n");
  EXPECT_EQ(piped.err, "morvel: --loop reads the input twice, and a pipe cannot be read twice\n");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"far.wav"});
}

// A setting that is not a number, or that is moved into its range, converts as its reading
// does, and one line on the standard error stream says so.
TEST(Cli, SaysHowItReadOddSettings) {
  const bytes wave = mono16_wave(tone(600));
  struct row {
    std::vector<std::string> settings;
    std::vector<std::string> read_as;
    std::string err;
  };
  const std::vector<row> cases = {
      {{"abc"}, {"100"}, "morvel: upsample_pct 'abc' is not a number; using 100\n"},
      {{"250xyz", "50"},
       {"250", "40"},
       "morvel: upsample_pct '250xyz' is not a number; using 250\n"
       "morvel: amplitude 50 is above 40; using 40\n"},
      {{"-5", "-7"},
       {"100", "2"},
       "morvel: upsample_pct -5 is below 100; using 100\nmorvel: amplitude -7 is below 2; using "
       "2\n"},
      // Above its range, a bit rate that --rate takes was most likely meant for it.
      {{"33144", "20"},
       {"1000", "20"},
       "morvel: upsample_pct 33144 is above 1000; using 1000\nmorvel: did you mean --rate "
       "33144?\n"},
      {{"1001"},
       {"1000"},
       "morvel: upsample_pct 1001 is above 1000; using 1000\nmorvel: did you "
       "mean --rate 1001?\n"},
      {{"200001"}, {"1000"}, "morvel: upsample_pct 200001 is above 1000; using 1000\n"},
      {{"33144x"}, {"1000"}, "morvel: upsample_pct '33144x' is not a number; using 1000\n"},
  };
  for (const row& r : cases) {
    const outputs odd = convert(wave, {}, r.settings);
    const outputs plain = convert(wave, {}, r.read_as);
    EXPECT_EQ(odd.run.status, 0) << r.err;
    EXPECT_EQ(odd.run.out, plain.run.out);
    EXPECT_EQ(odd.run.err, r.err);
    EXPECT_EQ(plain.run.err, "");
    EXPECT_EQ(odd.stream, plain.stream) << r.err;
    EXPECT_EQ(odd.preview, plain.preview) << r.err;
  }
}

// The help and the version into a full device fail, and say why.
TEST(Cli, HelpAndVersionSayAFailedWrite) {
  for (const std::string what : {"help", "version"}) {
    temp_dir dir;
    const std::string command =
        "cd '" + dir.path + "' && '" MORVEL_BINARY "' --" + what + " >/dev/full 2>err";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << what << ": " << status;
    EXPECT_EQ(as_text(read_file(dir.file("err"))),
              "morvel: couldn't write the " + what + ": No space left on device\n");
  }
}

struct failure {
  const char* name;
  bytes input;  // written to in.wav when not empty
  std::vector<std::string> args;
  std::string err;
  std::vector<std::string> files_after;
};

TEST(Cli, ReportsEachFailureAndLeavesNoOutput) {
  const bytes mono = mono16_wave({1, 2, 3});
  const std::vector<failure> cases = {
      {"missing input",
       {},
       {"missing.wav", "out.dmc"},
       "couldn't open wave file\nmissing.wav: No such file or directory\n",
       {}},
      {"not a wave file",
       bytes(64, 'x'),
       {"in.wav", "out.dmc"},
       "couldn't open wave file\nin.wav: not a sound file that morvel reads (format not "
       "recognised)\n",
       {"in.wav"}},
      {"stereo",
       riff({fmt16(2, 8000, 16), chunk("data", bytes(8))}),
       {"in.wav", "out.dmc"},
       "wave file isn't mono\nin.wav: 2 channels; --mix averages them into one\n",
       {"in.wav"}},
      {"stream file in a missing directory",
       mono,
       {"in.wav", "no/such.dmc"},
       "couldn't write to dmc file\nno/such.dmc: No such file or directory\n",
       {"in.wav"}},
  };
  for (const failure& c : cases) {
    temp_dir dir;
    if (!c.input.empty()) {
      write_file(dir.file("in.wav"), c.input);
    }
    const run_result r = run_morvel(dir, c.args);
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.out, default_settings) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
    EXPECT_EQ(dir.names(), c.files_after) << c.name;
  }
}

TEST(Cli, AnUncreatablePreviewLeavesTheStreamFileAsItWas) {
  for (const bool stream_existed : {false, true}) {
    temp_dir dir;
    write_file(dir.file("in.wav"), mono16_wave({1, 2, 3}));
    if (stream_existed) {
      write_file(dir.file("out.dmc"), bytes{1, 2, 3});
    }
    ASSERT_EQ(::mkdir(dir.file("decomp.wav").c_str(), 0700), 0);
    const run_result r = run_morvel(dir, {"in.wav", "out.dmc"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, default_settings);
    EXPECT_EQ(r.err, "couldn't write to output wave file\ndecomp.wav: Is a directory\n");
    if (stream_existed) {
      EXPECT_EQ(dir.names(), (std::vector<std::string>{"decomp.wav", "in.wav", "out.dmc"}));
      EXPECT_EQ(read_file(dir.file("out.dmc")), (bytes{1, 2, 3}));
    } else {
      EXPECT_EQ(dir.names(), (std::vector<std::string>{"decomp.wav", "in.wav"}));
    }
  }
}

TEST(Cli, FloatAndExtensibleFilesConvertLikeTheirPcm) {
  std::vector<std::int16_t> pcm;
  std::vector<float> singles;
  std::vector<double> doubles;
  for (int i = 0; i < 500; ++i) {
    const auto s = static_cast<std::int16_t>((i * 2654435761u >> 16) - 32768);
    pcm.push_back(s);
    singles.push_back(s / 32768.0f);
    doubles.push_back(s / 32768.0);
  }
  const std::vector<bytes> inputs = {
      riff({fmt16(1, 8000, 16), chunk("data", pcm16(pcm))}),
      riff({chunk("fmt ", fmt_body(3, 1, 8000, 32)), chunk("data", float32_data(singles))}),
      riff({chunk("fmt ", fmt_body(3, 1, 8000, 64)), chunk("data", float64_data(doubles))}),
      riff({chunk("fmt ", extensible_body(32, 3)), chunk("data", float32_data(singles))}),
  };
  bytes first_stream;
  bytes first_preview;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    temp_dir dir;
    write_file(dir.file("in.wav"), inputs[i]);
    const run_result r = run_morvel(dir, {"in.wav", "out.dmc", "150", "30"});
    ASSERT_EQ(r.status, 0) << i;
    const bytes stream = read_file(dir.file("out.dmc"));
    const bytes preview = read_file(dir.file("decomp.wav"));
    ASSERT_EQ(stream.size(), 500u * 3 / 2 / 8 + 1);
    if (i == 0) {
      first_stream = stream;
      first_preview = preview;
    }
    EXPECT_EQ(stream, first_stream) << i;
    EXPECT_EQ(preview, first_preview) << i;
  }
}

// A player that starts its counter at 0 and steps it by each bit hears exactly the preview.
TEST(Cli, TheStreamReplaysToThePreview) {
  for (const auto& [pct, amplitude] :
       std::vector<std::pair<int, int>>{{100, 24}, {150, 40}, {333, 2}, {1000, 32}}) {
    temp_dir dir;
    const run_result r =
        run_morvel(dir, {MORVEL_SAMPLE, "out.dmc", std::to_string(pct), std::to_string(amplitude)});
    ASSERT_EQ(r.status, 0);
    const bytes stream = read_file(dir.file("out.dmc"));
    const bytes preview = read_file(dir.file("decomp.wav"));
    ASSERT_FALSE(stream.empty());
    ASSERT_EQ(preview.size(), 44 + 8 * stream.size()) << pct;
    int level = 0;
    for (std::size_t i = 0; i < 8 * stream.size(); ++i) {
      const bool up = (stream[i / 8] >> (i % 8) & 1) != 0;
      level = up ? std::min(level + 1, 31) : std::max(level - 1, -32);
      ASSERT_EQ(preview[44 + i], 4 * level + 128) << "P " << pct << " bit " << i;
    }
  }
}

}  // namespace
}  // namespace morvel::test
