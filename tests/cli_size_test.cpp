// Sizes that a file declares and sizes that a WAV header cannot count, through the built binary:
// a run is refused with a message and leaves only its input, or converts without growing with
// a declared count.
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "run_morvel.h"
#include "test_support.h"

namespace morvel::test {
namespace {

std::uint32_t le32_at(const bytes& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// The largest resident size of a child that this process waited for, in KiB.
long children_peak_kib() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return usage.ru_maxrss;
}

struct refusal {
  const char* name;
  std::vector<std::string> args;
  bytes input;
  std::string input_name;
  long long sparse_size;  // made this long, holes and all, when not 0
  std::string out;
  std::string err;
};

TEST(CliSize, RefusesWhatNoHeaderCanHoldAndLeavesOnlyTheInput) {
  const std::vector<refusal> cases = {
      {"65535 channels of 16 bits",
       {"--mix", "in.wav", "out.dmc"},
       riff({chunk("fmt ", fmt_body(1, 65535, 8000, 16)), chunk("data", bytes(64))}),
       "in.wav",
       0,
       default_settings,
       "couldn't open wave file\nin.wav: a WAV file without a usable \"fmt \" chunk\n"},
      {"a decoding of 512 MiB",
       {"--decode", "--rate", "8000", "big.dmc", "out.wav"},
       {},
       "big.dmc",
       512ll << 20,
       "",
       "couldn't write to output wave file\nout.wav: File too large\n"},
  };
  for (const refusal& r : cases) {
    temp_dir dir;
    write_file(dir.file(r.input_name), r.input);
    if (r.sparse_size != 0) {
      ASSERT_EQ(truncate(dir.file(r.input_name).c_str(), r.sparse_size), 0);
    }
    const run_result run = run_morvel(dir, r.args);
    EXPECT_EQ(run.status, 1) << r.name;
    EXPECT_EQ(run.out, r.out) << r.name;
    EXPECT_EQ(run.err, r.err) << r.name;
    EXPECT_EQ(dir.names(), std::vector<std::string>{r.input_name}) << r.name;
  }
}

TEST(CliSize, ManyChannelsMixInLittleMemory) {
  // 65535 channels of 8 bits, each frame all at one level: the mix is that level.
  constexpr unsigned channels = 65535;
  bytes data;
  std::vector<std::int16_t> mono;
  for (const std::uint8_t level : {0x10, 0x80, 0xF0, 0x33}) {
    data.insert(data.end(), channels, level);
    mono.push_back(static_cast<std::int16_t>((level - 128) * 256));
  }
  const long before = children_peak_kib();
  const outputs mixed = convert(
      riff({chunk("fmt ", fmt_body(1, channels, 8000, 8)), chunk("data", data)}), {"--mix"});
  // A block's interleaved buffer sized by the declared channels took 5 GiB.
  EXPECT_LE(children_peak_kib(), std::max(before, 256L * 1024));
  ASSERT_EQ(mixed.run.status, 0) << mixed.run.err;
  EXPECT_EQ(mixed.run.out, default_settings);
  EXPECT_EQ(mixed.run.err, "");
  const outputs expected = convert(mono16_wave(mono), {});
  EXPECT_EQ(mixed.stream, expected.stream);
  EXPECT_EQ(samples_of(mixed.preview), samples_of(expected.preview));
}

// AddressSanitizer's shadow and quarantine make a sanitized child's peak say nothing of the
// program's own.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif

TEST(CliSize, MeasuresDrawsAndChoosesTheAmplitudeInLittleMemory) {
  if (sanitized) {
    GTEST_SKIP() << "a sanitized run's memory is not the program's";
  }
  // Each kept about 65 bytes a bit: 260 MiB for the picture of 4 Mi bits, 70 MiB for the
  // amplitude scan of 1 Mi bits.
  struct row {
    const char* name;
    std::size_t samples;
    std::vector<std::string> args;
  };
  const std::vector<row> rows = {
      {"the picture", std::size_t{4} << 20, {"--rate", "16000", "--plot", "p.svg"}},
      {"the automatic amplitude", std::size_t{1} << 20, {"--rate", "16000", "-a", "auto"}},
      // A loop reads the sound through for its length first, a block at a time.
      {"the loop", std::size_t{4} << 20, {"--rate", "16000", "--loop"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    temp_dir dir;
    write_file(dir.file("in.wav"), mono16_wave(tone(r.samples, 0.01), 16000));
    std::vector<std::string> args = r.args;
    args.insert(args.end(), {"in.wav", "out.dmc"});
    const long before = children_peak_kib();
    const run_result run = run_morvel(dir, args);
    EXPECT_LE(children_peak_kib(), std::max(before, 40L * 1024));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(read_file(dir.file("out.dmc")).size(), r.samples / 8);
  }
}

// Five minutes at 48 kHz hold 28 MiB of 16-bit samples; a decoded file is read a block at a
// time.
TEST(CliSize, DecodedFilesStreamInLittleMemory) {
  if (sanitized || find_on_path("sox").empty()) {
    GTEST_SKIP() << "a sanitized run's memory is not the program's, or sox is not installed";
  }
  temp_dir dir;
  ASSERT_EQ(std::system(("cd '" + dir.path +
                         "' && sox -n -r 48000 -b 16 -c 1 in.flac synth 300 sine 300 vol 0.5 && "
                         "sox -n -r 48000 -c 1 in.ogg synth 300 sine 300 vol 0.5")
                            .c_str()),
            0);
  for (const char* file : {"in.flac", "in.ogg"}) {
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{}, std::vector<std::string>{"--rate", "33144"}}) {
      SCOPED_TRACE(std::string(file) + (options.empty() ? "" : " --rate"));
      std::vector<std::string> args = options;
      args.insert(args.end(), {file, "out.dmc"});
      const long before = children_peak_kib();
      const run_result run = run_morvel(dir, args);
      EXPECT_LE(children_peak_kib(), std::max(before, 16L * 1024));
      ASSERT_EQ(run.status, 0) << run.err;
      EXPECT_GT(read_file(dir.file("out.dmc")).size(), 300u * 33144 / 8 * 99 / 100);
    }
  }
}

TEST(CliSize, AStreamingHeaderKeepsAnEstimateThatFits) {
  // A writer that streams declares the most data it can; at 1000 % the estimate is more than a
  // header counts, and is written as the most it counts.
  const bytes streaming =
      riff({fmt16(1, 8000, 16), chunk_declaring("data", 0xFFFFFFFFu, pcm16(tone(300)))});
  const outputs out = convert(streaming, {}, {"1000"});
  ASSERT_EQ(out.run.status, 0) << out.run.err;
  EXPECT_EQ(out.run.out, "oversample: 1000; amplitude: 24\n");
  EXPECT_EQ(out.run.err, "");
  ASSERT_GE(out.preview.size(), 44u);
  EXPECT_EQ(le32_at(out.preview, 4), 0xFFFFFFFFu);
  EXPECT_EQ(le32_at(out.preview, 40), 0xFFFFFFDBu);
  EXPECT_EQ(out.preview.size(), 44 + 8 * out.stream.size());
  EXPECT_GE(out.stream.size(), 300u * 10 / 8);
}

}  // namespace
}  // namespace morvel::test
