// Every option end to end, with the exact bytes of what it writes.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "dmc/dmc_encoder.h"
#include "run_morvel.h"
#include "test_support.h"
#include "wave/wave_header.h"

namespace morvel::test {
namespace {

// Runs the program with real command lines and compares its exit status, both output texts and the
// files it leaves with exact expectations. Most tests are tables of rows, each run in its own
// temporary directory, either directly or through convert, which also gathers the stream and
// preview. What is expected comes from literal messages, from a plain run on the same sound, or
// from a direct call of the encoder and header builder. Mistakes must leave the directory with
// nothing but its input, so a listing of the directory is part of those checks.
TEST(CliOptions, HelpVersionAndMistakes) {
  struct row {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
  };
  // Messages repeat the option as it was typed, -a or --amplitude. The two limits at the end
  // follow from a pad's lengths, which are a multiple of BLOCK plus EXTRA: 16+11 allows 11, 27 and
  // so on, so 10 is too short, and a plain 16 starts at 16 because an empty stream does not count.
  const std::vector<row> cases = {
      {{"-V"}, 0, "morvel " MORVEL_VERSION "\n", ""},
      {{"--foo", "in.wav", "out.dmc"}, 1, "", "morvel: unknown option '--foo'\n" + try_help},
      {{"--start", "40", "in.wav", "out.dmc"},
       1,
       "",
       "morvel: bad value '40' for --start: it takes a level of -32 to 31, written as 0, -5 or "
       "12\n" +
           try_help},
      {{"--pad"}, 1, "", "morvel: option '--pad' needs a value\n" + try_help},
      {{"-d", "s.dmc", "o.wav"},
       1,
       "",
       "morvel: --decode needs --rate HZ: a stream has no header\n" + try_help},
      {{"-d", "-r", "8000", "--mix", "s.dmc", "o.wav"},
       1,
       "",
       "morvel: --mix does not go with --decode\n" + try_help},
      {{"-r", "8000", "in.wav", "out.dmc", "150"},
       1,
       "",
       "morvel: upsample_pct does not go with --rate: the bit rate is --rate's\n" + try_help},
      {{"-q", "in.wav", "out.dmc"}, 1, "", "morvel: --quality needs --rate\n" + try_help},
      {{"-a", "auto", "in.wav", "out.dmc"},
       1,
       "",
       "morvel: --amplitude auto needs --rate\n" + try_help},
      {{"--plot", "p.svg", "in.wav", "out.dmc"}, 1, "", "morvel: --plot needs --rate\n" + try_help},
      {{"-a", "20.5", "in.wav", "out.dmc"},
       1,
       "",
       "morvel: --amplitude takes a whole number without --rate\n" + try_help},
      {{"-a", "20", "in.wav", "out.dmc", "100", "30"},
       1,
       "",
       "morvel: the amplitude is given twice, by --amplitude and after upsample_pct\n" + try_help},
      {{"-a", "41", "in.wav", "out.dmc"},
       1,
       "",
       "morvel: bad value '41' for -a: it takes 2 to 40 (whole numbers without --rate) or auto, "
       "written as 24, 17.5 or auto\n" +
           try_help},
      {{"-p", "p.wav", "in.wav"}, 1, "", usage},
      {{"in.wav", "out.dmc", "--foo"}, 1, "", "morvel: unknown option '--foo'\n" + try_help},
      {{"in.wav", "-p"}, 1, "", "morvel: option '-p' needs a value\n" + try_help},
      {{"-d", "-r", "8000", "s.dmc"},
       1,
       "",
       "morvel: --decode takes a stream file and a wave file\n" + try_help},
      {{"--pad", " 16", "in.wav", "out.dmc"},
       1,
       "",
       "morvel: bad value ' 16' for --pad: it takes BLOCK or BLOCK+EXTRA bytes, a BLOCK of 1 or "
       "more and an EXTRA of 0 or more, written as 16 or 16+1\n" +
           try_help},
      {{"--max-bytes", "0x400", "in.wav", "out.dmc"},
       1,
       "",
       "morvel: bad value '0x400' for --max-bytes: it takes 1 or more bytes, written as 4096\n" +
           try_help},
      {{"-r", "1e4", "in.wav", "out.dmc"},
       1,
       "",
       "morvel: bad value '1e4' for -r: it takes 1000 to 200000 Hz, written as 33144, "
       "16884.65 or 33k\n" +
           try_help},
      // No length of the pad's form is within the limit.
      {{"--max-bytes", "10", "--pad", "16+11", "in.wav", "out.dmc"},
       1,
       "",
       "morvel: --max-bytes 10 is shorter than the shortest stream that --pad 16+11 makes, 11 "
       "bytes\n" +
           try_help},
      {{"--max-bytes", "15", "--pad", "16", "in.wav", "out.dmc"},
       1,
       "",
       "morvel: --max-bytes 15 is shorter than the shortest stream that --pad 16 makes, 16 "
       "bytes\n" +
           try_help},
  };
  for (const row& r : cases) {
    temp_dir dir;
    // The sound file is valid, so a failure can only come from the words on the command line.
    write_file(dir.file("in.wav"), mono16_wave(tone(100)));
    const run_result got = run_morvel(dir, r.args);
    EXPECT_EQ(got.status, r.status) << r.args[0];
    EXPECT_EQ(got.out, r.out) << r.args[0];
    EXPECT_EQ(got.err, r.err) << r.args[0];
    // The listing shows that a mistake is found before any output file is created.
    EXPECT_EQ(dir.names(), std::vector<std::string>{"in.wav"}) << r.args[0];
  }
  temp_dir dir;
  const run_result help = run_morvel(dir, {"--help"});
  EXPECT_EQ(help.status, 0);
  // A search backwards from position 0 can match only at the start, so this checks how the help
  // begins and leaves the rest of its text free to change.
  EXPECT_EQ(help.out.rfind("morvel by Orrisk", 0), 0u);
  EXPECT_EQ(help.err, "");
}

// A name that begins several options, is close to one, or gives a value to one that takes
// none is named for what it could be; the names come from the table of options, the newest too.
// A bad value is named with what its option takes.
TEST(CliOptions, NamesWhatAMistakeCouldHaveMeant) {
  // Candidates are listed in the table's order, not the alphabet's, as --mix, --max-bytes and
  // --min-peak show. A beginning that fits one option alone stands for it, so --qual=1 is refused
  // under the full name --quality. A near miss is suggested without its value, and --colour is
  // close to nothing. The -33 after --end is taken as its value and not as an option.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--ver"}, "option '--ver' is ambiguous: --version or --verbose"},
      {{"--ver=1", "in.wav", "out.dmc"}, "option '--ver' is ambiguous: --version or --verbose"},
      {{"in.wav", "out.dmc", "--m"}, "option '--m' is ambiguous: --mix, --max-bytes or --min-peak"},
      {{"--quality=1", "in.wav", "out.dmc"}, "option '--quality' takes no value"},
      {{"--qual=1", "in.wav", "out.dmc"}, "option '--quality' takes no value"},
      {{"--force=yes", "in.wav", "out.dmc"}, "option '--force' takes no value"},
      {{"--normalise", "in.wav", "out.dmc"},
       "unknown option '--normalise'; did you mean --normalize?"},
      {{"--normalise=28"}, "unknown option '--normalise'; did you mean --normalize?"},
      {{"--verbsoe"}, "unknown option '--verbsoe'; did you mean --verbose?"},
      {{"--forse", "in.wav", "out.dmc"}, "unknown option '--forse'; did you mean --force?"},
      {{"--max-bites=9"}, "unknown option '--max-bites'; did you mean --max-bytes?"},
      {{"--colour"}, "unknown option '--colour'"},
      {{"-r", "500", "in.wav", "out.dmc"},
       "bad value '500' for -r: it takes 1000 to 200000 Hz, written as 33144, 16884.65 or 33k"},
      {{"--rate", "33144Hz", "in.wav", "out.dmc"},
       "bad value '33144Hz' for --rate: it takes 1000 to 200000 Hz, written as 33144, 16884.65 "
       "or 33k"},
      {{"--gain", "6dB", "in.wav", "out.dmc"},
       "bad value '6dB' for --gain: it takes -60 to 60 dB, written as 6, -3.5 or 0.25"},
      {{"--end", "-33", "in.wav", "out.dmc"},
       "bad value '-33' for --end: it takes a level of -32 to 31, written as 0, -5 or 12"},
      {{"--min-peak", "0", "-r", "8000", "-a", "auto", "in.wav", "out.dmc"},
       "bad value '0' for --min-peak: it takes a level of 1 to 31, written as 16"},
      {{"--pad", "16+"},
       "bad value '16+' for --pad: it takes BLOCK or BLOCK+EXTRA bytes, a BLOCK of 1 or more and "
       "an EXTRA of 0 or more, written as 16 or 16+1"},
  };
  for (const auto& [args, line] : cases) {
    temp_dir dir;
    write_file(dir.file("in.wav"), mono16_wave(tone(100)));
    const run_result got = run_morvel(dir, args);
    EXPECT_EQ(got.status, 1) << line;
    EXPECT_EQ(got.out, "") << line;
    // The whole text is compared, so a second complaint about the same command line would fail
    // too.
    EXPECT_EQ(got.err, "morvel: " + line + "\n" + try_help);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"in.wav"}) << line;
  }
}

// A word that the option before it probably meant to take, but that was read as a setting, is
// named as it was probably meant; the run goes on as the words were read.
TEST(CliOptions, SaysWhatAStrayWordProbablyMeant) {
  struct row {
    std::vector<std::string> args;
    std::vector<std::string> read_as;  // the same run, without the stray word's note
    std::string note;
  };
  // A value for --normalize has to be joined by "=", so a separate 28 is read as the first setting
  // after the files. The same goes for +1 after a complete --pad 16. The second list writes that
  // reading out in the usual order. In the last two rows the note is empty, since 40 is no value
  // for --normalize and "161" is not what a bare 1 was meant to make.
  const std::vector<row> cases = {
      {{"in.wav", "out.dmc", "--normalize", "28"},
       {"--normalize", "in.wav", "out.dmc", "28"},
       "morvel: did you mean --normalize=28?\n"},
      {{"in.wav", "out.dmc", "--pad", "16", "+1"},
       {"--pad", "16", "in.wav", "out.dmc", "+1"},
       "morvel: did you mean --pad 16+1?\n"},
      {{"in.wav", "out.dmc", "--pad=16", "+1"},
       {"--pad=16", "in.wav", "out.dmc", "+1"},
       "morvel: did you mean --pad=16+1?\n"},
      // Words that the option could not take are no stray.
      {{"in.wav", "out.dmc", "--normalize", "40"}, {"--normalize", "in.wav", "out.dmc", "40"}, ""},
      {{"in.wav", "out.dmc", "--pad", "16", "1"}, {"--pad", "16", "in.wav", "out.dmc", "1"}, ""},
  };
  for (const row& r : cases) {
    temp_dir dir;
    write_file(dir.file("in.wav"), mono16_wave(tone(1000)));
    const run_result odd = run_morvel(dir, r.args);
    // The second run writes to the same names, so the first run's files have to be read before it
    // starts.
    const bytes stream = read_file(dir.file("out.dmc"));
    const bytes preview = read_file(dir.file("decomp.wav"));
    const run_result plain = run_morvel(dir, r.read_as);
    EXPECT_EQ(odd.status, 0) << r.note;
    EXPECT_EQ(odd.out, plain.out) << r.note;
    // These settings draw a message of their own. It must be there for the next check to show that
    // the note comes after it and does not replace it.
    EXPECT_NE(plain.err, "") << r.note;
    EXPECT_EQ(odd.err, plain.err + r.note);
    EXPECT_EQ(stream, read_file(dir.file("out.dmc"))) << r.note;
    EXPECT_EQ(preview, read_file(dir.file("decomp.wav"))) << r.note;
  }
  // The note comes with the usage, too, when too few files are left.
  temp_dir dir;
  // Here 28 is the only word left to be a file name, so the run fails for want of files.
  const run_result few = run_morvel(dir, {"--normalize", "28"});
  EXPECT_EQ(few.status, 1);
  EXPECT_EQ(few.err, usage + "morvel: did you mean --normalize=28?\n");
}

TEST(CliOptions, ThePreviewGoesWhereItIsToldOrNowhere) {
  const bytes wave = mono16_wave(tone(3000));
  const outputs plain = convert(wave, {});
  // The last argument tells convert where to look for the preview, which must have the same bytes
  // as at the default place.
  const outputs elsewhere = convert(wave, {"-p", "p.wav"}, {}, "p.wav");
  EXPECT_EQ(elsewhere.run.status, 0);
  EXPECT_EQ(elsewhere.stream, plain.stream);
  EXPECT_EQ(elsewhere.preview, plain.preview);
  const outputs none = convert(wave, {"--no-preview"});
  EXPECT_EQ(none.run.status, 0);
  EXPECT_EQ(none.run.out, "oversample: 100; amplitude: 24\n");
  // Leaving out the preview must not change the encoding.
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
  // The clash is found before the stream is written, so no half-finished result is left.
  EXPECT_TRUE(onto_stream.stream.empty());
}

// The counter starts at the level given, and the stream is what the encoder makes from there.
TEST(CliOptions, StartSetsTheCountersFirstLevel) {
  const std::vector<std::int16_t> samples = tone(1000);
  // Both ends of the counter's range and one level between them; the ends show that a step
  // outwards is held at the limit.
  for (const int start : {-32, -5, 31}) {
    const outputs got = convert(mono16_wave(samples), {"--start", std::to_string(start)}, {"150"});
    ASSERT_EQ(got.run.status, 0);
    // The encoder is called directly with the same settings as the command line, which makes its
    // output the measure for the program's.
    dmc_encoder encoder;
    encoder.upsample_pct = 150;
    encoder.level = start;
    // The buffers have room for the longest possible result, and are cut to the lengths that the
    // encoder reports before they are compared.
    bytes stream(max_stream_bytes(samples.size(), 150));
    bytes preview(max_preview_bytes(samples.size(), 150));
    const encoded_bytes made = encode_samples_reference(encoder, samples.data(), samples.size(),
                                                        true, stream.data(), preview.data());
    stream.resize(made.stream);
    preview.resize(made.preview);
    EXPECT_EQ(got.stream, stream) << start;
    EXPECT_EQ(samples_of(got.preview), preview) << start;
    // The first step is the lowest bit of the first byte, and a set bit means up.
    const int first_step = (got.stream[0] & 1) != 0 ? 1 : -1;
    // The preview holds the level after the step, not the starting one: from -5 a clear bit gives
    // -6, while from 31 a set bit stays at 31.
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
        // Odd channels are an inverted third of the base less their number, so the channels
        // differ, and a mix that took just one of them or weighted them wrongly would not match.
        const auto s = static_cast<std::int16_t>(c % 2 == 0 ? base[f] : -base[f] / 3 - c);
        interleaved.push_back(s);
        sum += s;
      }
      // Integer division would round towards zero, but the average is floored. A base of -8 gives
      // the channels -8 and 1, whose sum of -7 averages to -3.5 and becomes -4, not -3.
      mixed.push_back(static_cast<std::int16_t>(std::floor(sum / static_cast<double>(channels))));
    }
    const bytes wide = riff({fmt16(channels, 8000, 16), chunk("data", pcm16(interleaved))});
    const outputs got = convert(wide, {"--mix"});
    const outputs expected = convert(mono16_wave(mixed), {});
    EXPECT_EQ(got.run.status, 0) << channels;
    EXPECT_EQ(got.stream, expected.stream) << channels;
    EXPECT_EQ(got.preview, expected.preview) << channels;
    // The same file without --mix is refused, and the message counts its channels.
    EXPECT_EQ(convert(wide, {}).run.err,
              "wave file isn't mono\nin.wav: " + std::to_string(channels) +
                  " channels; --mix averages them into one\n");
  }
}

TEST(CliOptions, PadCompletesTheStreamWithAWaveringCounter) {
  const bytes wave = mono16_wave(tone(1001));  // 126 bytes of stream
  const outputs plain = convert(wave, {});
  // The 1001 bits fill 125 bytes and one bit of another. The lengths in the table and the offsets
  // below rest on this 126.
  ASSERT_EQ(plain.stream.size(), 126u);
  struct row {
    const char* rule;
    std::size_t length;
  };
  // The length is the smallest multiple of BLOCK, zero included, plus EXTRA that holds the 126
  // bytes. For 16+1, 113 is too short and 129 fits; for 5+126 no block is needed at all. The last
  // row adds exactly 65536 bytes, the most that a pad may add.
  for (const row& r : std::vector<row>{{"16+1", 129},
                                       {"16", 128},
                                       {"1", 126},
                                       {"200+3", 203},
                                       {"5+126", 126},
                                       {"100+127", 127},
                                       {"65662", 65662}}) {
    const outputs got = convert(wave, {"--pad", r.rule});
    ASSERT_EQ(got.run.status, 0) << r.rule;
    ASSERT_EQ(got.stream.size(), r.length) << r.rule;
    // Padding only appends: the stream's own bytes and, below, their preview samples stay as they
    // were.
    EXPECT_EQ(bytes(got.stream.begin(), got.stream.begin() + 126), plain.stream) << r.rule;
    const bytes samples = samples_of(got.preview);
    ASSERT_EQ(samples.size(), 8 * r.length) << r.rule;
    EXPECT_EQ(bytes(samples.begin(), samples.begin() + 8 * 126), samples_of(plain.preview));
    // Each pad bit undoes the one before it: the counter only wavers by one step.
    bool up = (plain.stream.back() & 0x80) != 0;
    for (std::size_t bit = 8 * 126; bit < samples.size(); ++bit) {
      up = !up;
      EXPECT_EQ((got.stream[bit / 8] >> (bit % 8) & 1) != 0, up) << r.rule << ", bit " << bit;
      // Two opposite steps cancel out, so each sample equals the one two bits earlier. A run of
      // equal bits would instead drive the counter to a limit.
      EXPECT_EQ(samples[bit], samples[bit - 2]) << r.rule << ", bit " << bit;
    }
  }
}

TEST(CliOptions, MaxBytesCutsTheStreamAndSaysWhatWasLeftOut) {
  const bytes wave = mono16_wave(tone(8000));
  const outputs plain = convert(wave, {});
  // At the default setting one frame makes one bit, so 100 bytes hold 800 of the 8000 frames and
  // 7200 are left out.
  const outputs cut = convert(wave, {"--max-bytes", "100"});
  EXPECT_EQ(cut.run.status, 0);
  EXPECT_EQ(cut.run.out, "oversample: 100; amplitude: 24\n");
  EXPECT_EQ(cut.run.err,
            "morvel: warning: --max-bytes 100 cut the stream; 7200 of 8000 input frames were "
            "left out\n");
  EXPECT_EQ(cut.stream, bytes(plain.stream.begin(), plain.stream.begin() + 100));
  // The preview is cut at the same point as the stream, at eight samples a byte, behind its
  // header.
  EXPECT_EQ(samples_of(cut.preview), bytes(plain.preview.begin() + wave_header_size,
                                           plain.preview.begin() + wave_header_size + 800));

  // A cut keeps the pad's form, and a limit that the stream stays within says nothing.
  const outputs both = convert(wave, {"--max-bytes", "100", "--pad", "16+1"});
  // The longest length of the form 16+1 within 100 is 6 * 16 + 1 = 97, so the stream ends below
  // the limit instead of breaking the pad's form.
  EXPECT_EQ(both.stream, bytes(plain.stream.begin(), plain.stream.begin() + 97));
  // The whole stream is exactly 1000 bytes, so this also shows that the limit itself is allowed.
  const outputs within = convert(wave, {"--max-bytes", "1000"});
  EXPECT_EQ(within.run.err, "");
  EXPECT_EQ(within.stream, plain.stream);
}

// A pad of more than 65536 bytes is a mistake, which fails the run and leaves no output.
TEST(CliOptions, PadAddsAtMost65536Bytes) {
  const bytes wave = mono16_wave(tone(1001));  // 126 bytes of stream
  // The shortest fitting length less 126 is what would be added: 65663 gives 65537, one byte too
  // many. 4294967296 no longer fits in 32 bits and would turn into 0 there, and 1+200000 needs no
  // block to reach 200000.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"65663", "65537"}, {"4294967296", "4294967170"}, {"1+200000", "199874"}};
  for (const auto& [rule, added] : cases) {
    temp_dir dir;
    write_file(dir.file("in.wav"), wave);
    const run_result got = run_morvel(dir, {"--pad", rule, "in.wav", "out.dmc"});
    EXPECT_EQ(got.status, 1) << rule;
    // The stream's length is not known when the settings are printed, so they appear even though
    // the run then fails.
    EXPECT_EQ(got.out, default_settings) << rule;
    EXPECT_EQ(got.err, "morvel: --pad " + rule + " would add " + added +
                           " bytes to the stream; a pad adds at most 65536\n");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"in.wav"}) << rule;
  }
}

// Options after the files, or among them, are read as they are before them, up to "--".
TEST(CliOptions, OptionsGoAnywhere) {
  const bytes wave = mono16_wave(tone(3000));
  struct row {
    std::vector<std::string> options;   // before in.wav out.dmc
    std::vector<std::string> settings;  // after them
    std::vector<std::string> moved;     // the same after in.wav out.dmc
  };
  // The second row splits the two settings with an option, and its -5 still belongs to --start. In
  // the third row -7 is a setting and not an option, with or without "--" in front.
  const std::vector<row> cases = {
      {{"--rate", "33144"}, {}, {"--rate", "33144"}},
      {{"--start", "-5", "--pad", "16+1"},
       {"150", "30"},
       {"150", "--start", "-5", "30", "--pad", "16+1"}},
      {{}, {"150", "-7"}, {"--", "150", "-7"}},
  };
  for (const row& r : cases) {
    // The trace uses the first two words, so each row's moved list needs at least two.
    SCOPED_TRACE(r.moved[0] + " " + r.moved[1]);
    const outputs first = convert(wave, r.options, r.settings);
    const outputs moved = convert(wave, {}, r.moved);
    ASSERT_EQ(first.run.status, 0);
    EXPECT_EQ(moved.run.status, 0);
    EXPECT_EQ(moved.run.out, first.run.out);
    EXPECT_EQ(moved.run.err, first.run.err);
    EXPECT_EQ(moved.stream, first.stream);
    EXPECT_EQ(moved.preview, first.preview);
  }
}

// A sound file given to --decode is named as one, and nothing is written; a stream that only
// starts like one is decoded.
TEST(CliOptions, DecodeRefusesSoundFiles) {
  // Fills a format's opening bytes up to 64, so that the refusal rests on the opening alone and
  // not on a file that is complete.
  const auto starting = [](bytes opening) {
    opening.resize(64, 0x55);
    return opening;
  };
  // Each file is written under the name in.wav, so the kind in the message can only come from its
  // bytes. The MP3 rows without a tag differ in their second and third bytes, to cover several
  // kinds of frame header.
  const std::vector<std::pair<bytes, std::string>> refused = {
      {mono16_wave(tone(100)), "a WAV file"},
      {starting({'f', 'L', 'a', 'C'}), "a FLAC file"},
      {starting({'O', 'g', 'g', 'S'}), "an Ogg file"},
      {starting({'F', 'O', 'R', 'M', 0, 0, 0, 0, 'A', 'I', 'F', 'C'}), "an AIFF file"},
      {starting({'c', 'a', 'f', 'f'}), "a CAF file"},
      {starting({'r', 'i', 'f', 'f'}), "a W64 or RF64 file"},
      {starting({'R', 'F', '6', '4', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}), "a W64 or RF64 file"},
      {starting({'I', 'D', '3', 4, 0}), "an MP3 file"},
      {starting({0xFF, 0xFB, 0x90, 0x64}), "an MP3 file"},
      {starting({0xFF, 0xF3, 0x58, 0xC4}), "an MP3 file"},
      {starting({0xFF, 0xF2, 0x10, 0x00}), "an MP3 file"},
      {starting({0xFF, 0xFA, 0xE0, 0x00}), "an MP3 file"},
  };
  for (const auto& [file, kind] : refused) {
    temp_dir dir;
    write_file(dir.file("in.wav"), file);
    const run_result got = run_morvel(dir, {"-d", "-r", "8000", "in.wav", "out.wav"});
    EXPECT_EQ(got.status, 1) << kind;
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(got.err, "couldn't open dmc file\nin.wav: " + kind + ", not a stream\n");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"in.wav"}) << kind;
  }
  // A bad bit rate or sample rate in the frame's third byte, no WAVE after RIFF, or too few
  // bytes to say.
  for (const bytes& stream : {starting({0xFF, 0xFB, 0xF0}), starting({0xFF, 0xFB, 0x0C}),
                              starting({'R', 'I', 'F', 'F'}), bytes{0xFF, 0xFB}, bytes{'I', 'D'}}) {
    temp_dir dir;
    write_file(dir.file("s.dmc"), stream);
    const run_result got = run_morvel(dir, {"-d", "-r", "8000", "s.dmc", "out.wav"});
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.err, "");
    bytes samples;
    int level = 0;
    for (std::size_t bit = 0; bit < 8 * stream.size(); ++bit) {
      // A decoder written out here, apart from the program's own: it starts at 0, takes each
      // byte's lowest bit first, and holds the level between -32 and 31.
      level = std::clamp(level + ((stream[bit / 8] >> (bit % 8) & 1) != 0 ? 1 : -1), -32, 31);
      // Four units a level around 128 put the range at 0 to 252, so the cast loses nothing.
      samples.push_back(static_cast<std::uint8_t>(4 * level + 128));
    }
    wave_header header;
    // Each bit is one frame, so 64 bytes make 512 frames and the two-byte streams 16.
    build_wave_header(header, {static_cast<std::uint32_t>(samples.size()), 8000, 1, 1});
    EXPECT_EQ(read_file(dir.file("out.wav")), cat({bytes(header.begin(), header.end()), samples}));
  }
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
  // A stream carries neither its rate nor its starting level, so each row gives both to the
  // decoder. The rate is the input's times the percentage, rounded down: 150 percent of 11025 is
  // 16537.5, passed as 16537, and 333 percent is 36713.25, passed as 36713.
  for (const row& r : std::vector<row>{{{}, {}, 11025, "0"},
                                       {{}, {"150", "40"}, 16537, "0"},
                                       {{}, {"1000", "2"}, 110250, "0"},
                                       {{"--start", "-20"}, {}, 11025, "-20"},
                                       {{"--pad", "16+1"}, {"333"}, 36713, "0"}}) {
    temp_dir dir;
    write_file(dir.file("in.wav"), wave);
    std::vector<std::string> args = r.options;
    // The order matters: options, then the two files, then the settings that are read by position.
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
    // The input's 3001 samples need 376 bytes at 100 percent, which decode to 3008 frames. The
    // header counts the bits of the last byte that no input sample filled, and any pad as well.
    build_wave_header(header, {static_cast<std::uint32_t>(8 * stream.size()), r.rate, 1, 1});
    const bytes d = read_file(dir.file("d.wav"));
    EXPECT_EQ(bytes(d.begin(), d.begin() + wave_header_size), bytes(header.begin(), header.end()));
    // The samples are compared without their headers, since the header was checked just above
    // against the rate that the decoder was given.
    EXPECT_EQ(samples_of(d), samples_of(read_file(dir.file("decomp.wav"))));
  }
}

TEST(CliOptions, StandardInputAndOutputThroughPipes) {
  const bytes wave = mono16_wave(tone(5000));
  const outputs plain = convert(wave, {});
  // A large chunk before the sound has to be read through, because a pipe cannot be skipped ahead
  // in. Its odd size also calls for the pad byte that RIFF puts after such chunks, and missing it
  // would shift the search for "data" by one.
  const bytes with_list =
      riff({fmt16(1, 8000, 16), chunk("LIST", bytes(70001, 1)), chunk("data", pcm16(tone(5000)))});

  temp_dir dir;
  run_options pipes;
  pipes.pipes = true;
  pipes.input = with_list;
  // With the stream on standard output, the settings text has to move to standard error, or it
  // would be mixed into the stream's bytes.
  const run_result to_stdout = run_morvel(dir, {"-", "-"}, pipes);
  EXPECT_EQ(to_stdout.status, 0);
  EXPECT_EQ(to_stdout.err, "oversample: 100; amplitude: 24\n");
  EXPECT_EQ(to_stdout.out, as_text(plain.stream));
  // Only the stream goes to the pipe; the preview is still written to its usual file.
  EXPECT_EQ(read_file(dir.file("decomp.wav")), plain.preview);

  // A decoded stream from stdin, to stdout, counts frames it cannot know beforehand as 0.
  pipes.input = plain.stream;
  const run_result decoded = run_morvel(dir, {"-d", "-r", "8000", "-", "-"}, pipes);
  EXPECT_EQ(decoded.status, 0);
  // Bytes 40 to 43 of the header hold the size of the data. On a pipe it is written before the end
  // of the input is known and cannot be corrected afterwards, so it stays 0 while the samples
  // behind it are complete.
  EXPECT_EQ(decoded.out.substr(40, 4), as_text(le32(0)));
  EXPECT_EQ(decoded.out.substr(wave_header_size), as_text(samples_of(plain.preview)));
}

}  // namespace
}  // namespace morvel::test
