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
      // 31 levels would take the peak past full scale: it stops there, at the amplitude's level.
      {{"--normalize"},
       {},
       times(32767.0 / 8000),
       "oversample: 100; amplitude: 24; normalize: 31\nnormalized: gain 12.25 dB; peak level "
       "24.00\n"},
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
           {{"--gain", "61"}, "morvel: bad value '61' for --gain\n"},
           {{"--normalize=32"}, "morvel: bad value '32' for --normalize\n"},
       }) {
    std::vector<std::string> all = args;
    all.insert(all.end(), {"in.wav", "out.dmc"});
    const run_result refused = run_morvel(dir, all);
    EXPECT_EQ(refused.status, 1) << err;
    EXPECT_EQ(refused.err.substr(0, refused.err.find('\n') + 1), err);
  }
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

// 5003 samples at 8000 Hz are 1250.75 bytes at 16000 Hz: the loop takes 1251, 10008 bits, and
// resamples to 10008 * 8000 / 5003 = 16003.20 Hz; --loop needs the rate path.
TEST(Cli, SaysHowALoopWasFitted) {
  const outputs looped =
      convert(mono16_wave(tone(5003)), {"--loop", "--rate", "16000", "--start", "7"});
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
  EXPECT_NE(said.find("\nloop: 1251 bytes; the sound resampled to 16003.20 Hz"), std::string::npos)
      << said;
  EXPECT_EQ(chosen.stream.size(), 1251u);
  const outputs refused = convert(mono16_wave(tone(5003)), {"--loop"});
  EXPECT_EQ(refused.run.status, 1);
  EXPECT_EQ(refused.run.err.substr(0, refused.run.err.find('\n') + 1),
            "morvel: --loop needs --rate\n");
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
