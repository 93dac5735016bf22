// The chip on the command line: --rate ntsc:N and pal:N convert as their Hz do, and the
// settings line and -v name the index; --chip stands for the options of a chip-ready sample, of
// which those written win; a stream too long for the length register is warned of; --trim
// leaves out the silence at the ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_morvel.h"
#include "test_support.h"

namespace morvel::test {
namespace {

TEST(CliChip, TakesARateOfTheTableAndNamesIt) {
  const struct {
    const char* rate;
    const char* hz;  // the table's Hz, as the settings line writes it
  } rows[] = {
      {"ntsc:15", "33143.93939393939"},
      {"ntsc:0", "4181.711979609176"},
      {"pal:3", "5579.218225671141"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.rate);
    const bytes wave = mono16_wave(tone(2000), 11025);
    const outputs named = convert(wave, {"-v", "-q", "--rate", r.rate});
    const outputs in_hz = convert(wave, {"-q", "--rate", r.hz});
    ASSERT_EQ(named.run.status, 0) << named.run.err;
    EXPECT_EQ(named.run.out,
              std::string("rate: ") + r.hz + " (" + r.rate + "); amplitude: 24; search\n");
    EXPECT_EQ(in_hz.run.out, std::string("rate: ") + r.hz + "; amplitude: 24; search\n");
    EXPECT_EQ(named.stream, in_hz.stream);
    EXPECT_EQ(named.preview, in_hz.preview);
    const std::string made = named.run.err;
    EXPECT_NE(made.find(std::string(" at ") + r.hz + " Hz (" + r.rate + "), ending at level"),
              std::string::npos)
        << made;
  }
  for (const char* bad : {"ntsc:16", "pal:", "secam:1", "ntsc:1k"}) {
    const outputs refused = convert(mono16_wave(tone(100)), {"--rate", bad});
    EXPECT_EQ(refused.run.status, 1);
    EXPECT_EQ(refused.run.err.substr(0, refused.run.err.find('\n')),
              std::string("morvel: bad value '") + bad +
                  "' for --rate: it takes 1000 to 200000 Hz, written as 33144, 16884.65, 33k or "
                  "ntsc:15");
  }
}

// --chip converts as the options that it stands for, written out, do: the output, the lines
// and the files are the same. An option written replaces the implied one, and the implied
// ones that it does not go with.
TEST(CliChip, StandsForItsOptionsOfWhichThoseWrittenWin) {
  const struct {
    std::vector<std::string> chip;
    std::vector<std::string> written_out;
  } rows[] = {
      {{"--chip"}, {"--rate", "ntsc:15", "-q", "--normalize", "--end", "0", "--pad", "16+1"}},
      {{"--chip=pal:3"}, {"--rate", "pal:3", "-q", "--normalize", "--end", "0", "--pad", "16+1"}},
      {{"--chip", "--start", "5"},
       {"--rate", "ntsc:15", "-q", "--normalize", "--start", "5", "--end", "5", "--pad", "16+1"}},
      {{"--chip", "--gain", "-3"},
       {"--rate", "ntsc:15", "-q", "--gain", "-3", "--end", "0", "--pad", "16+1"}},
      {{"--chip", "-a", "auto"},
       {"--rate", "ntsc:15", "-q", "-a", "auto", "--end", "0", "--pad", "16+1"}},
      {{"--chip", "-a", "12"},
       {"--rate", "ntsc:15", "-q", "-a", "12", "--end", "0", "--pad", "16+1"}},
      {{"--chip", "--loop"}, {"--rate", "ntsc:15", "-q", "--normalize", "--loop", "--pad", "16+1"}},
      {{"--chip=ntsc:9", "--rate", "20000", "--pad", "1", "--end", "-3", "--normalize=20"},
       {"--rate", "20000", "-q", "--normalize=20", "--pad", "1", "--end", "-3"}},
  };
  const bytes wave = mono16_wave(tone(3000), 11025);
  for (const auto& r : rows) {
    SCOPED_TRACE(r.chip[0] + " " + (r.chip.size() > 1 ? r.chip[1] : ""));
    std::vector<std::string> chip = r.chip;
    chip.push_back("-v");
    std::vector<std::string> written_out = r.written_out;
    written_out.push_back("-v");
    const outputs with_chip = convert(wave, chip);
    const outputs without = convert(wave, written_out);
    ASSERT_EQ(with_chip.run.status, 0) << with_chip.run.err;
    EXPECT_EQ(with_chip.run.out, without.run.out);
    EXPECT_EQ(with_chip.run.err, without.run.err);
    EXPECT_EQ(with_chip.stream, without.stream);
    EXPECT_EQ(with_chip.preview, without.preview);
  }
  const outputs plain = convert(wave, {"--chip"});
  EXPECT_EQ(plain.run.out.substr(0, plain.run.out.find('\n') + 1),
            "rate: 33143.93939393939 (ntsc:15); amplitude: 24; search; normalize: 31; end: 0\n");
  EXPECT_EQ(plain.stream.size() % 16, 1u);
}

// Only what the user wrote is refused as not going together; a rate after a bare --chip, which
// would be read as a file, is named as what was probably meant before any file is looked at.
TEST(CliChip, RefusesOnlyWhatWasWritten) {
  const struct {
    std::vector<std::string> args;
    std::string err;
  } rows[] = {
      {{"--chip", "--gain", "3", "--normalize", "in.wav", "out.dmc"},
       "morvel: --gain does not go with --normalize, which finds the gain\n"},
      {{"--chip", "--loop", "--end", "3", "in.wav", "out.dmc"},
       "morvel: --loop ends where it starts: it does not go with --end\n"},
      {{"--chip=44100", "in.wav", "out.dmc"},
       "morvel: bad value '44100' for --chip: it takes a rate of the chip's table, written as "
       "ntsc:15 or pal:0 (0 to 15)\n"},
      {{"--chip", "pal:3", "in.wav", "out.dmc"},
       "morvel: --chip takes its rate after '=': --chip=pal:3 (a file of that name is "
       "./pal:3)\n"},
      {{"--chip", "pal:3", "missing.wav", "out.dmc"},
       "morvel: --chip takes its rate after '=': --chip=pal:3 (a file of that name is "
       "./pal:3)\n"},
      {{"--chip", "--decode", "in.dmc", "out.wav"}, "morvel: --chip does not go with --decode\n"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.args[1]);
    temp_dir dir;
    write_file(dir.file("in.wav"), mono16_wave(tone(100)));
    const run_result run = run_morvel(dir, r.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, r.err + try_help);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"in.wav"});
  }
}

// 9000 samples at 8000 Hz make 4641 bytes at ntsc:15 with --chip's pad, beyond the 4081 of the
// length register: a rate of the chip's warns, the same rate in Hz does not.
TEST(CliChip, WarnsOfAStreamLongerThanTheLengthRegisterPlays) {
  const bytes wave = mono16_wave(tone(9000));
  const outputs chip = convert(wave, {"--chip"});
  ASSERT_EQ(chip.run.status, 0);
  EXPECT_EQ(chip.stream.size(), 4641u);
  EXPECT_EQ(chip.run.err,
            "morvel: warning: the stream's 4641 bytes are more than the 4081 that the chip's "
            "length register ($4013) plays; morvel plan splits a sound into parts, and a lower "
            "--rate makes it shorter\n");
  const outputs in_hz = convert(wave, {"--rate", "33143.93939393939", "-q", "--pad", "16+1"});
  EXPECT_EQ(in_hz.run.err, "");
  const outputs shorter = convert(mono16_wave(tone(7000)), {"--chip"});
  EXPECT_EQ(shorter.run.err, "");
}

// --trim converts as the sound without its quiet ends does: samples below -60 dBFS (32.768 in
// 16 bits) at either end go, and the first loud one stays.
TEST(CliChip, TrimLeavesOutTheSilenceAtTheEnds) {
  std::vector<std::int16_t> sound = tone(1000);
  sound.front() = 40;
  sound.back() = -33;
  std::vector<std::int16_t> padded(300, 0);
  padded.insert(padded.end(), {20, -32, 5});
  padded.insert(padded.end(), sound.begin(), sound.end());
  padded.insert(padded.end(), {32, -1});
  padded.resize(padded.size() + 200, 0);
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{}, {"--rate", "11025", "-q"}, {"--chip", "--loop"}}) {
    SCOPED_TRACE(options.empty() ? "exact path" : options[0]);
    std::vector<std::string> trimming = options;
    trimming.push_back("--trim");
    const outputs trimmed = convert(mono16_wave(padded), trimming);
    const outputs plain = convert(mono16_wave(sound), options);
    ASSERT_EQ(trimmed.run.status, 0) << trimmed.run.err;
    EXPECT_EQ(trimmed.run.out, plain.run.out);
    EXPECT_EQ(trimmed.run.err, plain.run.err);
    EXPECT_EQ(trimmed.stream, plain.stream);
    EXPECT_EQ(trimmed.preview, plain.preview);
  }
  // A silent sound keeps one sample.
  const outputs silent = convert(mono16_wave(std::vector<std::int16_t>(500, 3)), {"--trim"});
  EXPECT_EQ(silent.stream.size(), 1u);
  temp_dir dir;
  run_options piped;
  piped.pipes = true;
  piped.input = mono16_wave(padded);
  const run_result refused = run_morvel(dir, {"--trim", "-", "out.dmc"}, piped);
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "morvel: --trim reads the input twice, and a pipe cannot be read twice\n");
}

}  // namespace
}  // namespace morvel::test
