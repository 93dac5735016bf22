// Sound files of other formats than WAV, made from the same samples by sox and opusenc, against
// the WAV file of those samples.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "run_morvel.h"
#include "test_support.h"

namespace morvel::test {
namespace {

// Checks that sound in other formats converts as the WAV file of the same samples does. Test tones
// go into a temporary directory, are turned into each format by shell commands or byte builders,
// and reach the program through convert_file, which gathers the run's status and texts, the stream
// and the preview. Lossless files and piped input must match a reference run byte for byte, lossy
// ones only in rate, length and likeness. Tests that need the tools skip without them, and
// conversions can share one directory because convert_file clears the old outputs first.
constexpr std::uint32_t source_rate = 48000;

// Two low tones, which the exact path at the source rate follows closely.
std::vector<std::int16_t> source_samples(std::size_t count) {
  std::vector<std::int16_t> samples(count);
  for (std::size_t i = 0; i < count; ++i) {
    const double t = static_cast<double>(i) / source_rate;
    // The peaks add up to at most 14000, so the cast to 16 bits cannot overflow, and even the row
    // that raises the volume by 1.7 stays in range at 23800.
    samples[i] = static_cast<std::int16_t>(9000 * std::sin(2 * M_PI * 180 * t) +
                                           5000 * std::sin(2 * M_PI * 410 * t + 1));
  }
  return samples;
}

// An RF64 file: "RF64" and "WAVE" with the sizes in a "ds64" chunk, the 32-bit ones all ones.
bytes rf64_file(const std::vector<std::int16_t>& samples) {
  const bytes data = pcm16(samples);
  // The low half goes first, so the eight bytes together are one little-endian 64-bit number.
  const auto le64 = [](std::uint64_t value) {
    return cat(
        {le32(static_cast<std::uint32_t>(value)), le32(static_cast<std::uint32_t>(value >> 32))});
  };
  const bytes format = chunk("fmt ", fmt_body(1, 1, source_rate, 16));
  // The RIFF size counts what follows it: 4 bytes of "WAVE", 36 of this chunk (an 8-byte head,
  // three 64-bit numbers and a 32-bit table length of 0), the format chunk, the 8-byte head of
  // "data" and the samples. A change to any chunk must be carried into this sum.
  const bytes ds64 = chunk("ds64", cat({le64(4 + 36 + format.size() + 8 + data.size()),
                                        le64(data.size()), le64(samples.size()), le32(0)}));
  const std::string riff_id = "RF64";
  // The all-ones sizes tell a reader to take the real ones from "ds64", which therefore has to
  // come before the data.
  return cat({bytes(riff_id.begin(), riff_id.end()),
              le32(0xFFFFFFFF),
              {'W', 'A', 'V', 'E'},
              ds64,
              format,
              {'d', 'a', 't', 'a'},
              le32(0xFFFFFFFF),
              data});
}

bool has_tools() {
  return !find_on_path("sox").empty() && !find_on_path("opusenc").empty();
}

// Runs a shell command in dir, for the tools that make the files.
void make_in(const temp_dir& dir, const std::string& command) {
  // The directory is quoted for the shell, and the && keeps the command from running elsewhere if
  // the change of directory fails. Names in the command are relative to dir.
  ASSERT_EQ(std::system(("cd '" + dir.path + "' && " + command + " 2>/dev/null").c_str()), 0)
      << command;
}

// What one run left behind. Both byte vectors stay empty when the run made no out.dmc.
struct converted {
  run_result run;
  bytes stream;
  bytes preview;
};

// The options are taken by value, so that the file names can be appended without changing the
// caller's list, which the tests use again for the next file.
converted convert_file(const temp_dir& dir, const std::string& input,
                       std::vector<std::string> options, const run_options& how = {}) {
  // Outputs of an earlier run in the same directory would otherwise pass for this run's, and a
  // refusal that wrote nothing could not be told from a success.
  std::remove(dir.file("out.dmc").c_str());
  std::remove(dir.file("decomp.wav").c_str());
  options.insert(options.end(), {input, "out.dmc"});
  converted out;
  out.run = run_morvel(dir, options, how);
  // The stream's presence decides for both files, so this helper suits runs that write the preview
  // to its default place.
  if (file_exists(dir.file("out.dmc"))) {
    out.stream = read_file(dir.file("out.dmc"));
    out.preview = read_file(dir.file("decomp.wav"));
  }
  return out;
}

TEST(CliFormats, LosslessFilesConvertAsTheWaveFileOfTheirSamples) {
  if (!has_tools()) {
    GTEST_SKIP() << "sox or opusenc is not installed";
  }
  temp_dir dir;
  const std::vector<std::int16_t> samples = source_samples(30000);
  write_file(dir.file("source.wav"), mono16_wave(samples, source_rate));
  write_file(dir.file("in.rf64"), rf64_file(samples));
  // Each row remakes ref.wav, since the reference has to carry the same sample format and channel
  // count as the file under test.
  const struct {
    const char* file;
    const char* made_by;    // from source.wav
    const char* reference;  // the WAV file of the same samples
  } files[] = {
      {"in.flac", "sox source.wav in.flac", "sox source.wav ref.wav"},
      {"in.aiff", "sox source.wav in.aiff", "sox source.wav ref.wav"},
      {"in.w64", "sox source.wav in.w64", "sox source.wav ref.wav"},
      {"in.caf", "sox source.wav in.caf", "sox source.wav ref.wav"},
      {"in.rf64", "true", "sox source.wav ref.wav"},
      // Floats between the 16-bit steps, which the rate path takes as they are.
      {"float.w64", "sox source.wav -e floating-point -b 32 float.w64 vol 1.7",
       "sox source.wav -e floating-point -b 32 ref.wav vol 1.7"},
      {"24-bit.flac", "sox source.wav -b 24 24-bit.flac", "sox source.wav -b 24 ref.wav"},
      {"stereo.aiff", "sox source.wav -c 2 stereo.aiff", "sox source.wav -c 2 ref.wav"},
  };
  // One setting without --rate and two with it, so that both ways of converting are compared.
  // --mix is in all three for the stereo row, and the mono files have to accept it too.
  const std::vector<std::vector<std::string>> settings = {
      {"--mix"}, {"--mix", "--rate", "33144"}, {"--mix", "--rate", "22050", "--quality"}};
  for (const auto& f : files) {
    make_in(dir, f.made_by);
    make_in(dir, f.reference);
    for (const auto& options : settings) {
      // The last word differs between the settings (--mix, 33144, --quality), which is enough to
      // name the failing one.
      SCOPED_TRACE(std::string(f.file) + " " + options.back());
      const converted expected = convert_file(dir, "ref.wav", options);
      const converted got = convert_file(dir, f.file, options);
      // The reference must have succeeded before the comparisons mean anything: two failed runs
      // would agree on empty outputs.
      ASSERT_EQ(expected.run.status, 0) << expected.run.err;
      EXPECT_EQ(got.run.status, 0);
      EXPECT_EQ(got.run.out, expected.run.out);
      EXPECT_EQ(got.run.err, "");
      EXPECT_EQ(got.stream, expected.stream);
      EXPECT_EQ(got.preview, expected.preview);
    }
  }
}

// The best correlation of the preview's levels with the source, over the lags that a lossy
// coder's delay may add.
double best_correlation(const bytes& preview, const std::vector<std::int16_t>& source) {
  const bytes levels = samples_of(preview);
  double best = 0;
  // The limit of 3000 samples is 62.5 ms at 48000 Hz. Only a preview that runs behind the source
  // is matched, not one ahead of it.
  for (std::size_t lag = 0; lag < 3000 && lag < levels.size(); lag += 1) {
    double both = 0, ours = 0, theirs = 0;
    for (std::size_t i = 0; i + lag < levels.size() && i < source.size(); ++i) {
      // Preview samples are unsigned bytes with silence at 128, so the offset has to go before
      // they are multiplied with signed source samples.
      const double a = levels[i + lag] - 128.0;
      const double b = source[i];
      both += a * b;
      ours += a * a;
      theirs += b * b;
    }
    // An overlap of pure silence has no energy and would divide by zero.
    if (ours > 0 && theirs > 0) {
      best = std::max(best, both / std::sqrt(ours * theirs));
    }
  }
  return best;
}

TEST(CliFormats, LossyFilesKeepTheirLengthRateAndSound) {
  if (!has_tools()) {
    GTEST_SKIP() << "sox or opusenc is not installed";
  }
  temp_dir dir;
  const std::vector<std::int16_t> samples = source_samples(24000);
  write_file(dir.file("source.wav"), mono16_wave(samples, source_rate));
  const struct {
    const char* file;
    const char* made_by;
  } files[] = {{"in.ogg", "sox source.wav in.ogg"},
               {"in.mp3", "sox source.wav -C 192 in.mp3"},
               {"in.opus", "opusenc --quiet --bitrate 96 source.wav in.opus"}};
  for (const auto& f : files) {
    SCOPED_TRACE(f.file);
    make_in(dir, f.made_by);
    const converted got = convert_file(dir, f.file, {});
    ASSERT_EQ(got.run.status, 0) << got.run.err;
    EXPECT_EQ(got.run.out, default_settings);
    EXPECT_EQ(got.run.err, "");
    // The header has to be there in full before the rate is read from it at bytes 24 to 27.
    ASSERT_GT(got.preview.size(), 44u);
    EXPECT_EQ(bytes(got.preview.begin() + 24, got.preview.begin() + 28), le32(source_rate));
    const double bits = static_cast<double>(samples_of(got.preview).size());
    // A coder may add or drop samples at the ends, so the length may be off by a tenth: 21600 to
    // 26400 preview samples for the 24000 of the source.
    EXPECT_NEAR(bits / static_cast<double>(samples.size()), 1.0, 0.1);
    // Each stream bit gives one preview sample, so 24000 of them take 3000 bytes.
    EXPECT_EQ(got.stream.size(), (samples_of(got.preview).size() + 7) / 8);
    EXPECT_GT(best_correlation(got.preview, samples), 0.9);
  }
}

TEST(CliFormats, PipesCarryWhatCanBeReadForwardAndSayWhenItCannot) {
  if (!has_tools()) {
    GTEST_SKIP() << "sox or opusenc is not installed";
  }
  temp_dir dir;
  // Four seconds: an AIFF file of them is past the start that a pipe's reader keeps.
  write_file(dir.file("source.wav"), mono16_wave(source_samples(4 * source_rate), source_rate));
  make_in(dir, "sox source.wav in.flac && sox source.wav in.ogg && sox source.wav in.aiff");
  for (const char* file : {"in.flac", "in.ogg"}) {
    SCOPED_TRACE(file);
    // The run on the named file sets what the pipe must reproduce, down to the settings text.
    const converted from_file = convert_file(dir, file, {"--rate", "33144"});
    run_options piped;
    piped.input = read_file(dir.file(file));
    piped.pipes = true;
    const converted from_pipe = convert_file(dir, "-", {"--rate", "33144"}, piped);
    EXPECT_EQ(from_pipe.run.status, 0) << from_pipe.run.err;
    EXPECT_EQ(from_pipe.run.out, from_file.run.out);
    EXPECT_EQ(from_pipe.run.err, "");
    EXPECT_EQ(from_pipe.stream, from_file.stream);
    EXPECT_EQ(from_pipe.preview, from_file.preview);
  }
  // An AIFF reader looks for chunks after the sound before it reads it.
  run_options piped;
  piped.input = read_file(dir.file("in.aiff"));
  piped.pipes = true;
  const converted refused = convert_file(dir, "-", {}, piped);
  EXPECT_EQ(refused.run.status, 1);
  // The settings are printed before the refusal, so standard output is not empty even though the
  // run fails.
  EXPECT_EQ(refused.run.out, default_settings);
  EXPECT_EQ(refused.run.err,
            "couldn't read wave file\n-: this file cannot be read from a pipe, since its decoder "
            "must go back in it; give morvel the file itself\n");
  // The earlier conversions in this directory did write out.dmc; its absence here shows that
  // convert_file cleared it and that the refused run made none.
  EXPECT_FALSE(file_exists(dir.file("out.dmc")));
}

// An AU file of G.721 ADPCM: a 24-byte big-endian header (".snd", the data's offset and size,
// coding 23, the rate and the channels), then four bits a sample.
bytes g721_au_file(std::size_t data_bytes) {
  const auto be32 = [](std::uint32_t value) {
    return bytes{static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
                 static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
  };
  // Any bytes are valid ADPCM codes, so the sound is a pseudo-random sequence from a fixed seed,
  // the same in each run. The unsigned multiplication wraps by design, and bits 16 to 23 of the
  // state become the byte.
  bytes data(data_bytes);
  std::uint32_t state = 12345;
  for (std::uint8_t& byte : data) {
    state = state * 1103515245 + 12345;
    byte = static_cast<std::uint8_t>(state >> 16);
  }
  return cat({{'.', 's', 'n', 'd'},
              be32(24),
              be32(static_cast<std::uint32_t>(data_bytes)),
              be32(23),
              be32(8000),
              be32(1),
              data});
}

// Its decoder takes a pipe's unknown length for endless, and past the input's end would decode
// zeros for ever.
TEST(CliFormats, PipesEndWhereTheirInputEnds) {
  temp_dir dir;
  // At two samples a byte these are 4080 and 4142 samples. The data must end in the same place
  // through a pipe as from the file, for the even length and the odd one.
  for (const std::size_t data_bytes : {std::size_t{2040}, std::size_t{2071}}) {
    SCOPED_TRACE(data_bytes);
    write_file(dir.file("in.au"), g721_au_file(data_bytes));
    const converted from_file = convert_file(dir, "in.au", {});
    ASSERT_EQ(from_file.run.status, 0) << from_file.run.err;
    run_options piped;
    piped.input = read_file(dir.file("in.au"));
    piped.pipes = true;
    const converted from_pipe = convert_file(dir, "-", {}, piped);
    EXPECT_EQ(from_pipe.run.status, 0) << from_pipe.run.err;
    EXPECT_EQ(from_pipe.run.err, "");
    EXPECT_EQ(from_pipe.stream, from_file.stream);
    EXPECT_EQ(from_pipe.preview, from_file.preview);
  }
}

TEST(CliFormats, RefusalsNameTheFileTheCauseAndTheWayOut) {
  if (!has_tools()) {
    GTEST_SKIP() << "sox or opusenc is not installed";
  }
  temp_dir dir;
  write_file(dir.file("source.wav"), mono16_wave(source_samples(48000), source_rate));
  make_in(dir, "sox source.wav whole.flac && sox source.wav -c 2 stereo.flac");
  const bytes whole = read_file(dir.file("whole.flac"));
  // Half the file keeps the start of the FLAC intact, so it opens as usual and the failure comes
  // only while decoding. That is why its message begins with "couldn't read" and not "couldn't
  // open".
  write_file(dir.file("cut.flac"), bytes(whole.begin(), whole.begin() + whole.size() / 2 + 1));
  const std::string text = "just some words\n";
  write_file(dir.file("notes.txt"), bytes(text.begin(), text.end()));
  write_file(dir.file("empty.wav"), {});
  // The first line of each message tells the stage that failed (opening, reading or the channel
  // check), and the second names the file and the cause.
  const struct {
    const char* file;
    std::string err;
  } cases[] = {
      {"empty.wav", "couldn't open wave file\nempty.wav: an empty file\n"},
      {"notes.txt",
       "couldn't open wave file\nnotes.txt: not a sound file that morvel reads (format not "
       "recognised)\n"},
      {"cut.flac",
       "couldn't read wave file\ncut.flac: damaged or cut short: its sound cannot be decoded to "
       "the end (flac decoder lost sync)\n"},
      {"stereo.flac",
       "wave file isn't mono\nstereo.flac: 2 channels; --mix averages them into one\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const converted got = convert_file(dir, c.file, {});
    EXPECT_EQ(got.run.status, 1);
    EXPECT_EQ(got.run.out, default_settings);
    EXPECT_EQ(got.run.err, c.err);
    EXPECT_FALSE(file_exists(dir.file("out.dmc")));
    EXPECT_FALSE(file_exists(dir.file("decomp.wav")));
  }
}

}  // namespace
}  // namespace morvel::test
