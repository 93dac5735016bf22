// Every option end to end, with the exact bytes of what it writes.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "dmc/dmc_encoder.h"
#include "run_morvel.h"
#include "test_support.h"
#include "wave/wave_header.h"

namespace morvel::test {
namespace {

TEST(CliOptions, HelpVersionAndMistakes) {
  struct row {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
  };
  const std::vector<row> cases = {
      {{"-V"}, 0, "morvel " MORVEL_VERSION "\n", ""},
      {{"--foo", "in.wav", "out.dmc"}, 1, "", "morvel: unknown option '--foo'\n" + usage},
      {{"--start", "40", "in.wav", "out.dmc"},
       1,
       "",
       "morvel: bad value '40' for --start\n" + usage},
      {{"--pad"}, 1, "", "morvel: option '--pad' needs a value\n" + usage},
      {{"-d", "s.dmc", "o.wav"},
       1,
       "",
       "morvel: --decode needs --rate HZ: a stream has no header\n" + usage},
      {{"-d", "-r", "8000", "--mix", "s.dmc", "o.wav"},
       1,
       "",
       "morvel: --mix does not go with --decode\n" + usage},
      {{"-r", "8000", "in.wav", "out.dmc", "150"},
       1,
       "",
       "morvel: upsample_pct does not go with --rate: the bit rate is --rate's\n" + usage},
      {{"-q", "in.wav", "out.dmc"}, 1, "", "morvel: --quality needs --rate\n" + usage},
      {{"-a", "auto", "in.wav", "out.dmc"},
       1,
       "",
       "morvel: --amplitude auto needs --rate\n" + usage},
      {{"--plot", "p.svg", "in.wav", "out.dmc"}, 1, "", "morvel: --plot needs --rate\n" + usage},
      {{"-a", "20.5", "in.wav", "out.dmc"},
       1,
       "",
       "morvel: --amplitude takes a whole number without --rate\n" + usage},
      {{"-a", "20", "in.wav", "out.dmc", "100", "30"},
       1,
       "",
       "morvel: the amplitude is given twice, by --amplitude and after upsample_pct\n" + usage},
      {{"-a", "41", "in.wav", "out.dmc"}, 1, "", "morvel: bad value '41' for -a\n" + usage},
      {{"-p", "p.wav", "in.wav"}, 1, "", usage},
  };
  for (const row& r : cases) {
    temp_dir dir;
    write_file(dir.file("in.wav"), mono16_wave(tone(100)));
    const run_result got = run_morvel(dir, r.args);
    EXPECT_EQ(got.status, r.status) << r.args[0];
    EXPECT_EQ(got.out, r.out) << r.args[0];
    EXPECT_EQ(got.err, r.err) << r.args[0];
    EXPECT_EQ(dir.names(), std::vector<std::string>{"in.wav"}) << r.args[0];
  }
  temp_dir dir;
  const run_result help = run_morvel(dir, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("morvel by Orrisk", 0), 0u);
  EXPECT_EQ(help.err, "");
}

TEST(CliOptions, ThePreviewGoesWhereItIsToldOrNowhere) {
  const bytes wave = mono16_wave(tone(3000));
  const outputs plain = convert(wave, {});
  const outputs elsewhere = convert(wave, {"-p", "p.wav"}, {}, "p.wav");
  EXPECT_EQ(elsewhere.run.status, 0);
  EXPECT_EQ(elsewhere.stream, plain.stream);
  EXPECT_EQ(elsewhere.preview, plain.preview);
  const outputs none = convert(wave, {"--no-preview"});
  EXPECT_EQ(none.run.status, 0);
  EXPECT_EQ(none.run.out, "oversample: 100; amplitude: 24\n");
  EXPECT_EQ(none.stream, plain.stream);
  EXPECT_TRUE(none.preview.empty());

  // The same-file rules name the path given.
  const outputs onto_input = convert(wave, {"--preview", "in.wav"});
  EXPECT_EQ(onto_input.run.status, 1);
  EXPECT_EQ(onto_input.run.err,
            "couldn't write to output wave file\nin.wav: same file as the wave file\n");
  const outputs onto_stream = convert(wave, {"--preview=out.dmc"});
  EXPECT_EQ(onto_stream.run.status, 1);
  EXPECT_EQ(onto_stream.run.err,
            "couldn't write to output wave file\nout.dmc: same file as the dmc file\n");
  EXPECT_TRUE(onto_stream.stream.empty());
}

// The counter starts at the level given, and the stream is what the encoder makes from there.
TEST(CliOptions, StartSetsTheCountersFirstLevel) {
  const std::vector<std::int16_t> samples = tone(1000);
  for (const int start : {-32, -5, 31}) {
    const outputs got = convert(mono16_wave(samples), {"--start", std::to_string(start)}, {"150"});
    ASSERT_EQ(got.run.status, 0);
    dmc_encoder encoder;
    encoder.upsample_pct = 150;
    encoder.level = start;
    bytes stream(max_stream_bytes(samples.size(), 150));
    bytes preview(max_preview_bytes(samples.size(), 150));
    const encoded_bytes made = encode_samples_reference(encoder, samples.data(), samples.size(),
                                                        true, stream.data(), preview.data());
    stream.resize(made.stream);
    preview.resize(made.preview);
    EXPECT_EQ(got.stream, stream) << start;
    EXPECT_EQ(samples_of(got.preview), preview) << start;
    const int first_step = (got.stream[0] & 1) != 0 ? 1 : -1;
    EXPECT_EQ(got.preview[wave_header_size],
              preview_sample(std::clamp(start + first_step, level_min, level_max)));
  }
}

// A file of several channels converts as the mono file of its frames' floored averages.
TEST(CliOptions, MixAveragesTheChannelsOfEachFrame) {
  for (const std::uint16_t channels : {2, 6}) {
    std::vector<std::int16_t> interleaved;
    std::vector<std::int16_t> mixed;
    const std::vector<std::int16_t> base = tone(2000);
    for (std::size_t f = 0; f < base.size(); ++f) {
      int sum = 0;
      for (int c = 0; c < channels; ++c) {
        const auto s = static_cast<std::int16_t>(c % 2 == 0 ? base[f] : -base[f] / 3 - c);
        interleaved.push_back(s);
        sum += s;
      }
      mixed.push_back(static_cast<std::int16_t>(std::floor(sum / static_cast<double>(channels))));
    }
    const bytes wide = riff({fmt16(channels, 8000, 16), chunk("data", pcm16(interleaved))});
    const outputs got = convert(wide, {"--mix"});
    const outputs expected = convert(mono16_wave(mixed), {});
    EXPECT_EQ(got.run.status, 0) << channels;
    EXPECT_EQ(got.stream, expected.stream) << channels;
    EXPECT_EQ(got.preview, expected.preview) << channels;
    EXPECT_EQ(convert(wide, {}).run.err, "wave file isn't mono\n");
  }
}

TEST(CliOptions, PadCompletesTheStreamWithAWaveringCounter) {
  const bytes wave = mono16_wave(tone(1001));  // 126 bytes of stream
  const outputs plain = convert(wave, {});
  ASSERT_EQ(plain.stream.size(), 126u);
  struct row {
    const char* rule;
    std::size_t length;
  };
  for (const row& r : std::vector<row>{{"16+1", 129},
                                       {"16", 128},
                                       {"1", 126},
                                       {"200+3", 203},
                                       {"5+126", 126},
                                       {"100+127", 127}}) {
    const outputs got = convert(wave, {"--pad", r.rule});
    ASSERT_EQ(got.run.status, 0) << r.rule;
    ASSERT_EQ(got.stream.size(), r.length) << r.rule;
    EXPECT_EQ(bytes(got.stream.begin(), got.stream.begin() + 126), plain.stream) << r.rule;
    const bytes samples = samples_of(got.preview);
    ASSERT_EQ(samples.size(), 8 * r.length) << r.rule;
    EXPECT_EQ(bytes(samples.begin(), samples.begin() + 8 * 126), samples_of(plain.preview));
    // Each pad bit undoes the one before it: the counter only wavers by one step.
    bool up = (plain.stream.back() & 0x80) != 0;
    for (std::size_t bit = 8 * 126; bit < samples.size(); ++bit) {
      up = !up;
      EXPECT_EQ((got.stream[bit / 8] >> (bit % 8) & 1) != 0, up) << r.rule << ", bit " << bit;
      EXPECT_EQ(samples[bit], samples[bit - 2]) << r.rule << ", bit " << bit;
    }
  }
}

TEST(CliOptions, MaxBytesCutsTheStreamAndSaysWhatWasLeftOut) {
  const bytes wave = mono16_wave(tone(8000));
  const outputs plain = convert(wave, {});
  const outputs cut = convert(wave, {"--max-bytes", "100"});
  EXPECT_EQ(cut.run.status, 0);
  EXPECT_EQ(cut.run.out, "oversample: 100; amplitude: 24\n");
  EXPECT_EQ(cut.run.err,
            "morvel: warning: --max-bytes 100 cut the stream; 7200 of 8000 input frames were "
            "left out\n");
  EXPECT_EQ(cut.stream, bytes(plain.stream.begin(), plain.stream.begin() + 100));
  EXPECT_EQ(samples_of(cut.preview), bytes(plain.preview.begin() + wave_header_size,
                                           plain.preview.begin() + wave_header_size + 800));

  // A cut keeps the pad's form, and a limit that the stream stays within says nothing.
  const outputs both = convert(wave, {"--max-bytes", "100", "--pad", "16+1"});
  EXPECT_EQ(both.stream, bytes(plain.stream.begin(), plain.stream.begin() + 97));
  const outputs within = convert(wave, {"--max-bytes", "1000"});
  EXPECT_EQ(within.run.err, "");
  EXPECT_EQ(within.stream, plain.stream);
}

// Every stream decodes to its preview's samples, under a header whose frame count is exact.
TEST(CliOptions, DecodeReplaysEveryStreamToItsPreview) {
  const bytes wave = mono16_wave(tone(3001, 0.3), 11025);
  struct row {
    std::vector<std::string> options;
    std::vector<std::string> settings;
    std::uint32_t rate;
    std::string start;
  };
  for (const row& r : std::vector<row>{{{}, {}, 11025, "0"},
                                       {{}, {"150", "40"}, 16537, "0"},
                                       {{}, {"1000", "2"}, 110250, "0"},
                                       {{"--start", "-20"}, {}, 11025, "-20"},
                                       {{"--pad", "16+1"}, {"333"}, 36713, "0"}}) {
    temp_dir dir;
    write_file(dir.file("in.wav"), wave);
    std::vector<std::string> args = r.options;
    args.insert(args.end(), {"in.wav", "out.dmc"});
    args.insert(args.end(), r.settings.begin(), r.settings.end());
    ASSERT_EQ(run_morvel(dir, args).status, 0);
    const run_result decoded = run_morvel(dir, {"--decode", "--rate", std::to_string(r.rate),
                                                "--start", r.start, "out.dmc", "d.wav"});
    EXPECT_EQ(decoded.status, 0);
    EXPECT_EQ(decoded.out, "");
    EXPECT_EQ(decoded.err, "");
    const bytes stream = read_file(dir.file("out.dmc"));
    wave_header header;
    build_wave_header(header, {static_cast<std::uint32_t>(8 * stream.size()), r.rate, 1, 1});
    const bytes d = read_file(dir.file("d.wav"));
    EXPECT_EQ(bytes(d.begin(), d.begin() + wave_header_size), bytes(header.begin(), header.end()));
    EXPECT_EQ(samples_of(d), samples_of(read_file(dir.file("decomp.wav"))));
  }
}

TEST(CliOptions, StandardInputAndOutputThroughPipes) {
  const bytes wave = mono16_wave(tone(5000));
  const outputs plain = convert(wave, {});
  const bytes with_list =
      riff({fmt16(1, 8000, 16), chunk("LIST", bytes(70001, 1)), chunk("data", pcm16(tone(5000)))});

  temp_dir dir;
  run_options pipes;
  pipes.pipes = true;
  pipes.input = with_list;
  const run_result to_stdout = run_morvel(dir, {"-", "-"}, pipes);
  EXPECT_EQ(to_stdout.status, 0);
  EXPECT_EQ(to_stdout.err, "oversample: 100; amplitude: 24\n");
  EXPECT_EQ(to_stdout.out, as_text(plain.stream));
  EXPECT_EQ(read_file(dir.file("decomp.wav")), plain.preview);

  // A decoded stream from stdin, to stdout, counts frames it cannot know beforehand as 0.
  pipes.input = plain.stream;
  const run_result decoded = run_morvel(dir, {"-d", "-r", "8000", "-", "-"}, pipes);
  EXPECT_EQ(decoded.status, 0);
  EXPECT_EQ(decoded.out.substr(40, 4), as_text(le32(0)));
  EXPECT_EQ(decoded.out.substr(wave_header_size), as_text(samples_of(plain.preview)));
}

}  // namespace
}  // namespace morvel::test
