// The chip preview: what the console plays, as a file beside the preview.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "run_morvel.h"
#include "test_support.h"

namespace morvel::test {
namespace {

constexpr double pi = 3.14159265358979323846;

const std::string chip_heading = "couldn't write to chip preview file\n";

// The chip preview's samples, worked out here from the formulas alone: each preview sample's
// level through the mixer's curve, then the two high-passes and the low-pass at the bit rate,
// settled on the start level.
std::vector<std::int16_t> expected_chip_samples(const bytes& preview_samples, double rate,
                                                int start_level) {
  const auto mix = [](int level) {
    const double d = 2.0 * level + 64;
    return d == 0 ? 0.0 : 159.79 / (22638 / d + 100);
  };
  const auto high_factor = [rate](double f) {
    const double rc = 1 / (2 * pi * f);
    return rc / (rc + 1 / rate);
  };
  const double rc_low = 1 / (2 * pi * 14000);
  const double b = (1 / rate) / (rc_low + 1 / rate);
  const double a1 = high_factor(90);
  const double a2 = high_factor(440);
  double x1 = mix(start_level);
  double y1 = 0;
  double x2 = 0;
  double y2 = 0;
  double y3 = 0;
  std::vector<std::int16_t> out;
  for (std::uint8_t sample : preview_samples) {
    const double x = mix((sample - 128) / 4);
    y1 = a1 * (y1 + x - x1);
    x1 = x;
    y2 = a2 * (y2 + y1 - x2);
    x2 = y1;
    y3 = y3 + b * (y2 - y3);
    out.push_back(static_cast<std::int16_t>(std::round(32767 * y3)));
  }
  return out;
}

std::vector<std::int16_t> samples16(const bytes& file) {
  std::vector<std::int16_t> out;
  for (std::size_t i = 44; i + 1 < file.size(); i += 2) {
    out.push_back(static_cast<std::int16_t>(((file[i] | file[i + 1] << 8) ^ 0x8000) - 0x8000));
  }
  return out;
}

// The canonical header of a 16-bit mono file of frames at rate.
bytes header16(std::uint32_t rate, std::uint32_t frames) {
  return cat({bytes{'R', 'I', 'F', 'F'}, le32(36 + 2 * frames), bytes{'W', 'A', 'V', 'E'},
              bytes{'f', 'm', 't', ' '}, le32(16), le16(1), le16(1), le32(rate), le32(2 * rate),
              le16(2), le16(16), bytes{'d', 'a', 't', 'a'}, le32(2 * frames)});
}

struct chip_run {
  run_result run;
  bytes stream;
  bytes preview;
  bytes chip;
  std::vector<std::string> names;
};

chip_run convert_with_chip(const bytes& wave, std::vector<std::string> options) {
  temp_dir dir;
  write_file(dir.file("in.wav"), wave);
  options.insert(options.end(), {"in.wav", "out.dmc"});
  chip_run out;
  out.run = run_morvel(dir, options);
  out.names = dir.names();
  for (auto [name, into] :
       {std::pair{"out.dmc", &out.stream}, std::pair{"decomp.wav", &out.preview},
        std::pair{"chip.wav", &out.chip}}) {
    if (file_exists(dir.file(name))) {
      *into = read_file(dir.file(name));
    }
  }
  return out;
}

// At a bit rate of 44100 Hz the chip preview is not resampled: every sample is the model's, of
// every bit of the preview, the pad's too. The other outputs are those of the same run without
// it, and with --no-preview the chip preview is still made.
TEST(CliChipPreview, IsTheModelOfThePreviewAtTheBitRate) {
  struct row {
    std::vector<std::string> options;
    int start_level;
    std::string out;
  };
  const row rows[] = {
      {{}, 0, default_settings},
      {{"--start", "-20"}, -20, default_settings},
      {{"--rate", "44100", "-q", "--pad", "16+1"}, 0, "rate: 44100; amplitude: 24; search\n"},
  };
  const bytes wave = mono16_wave(tone(4410, 0.03), 44100);
  for (const row& r : rows) {
    SCOPED_TRACE(r.out + std::to_string(r.start_level));
    const outputs plain = convert(wave, r.options);
    for (bool no_preview : {false, true}) {
      std::vector<std::string> options = r.options;
      options.insert(options.end(), {"--chip-preview", "chip.wav"});
      if (no_preview) {
        options.push_back("--no-preview");
      }
      const chip_run with = convert_with_chip(wave, options);
      EXPECT_EQ(with.run.status, 0);
      EXPECT_EQ(with.run.out, r.out);
      EXPECT_EQ(with.run.err, "");
      EXPECT_EQ(with.stream, plain.stream);
      EXPECT_EQ(with.preview, no_preview ? bytes{} : plain.preview);
      const std::vector<std::int16_t> expected =
          expected_chip_samples(samples_of(plain.preview), 44100, r.start_level);
      ASSERT_EQ(with.chip.size(), 44 + 2 * expected.size());
      EXPECT_EQ(bytes(with.chip.begin(), with.chip.begin() + 44),
                header16(44100, static_cast<std::uint32_t>(expected.size())));
      EXPECT_EQ(samples16(with.chip), expected);
    }
  }
}

// The counter held at the top level by an input beyond it: once the filters settle, silence.
TEST(CliChipPreview, OfAConstantLevelSettlesToSilence) {
  const chip_run r = convert_with_chip(mono16_wave(std::vector<std::int16_t>(44100, 32767), 44100),
                                       {"-r", "44100", "-a", "40", "--chip-preview", "chip.wav"});
  EXPECT_EQ(r.run.status, 0);
  EXPECT_EQ(r.run.out, "rate: 44100; amplitude: 40; greedy\n");
  const std::vector<std::int16_t> samples = samples16(r.chip);
  ASSERT_EQ(samples.size(), 44104u);
  // The climb to the top is heard.
  EXPECT_GT(*std::max_element(samples.begin(), samples.begin() + 1000), 1000);
  // Up to the silence that completes the last byte.
  EXPECT_EQ(std::vector<std::int16_t>(samples.begin() + 20000, samples.begin() + 44000),
            std::vector<std::int16_t>(24000, 0));
}

// A slow sine that the counter follows closely plays as the formula says: its levels through
// the curve and the filters.
TEST(CliChipPreview, OfASinePlaysAsTheFormulaSays) {
  const int count = 44100;
  std::vector<std::int16_t> sine(count);
  for (int i = 0; i < count; ++i) {
    sine[i] = static_cast<std::int16_t>(std::lround(30000 * std::sin(2 * pi * 300 * i / 44100.0)));
  }
  const chip_run r = convert_with_chip(mono16_wave(sine, 44100),
                                       {"--rate", "44100", "-q", "--chip-preview", "chip.wav"});
  EXPECT_EQ(r.run.status, 0);
  // The sine's own levels, 30000 * 24 / 32768 at the peak, as preview samples of their nearest
  // half-level: the model's input, worked out from the sound instead of the stream.
  std::vector<double> levels(count);
  const std::vector<std::int16_t> got = samples16(r.chip);
  ASSERT_EQ(got.size(), 44104u);
  double signal = 0;
  double error = 0;
  const auto mix = [](double level) { return 159.79 / (22638 / (2 * level + 64) + 100); };
  const double rate = 44100;
  const auto factor = [rate](double f) {
    const double rc = 1 / (2 * pi * f);
    return rc / (rc + 1 / rate);
  };
  const double a1 = factor(90);
  const double a2 = factor(440);
  const double b = 1 / (1 + 2 * pi * 14000 / rate);
  double x1 = mix(0);
  double y1 = 0;
  double x2 = 0;
  double y2 = 0;
  double y3 = 0;
  for (int i = 0; i < count; ++i) {
    // The search aims half a level below the sound.
    const double x = mix(sine[i] * 24.0 / 32768 - 0.5);
    y1 = a1 * (y1 + x - x1);
    x1 = x;
    y2 = a2 * (y2 + y1 - x2);
    x2 = y1;
    y3 += (1 - b) * (y2 - y3);
    if (i >= 4410) {
      signal += y3 * y3;
      const double e = got[i] / 32767.0 - y3;
      error += e * e;
    }
  }
  EXPECT_GT(10 * std::log10(signal / error), 20.0);
}

// The rate of --chip-preview-rate, and the refusals of rates beyond 8000..192000.
TEST(CliChipPreview, TakesItsRate) {
  const bytes wave = mono16_wave(tone(8000), 8000);
  struct row {
    std::string rate;
    std::uint32_t file_rate;
  };
  for (const row& r : {row{"22050", 22050}, row{"8k", 8000}, row{"192000", 192000}}) {
    const chip_run run =
        convert_with_chip(wave, {"--chip-preview", "chip.wav", "--chip-preview-rate", r.rate});
    EXPECT_EQ(run.run.status, 0) << r.rate;
    EXPECT_EQ(run.run.err, "") << r.rate;
    // 8000 bits (7 samples of silence complete the last byte) at the file's rate.
    const std::uint32_t frames =
        static_cast<std::uint32_t>(std::lround(8000.0 * r.file_rate / 8000));
    ASSERT_GE(run.chip.size(), 44u) << r.rate;
    EXPECT_EQ(bytes(run.chip.begin(), run.chip.begin() + 44),
              header16(r.file_rate, static_cast<std::uint32_t>((run.chip.size() - 44) / 2)))
        << r.rate;
    EXPECT_NEAR(static_cast<double>(run.chip.size() - 44) / 2, frames, 2) << r.rate;
  }
  for (const std::string rate : {"7999", "192001", "44100.5", "abc"}) {
    const chip_run run =
        convert_with_chip(wave, {"--chip-preview", "chip.wav", "--chip-preview-rate", rate});
    EXPECT_EQ(run.run.status, 1) << rate;
    EXPECT_EQ(run.run.err,
              "morvel: bad value '" + rate +
                  "' for --chip-preview-rate: it takes 8000 to 192000 Hz, written as 44100 or "
                  "22.05k\n" +
                  try_help)
        << rate;
    EXPECT_EQ(run.names, std::vector<std::string>{"in.wav"}) << rate;
  }
}

// On the standard output, the chip preview is that stream, and the settings line moves to the
// standard error stream; a chip preview that cannot be written fails the run, which leaves no
// output.
TEST(CliChipPreview, GoesWhereItsPathSays) {
  const bytes wave = mono16_wave(tone(3000));
  const chip_run to_file = convert_with_chip(wave, {"--chip-preview", "chip.wav"});
  const chip_run to_stdout = convert_with_chip(wave, {"--chip-preview", "-"});
  EXPECT_EQ(to_stdout.run.status, 0);
  EXPECT_EQ(to_stdout.run.err, default_settings);
  EXPECT_EQ(bytes(to_stdout.run.out.begin(), to_stdout.run.out.end()), to_file.chip);
  EXPECT_EQ(to_stdout.preview, to_file.preview);

  struct row {
    std::string path;
    std::string err;
  };
  const row rows[] = {
      {"nosuch/chip.wav", "nosuch/chip.wav: No such file or directory\n"},
      {"/dev/full", "/dev/full: No space left on device\n"},
      {".", ".: Is a directory\n"},
  };
  for (const row& r : rows) {
    const chip_run failed = convert_with_chip(wave, {"--chip-preview", r.path});
    EXPECT_EQ(failed.run.status, 1) << r.path;
    EXPECT_EQ(failed.run.out, default_settings) << r.path;
    EXPECT_EQ(failed.run.err, chip_heading + r.err) << r.path;
    EXPECT_EQ(failed.names, std::vector<std::string>{"in.wav"}) << r.path;
  }
}

}  // namespace
}  // namespace morvel::test
