// The library's three ways in (a file in memory, a file through callbacks, frames pushed in
// pieces) against the command line's files, and its settings' refusals and messages.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cli/messages.h"
#include "library_support.h"
#include "morvel/morvel.h"
#include "run_morvel.h"
#include "test_support.h"

namespace morvel::test {
namespace {

// The same settings as command-line arguments before in.wav out.dmc.
std::vector<std::string> as_arguments(const settings_list& settings) {
  std::vector<std::string> args;
  for (const auto& [option, value] : settings) {
    switch (option) {
      case MORVEL_UPSAMPLE_PCT:
        break;
      case MORVEL_RATE_HZ:
        args.insert(args.end(), {"--rate", value});
        break;
      case MORVEL_AMPLITUDE:
        args.insert(args.end(), {"--amplitude", value});
        break;
      case MORVEL_START_LEVEL:
        args.insert(args.end(), {"--start", value});
        break;
      case MORVEL_PAD:
        args.insert(args.end(), {"--pad", value});
        break;
      case MORVEL_MAX_BYTES:
        args.insert(args.end(), {"--max-bytes", value});
        break;
      case MORVEL_GAIN_DB:
        args.insert(args.end(), {"--gain", value});
        break;
      case MORVEL_NORMALIZE:
        args.push_back("--normalize=" + value);
        break;
      case MORVEL_QUALITY:
        args.emplace_back("--quality");
        break;
      case MORVEL_END_LEVEL:
        args.insert(args.end(), {"--end", value});
        break;
      default:
        ADD_FAILURE() << "no argument for option " << option;
    }
  }
  return args;
}

std::vector<std::string> positional(const settings_list& settings) {
  for (const auto& [option, value] : settings) {
    if (option == MORVEL_UPSAMPLE_PCT) {
      return {value};
    }
  }
  return {};
}

TEST(Library, EveryWayInGivesTheCommandLinesBytes) {
  const std::vector<std::int16_t> samples = noisy_tone(20000);
  const bytes file = mono16_wave(samples);
  // Cuts inside the first block and in later ones, at a pad's form and at none, a cut that the
  // whole stream fits, and the rate path with its search.
  const std::vector<settings_list> cases = {
      {},
      {{MORVEL_UPSAMPLE_PCT, "150"}, {MORVEL_PAD, "16+1"}},
      {{MORVEL_UPSAMPLE_PCT, "333"}, {MORVEL_PAD, "4096"}, {MORVEL_START_LEVEL, "-32"}},
      {{MORVEL_MAX_BYTES, "1001"}},
      {{MORVEL_UPSAMPLE_PCT, "1000"}, {MORVEL_MAX_BYTES, "9999"}},
      {{MORVEL_UPSAMPLE_PCT, "777"}, {MORVEL_MAX_BYTES, "6000"}, {MORVEL_PAD, "16+1"}},
      {{MORVEL_MAX_BYTES, "1048576"}},
      {{MORVEL_RATE_HZ, "11025"}, {MORVEL_PAD, "16+1"}},
      {{MORVEL_RATE_HZ, "5512.5"}, {MORVEL_AMPLITUDE, "17.5"}, {MORVEL_START_LEVEL, "5"}},
      {{MORVEL_GAIN_DB, "-7.5"}, {MORVEL_UPSAMPLE_PCT, "150"}},
      {{MORVEL_NORMALIZE, "20"}, {MORVEL_MAX_BYTES, "1001"}},
      {{MORVEL_RATE_HZ, "11025"}, {MORVEL_GAIN_DB, "3"}, {MORVEL_QUALITY, "1"}},
      {{MORVEL_RATE_HZ, "11025"}, {MORVEL_NORMALIZE, "31"}, {MORVEL_PAD, "16+1"}},
      {{MORVEL_END_LEVEL, "5"}},
      {{MORVEL_END_LEVEL, "-3"}, {MORVEL_PAD, "16+1"}, {MORVEL_UPSAMPLE_PCT, "150"}},
      {{MORVEL_END_LEVEL, "0"}, {MORVEL_MAX_BYTES, "1001"}},
      {{MORVEL_UPSAMPLE_PCT, "1000"}, {MORVEL_END_LEVEL, "-7"}, {MORVEL_MAX_BYTES, "5123"}},
      {{MORVEL_UPSAMPLE_PCT, "1000"}, {MORVEL_END_LEVEL, "9"}, {MORVEL_MAX_BYTES, "5130"}},
      // Rate path blocks whose bits end inside a byte, cut two blocks in.
      {{MORVEL_RATE_HZ, "44100"}, {MORVEL_END_LEVEL, "3"}, {MORVEL_MAX_BYTES, "9000"}},
      {{MORVEL_RATE_HZ, "11025"}, {MORVEL_END_LEVEL, "31"}},
      {{MORVEL_RATE_HZ, "11025"},
       {MORVEL_END_LEVEL, "2"},
       {MORVEL_QUALITY, "1"},
       {MORVEL_MAX_BYTES, "777"},
       {MORVEL_PAD, "16+1"}},
  };
  for (const settings_list& settings : cases) {
    const outputs cli = convert(file, as_arguments(settings), positional(settings));
    const std::string name = cli.run.out;
    ASSERT_EQ(cli.run.status, 0) << name << cli.run.err;
    const made memory = from_memory(file, settings);
    ASSERT_EQ(memory.code, 0) << name << memory.message;
    EXPECT_EQ(memory.stream, cli.stream) << name;
    EXPECT_EQ(memory.preview, cli.preview) << name;
    // Eight preview samples a stream byte, after the header.
    EXPECT_EQ(cli.preview.size(), 44 + 8 * cli.stream.size()) << name;
    for (const auto& [option, value] : settings) {
      // The counter ends where it was told to, a pad and a cut notwithstanding.
      if (option == MORVEL_END_LEVEL) {
        EXPECT_EQ(cli.preview.back(), 4 * std::stoi(value) + 128) << name;
      }
      if (option == MORVEL_MAX_BYTES) {
        EXPECT_LE(cli.stream.size(), std::stoull(value)) << name;
      }
    }
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{61}, std::size_t{1} << 20}) {
      const made read = from_callbacks(file, settings, chunk);
      EXPECT_EQ(read.stream, cli.stream) << name << ", chunks of " << chunk;
      EXPECT_EQ(read.preview, cli.preview) << name << ", chunks of " << chunk;
    }
    for (const std::size_t piece : {std::size_t{1}, std::size_t{4097}, samples.size()}) {
      const made pushed = from_frames(samples, 8000, settings, piece);
      ASSERT_EQ(pushed.code, 0) << name;
      EXPECT_EQ(pushed.stream, cli.stream) << name << ", pieces of " << piece;
      // The rate path's pushed header counts its frames exactly, as the file's is made to.
      EXPECT_EQ(pushed.preview, cli.preview) << name << ", pieces of " << piece;
    }
  }
}

TEST(Library, RefusesSettingsWithTheCommandLinesMessages) {
  struct row {
    morvel_option option;
    const char* value;
    const char* message;
  };
  const std::vector<row> cases = {
      {MORVEL_START_LEVEL, "32", "morvel: bad value '32' for --start\n"},
      {MORVEL_START_LEVEL, "1.5", "morvel: bad value '1.5' for --start\n"},
      {MORVEL_PAD, "0+1", "morvel: bad value '0+1' for --pad\n"},
      {MORVEL_PAD, "16+", "morvel: bad value '16+' for --pad\n"},
      {MORVEL_RATE_HZ, "999", "morvel: bad value '999' for --rate\n"},
      {MORVEL_AMPLITUDE, "loud", "morvel: bad value 'loud' for --amplitude\n"},
      {MORVEL_AMPLITUDE, "40.5", "morvel: bad value '40.5' for --amplitude\n"},
      // Decimal digits alone: no spaces, hexadecimal, exponent, inf or nan, and a pad unsigned.
      {MORVEL_START_LEVEL, " 5", "morvel: bad value ' 5' for --start\n"},
      {MORVEL_MAX_BYTES, " 100", "morvel: bad value ' 100' for --max-bytes\n"},
      {MORVEL_RATE_HZ, "0x2000", "morvel: bad value '0x2000' for --rate\n"},
      {MORVEL_RATE_HZ, "1e4", "morvel: bad value '1e4' for --rate\n"},
      {MORVEL_RATE_HZ, " 8000", "morvel: bad value ' 8000' for --rate\n"},
      {MORVEL_AMPLITUDE, "2e1", "morvel: bad value '2e1' for --amplitude\n"},
      {MORVEL_AMPLITUDE, "inf", "morvel: bad value 'inf' for --amplitude\n"},
      {MORVEL_PAD, " 16", "morvel: bad value ' 16' for --pad\n"},
      {MORVEL_PAD, "16+ 1", "morvel: bad value '16+ 1' for --pad\n"},
      {MORVEL_PAD, "+16", "morvel: bad value '+16' for --pad\n"},
      {MORVEL_PAD, "16+ -18446744073709551615",
       "morvel: bad value '16+ -18446744073709551615' for --pad\n"},
      {MORVEL_PAD, "18446744073709551617", "morvel: bad value '18446744073709551617' for --pad\n"},
      {MORVEL_PAD, "9223372036854775808", "morvel: bad value '9223372036854775808' for --pad\n"},
  };
  for (const row& r : cases) {
    const converter_ptr c(morvel_converter_new());
    EXPECT_EQ(morvel_set_string(c.get(), r.option, r.value), MORVEL_E_SETTING) << r.value;
    EXPECT_STREQ(library_message(c.get()), r.message);
  }
  const converter_ptr c(morvel_converter_new());
  EXPECT_EQ(morvel_set_int(c.get(), MORVEL_START_LEVEL, -33), MORVEL_E_SETTING);
  EXPECT_STREQ(library_message(c.get()), "morvel: bad value '-33' for --start\n");
  EXPECT_EQ(morvel_set_double(c.get(), MORVEL_RATE_HZ, 200000.5), MORVEL_E_SETTING);
  EXPECT_STREQ(library_message(c.get()), "morvel: bad value '200000.5' for --rate\n");
  // Counts up to the largest 64-bit one, and none beyond it, whichever way they are given.
  EXPECT_EQ(morvel_set_string(c.get(), MORVEL_MAX_BYTES, "9223372036854775807"), MORVEL_OK);
  EXPECT_EQ(morvel_set_double(c.get(), MORVEL_MAX_BYTES, 1e19), MORVEL_E_SETTING);
  EXPECT_STREQ(library_message(c.get()), "morvel: bad value '1e+19' for --max-bytes\n");
  EXPECT_EQ(morvel_set_double(c.get(), MORVEL_AMPLITUDE, 0.1), MORVEL_E_SETTING);
  EXPECT_STREQ(library_message(c.get()), "morvel: bad value '0.1' for --amplitude\n");
  // A refused value leaves the setting as it was.
  EXPECT_STREQ(morvel_settings_line(c.get()), "oversample: 100; amplitude: 24\n");
}

TEST(Library, RefusesOptionsThatDoNotGoTogether) {
  const std::vector<std::pair<settings_list, const char*>> cases = {
      {{{MORVEL_QUALITY, "1"}}, "morvel: --quality needs --rate\n"},
      {{{MORVEL_AMPLITUDE, "auto"}}, "morvel: --amplitude auto needs --rate\n"},
      {{{MORVEL_AMPLITUDE, "2.5"}}, "morvel: --amplitude takes a whole number without --rate\n"},
      {{{MORVEL_RATE_HZ, "8000"}, {MORVEL_UPSAMPLE_PCT, "100"}},
       "morvel: upsample_pct does not go with --rate: the bit rate is --rate's\n"},
      {{{MORVEL_MAX_BYTES, "10"}, {MORVEL_PAD, "16+11"}},
       "morvel: --max-bytes 10 is shorter than the shortest stream that --pad 16+11 makes, 11 "
       "bytes\n"},
      {{{MORVEL_RATE_HZ, "8000"}, {MORVEL_PAD, "16"}, {MORVEL_MAX_BYTES, "15"}},
       "morvel: --max-bytes 15 is shorter than the shortest stream that --pad 16 makes, 16 "
       "bytes\n"},
  };
  const bytes file = mono16_wave(noisy_tone(100));
  for (const auto& [settings, message] : cases) {
    const made out = from_memory(file, settings);
    EXPECT_EQ(out.code, MORVEL_E_USAGE) << message;
    EXPECT_EQ(out.message, message);
    EXPECT_TRUE(out.stream.empty() && out.preview.empty()) << message;
  }
  const converter_ptr c(morvel_converter_new());
  morvel_buffer wave{};
  EXPECT_EQ(morvel_decode_memory(c.get(), "x", 1, &wave), MORVEL_E_USAGE);
  EXPECT_STREQ(morvel_error_message(c.get()),
               "morvel: decoding needs rate: a stream has no header\n");
  EXPECT_EQ(morvel_error_option(c.get()), MORVEL_RATE_HZ);
}

int failing_write(void*, const unsigned char*, std::size_t) {
  return 28;  // ENOSPC
}

TEST(Library, NamesTheFailingFileAndStopsAtIt) {
  const bytes file = mono16_wave(noisy_tone(100000));
  made out;
  morvel_output output = keeping_output(out);
  output.write_preview = failing_write;
  const converter_ptr c(morvel_converter_new());
  chunked_file f{&file, file.size()};
  const morvel_input input{sizeof(morvel_input), &f, read_chunk, nullptr, nullptr,
                           MORVEL_LENGTH_UNKNOWN};
  ASSERT_EQ(morvel_open_input(c.get(), &input), 0);
  EXPECT_EQ(morvel_convert_input(c.get(), &output), MORVEL_E_WRITE_PREVIEW);
  EXPECT_STREQ(library_message(c.get()),
               "couldn't write to output wave file\ndecomp.wav: No space left on device\n");
  EXPECT_EQ(morvel_convert_input(c.get(), &output), MORVEL_E_STATE);

  const made refused = from_memory(riff({fmt16(2, 8000, 16), chunk("data", bytes(8))}), {});
  EXPECT_EQ(refused.code, MORVEL_E_NOT_MONO);
  EXPECT_EQ(refused.message,
            "wave file isn't mono\ninput: 2 channels; --mix averages them into one\n");
  const made not_wave = from_memory(bytes{'n', 'o'}, {});
  EXPECT_EQ(not_wave.code, MORVEL_E_OPEN_INPUT);
  EXPECT_EQ(not_wave.message,
            "couldn't open wave file\ninput: not a sound file that morvel reads (format not "
            "recognised)\n");
  // Frames that no WAV header could describe: every refusal names its reason.
  for (const auto& [rate, channels] :
       {std::pair<double, unsigned>{0.5, 1}, {8000, 0}, {8000, 65536}}) {
    const converter_ptr pushed(morvel_converter_new());
    EXPECT_EQ(morvel_begin_frames(pushed.get(), rate, channels, 0, nullptr), MORVEL_E_OPEN_INPUT);
    EXPECT_EQ(library_message(pushed.get()),
              "couldn't open wave file\ninput: frames of " + std::to_string(channels) +
                  " channels at " + (rate == 0.5 ? "0.5" : "8000") +
                  " Hz, where frames take 1 to 65535 channels at 1 to 4294967295 Hz\n");
  }
}

// Float frames pushed, for what a decoder of floats should give.
made from_float_frames(const std::vector<float>& samples, unsigned rate,
                       const settings_list& settings) {
  const converter_ptr c = make_converter(settings);
  made out;
  const morvel_output output = keeping_output(out);
  out.code = morvel_begin_frames(c.get(), rate, 1, 0, &output);
  if (out.code == 0) {
    out.code = morvel_push_float(c.get(), samples.data(), samples.size());
  }
  if (out.code == 0) {
    out.code = morvel_finish(c.get());
  }
  return out;
}

// A file of floats, a float WAV file too, reaches the rate path as its floats, not through 16
// bits, and the exact path as a float WAV file's samples: CAF and W64 files made from a float WAV
// file give its bytes. Any other sound file reads through callbacks of any size, from a pipe
// too, as from memory.
TEST(Library, DecodedSoundReachesEachPathAsItsSamples) {
  if (find_on_path("sox").empty()) {
    GTEST_SKIP() << "sox is not installed";
  }
  std::vector<float> floats;
  for (int i = 0; i < 6000; ++i) {
    floats.push_back(static_cast<float>(0.6 * std::sin(i * 0.013) + 1e-6 * (i % 7)));
  }
  const bytes float_wave =
      riff({chunk("fmt ", fmt_body(3, 1, 32000, 32)), chunk("data", float32_data(floats))});
  temp_dir dir;
  write_file(dir.file("in.wav"), float_wave);
  ASSERT_EQ(std::system(("cd '" + dir.path +
                         "' && sox in.wav -e floating-point -b 32 in.caf && sox in.wav in.w64 && "
                         "sox in.wav -b 16 in.flac")
                            .c_str()),
            0);
  const settings_list rate_path = {{MORVEL_RATE_HZ, "44100"}};
  const settings_list search = {{MORVEL_RATE_HZ, "44100"}, {MORVEL_QUALITY, "1"}};
  for (const char* name : {"in.caf", "in.w64"}) {
    const bytes file = read_file(dir.file(name));
    for (const settings_list& settings : {rate_path, search, settings_list{}}) {
      SCOPED_TRACE(std::string(name) + " " + std::to_string(settings.size()));
      const made decoded = from_memory(file, settings);
      ASSERT_EQ(decoded.code, MORVEL_OK) << decoded.message;
      const made from_wave = from_memory(float_wave, settings);
      EXPECT_EQ(decoded.stream, from_wave.stream);
      EXPECT_EQ(decoded.preview, from_wave.preview);
      if (!settings.empty()) {
        EXPECT_EQ(decoded.stream, from_float_frames(floats, 32000, settings).stream);
      }
    }
  }
  // Through 16 bits, the search would have taken other bits.
  std::vector<std::int16_t> as_16_bits;
  for (const float value : floats) {
    as_16_bits.push_back(static_cast<std::int16_t>(std::floor(value * 32768.0)));
  }
  EXPECT_NE(from_memory(float_wave, search).stream,
            from_memory(mono16_wave(as_16_bits, 32000), search).stream);

  const bytes flac = read_file(dir.file("in.flac"));
  const made whole = from_memory(flac, rate_path);
  ASSERT_EQ(whole.code, MORVEL_OK) << whole.message;
  for (const std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
    const converter_ptr c = make_converter(rate_path);
    chunked_file f{&flac, chunk};
    const morvel_input pipe{sizeof(morvel_input), &f, read_chunk, nullptr, nullptr,
                            MORVEL_LENGTH_UNKNOWN};
    made out;
    const morvel_output output = keeping_output(out);
    ASSERT_EQ(morvel_open_input(c.get(), &pipe), MORVEL_OK) << library_message(c.get());
    EXPECT_DOUBLE_EQ(morvel_input_rate(c.get()), 32000);
    ASSERT_EQ(morvel_convert_input(c.get(), &output), MORVEL_OK);
    EXPECT_EQ(out.stream, whole.stream) << chunk;
    EXPECT_EQ(out.preview, whole.preview) << chunk;
  }
}

// A decoded file's floats beyond full scale, infinite or not numbers reach every encoder, scan
// and measure held within full scale, NaN as silence, as a float WAV file's are.
TEST(Library, DecodedFloatsBeyondFullScaleReachTheEncodersHeld) {
  std::vector<float> wild;
  std::vector<float> held;
  for (int i = 0; i < 30000; ++i) {
    const float x = static_cast<float>(2.0 * std::sin(i * 0.05));
    wild.push_back(x);
    held.push_back(std::clamp(x, -1.0f, 1.0f));
  }
  const float odd[] = {std::nanf(""), HUGE_VALF, -HUGE_VALF, 1e30f, -1e30f};
  const float odd_held[] = {0.0f, 1.0f, -1.0f, 1.0f, -1.0f};
  for (std::size_t k = 0; k < std::size(odd); ++k) {
    wild[20000 + 7 * k] = odd[k];
    held[20000 + 7 * k] = odd_held[k];
  }
  const bytes wild_file = caf_float32(wild, 22050);
  const bytes held_file = caf_float32(held, 22050);
  const settings_list rows[] = {
      {},
      {{MORVEL_RATE_HZ, "22050"}},
      {{MORVEL_RATE_HZ, "22050"}, {MORVEL_QUALITY, "1"}, {MORVEL_MEASURE, "1"}},
      {{MORVEL_RATE_HZ, "22050"}, {MORVEL_AMPLITUDE_AUTO, "1"}},
      {{MORVEL_RATE_HZ, "33144"}, {MORVEL_AMPLITUDE_AUTO, "1"}, {MORVEL_QUALITY, "1"}},
      {{MORVEL_RATE_HZ, "22050"}, {MORVEL_NORMALIZE, "20"}},
  };
  for (const settings_list& row : rows) {
    const std::string name = std::to_string(&row - rows);
    const made from_wild = from_memory(wild_file, row);
    ASSERT_EQ(from_wild.code, MORVEL_OK) << name << ": " << from_wild.message;
    const made from_held = from_memory(held_file, row);
    EXPECT_EQ(from_wild.stream, from_held.stream) << name;
    EXPECT_EQ(from_wild.preview, from_held.preview) << name;
  }
}

// A loop: the sound at the bit rate fills the nearest length of whole bytes, or of the pad's
// form, exactly, and the counter ends at the start level; the run says by how much the rate
// moved. The sound's length is what the file holds, whatever its header declares. Pushed
// frames, whose length is not known, are refused.
TEST(Library, LoopsFillTheirLengthAndEndWhereTheyStart) {
  const struct {
    int samples;
    settings_list settings;
    std::size_t bytes;
    std::uint32_t declared = 0;  // the data's size in the header, when not the samples'
  } cases[] = {
      // 5003 samples at 8000 Hz are 10006 bits at 16000 Hz: 1250.75 bytes, so 1251.
      {5003, {{MORVEL_RATE_HZ, "16000"}}, 1251},
      {5003, {{MORVEL_RATE_HZ, "16000"}, {MORVEL_QUALITY, "1"}, {MORVEL_START_LEVEL, "5"}}, 1251},
      // 1250.75 bytes are nearest to 78 * 16 + 1 = 1249.
      {5003, {{MORVEL_RATE_HZ, "16000"}, {MORVEL_PAD, "16+1"}, {MORVEL_START_LEVEL, "-3"}}, 1249},
      {4001, {{MORVEL_RATE_HZ, "11025"}, {MORVEL_QUALITY, "1"}, {MORVEL_START_LEVEL, "-32"}}, 689},
      // Several blocks of the block loop: 60003 samples make 15000.75 bytes, so 15001.
      {60003, {{MORVEL_RATE_HZ, "16000"}, {MORVEL_START_LEVEL, "9"}}, 15001},
      {60003,
       {{MORVEL_RATE_HZ, "16000"}, {MORVEL_QUALITY, "1"}, {MORVEL_START_LEVEL, "-1"}},
       15001},
      // Less than a byte of sound still makes the byte, whichever limit the start is at.
      {3, {{MORVEL_RATE_HZ, "16000"}}, 1},
      {3, {{MORVEL_RATE_HZ, "16000"}, {MORVEL_START_LEVEL, "31"}}, 1},
      {3, {{MORVEL_RATE_HZ, "16000"}, {MORVEL_START_LEVEL, "-32"}}, 1},
      {3, {{MORVEL_RATE_HZ, "16000"}, {MORVEL_QUALITY, "1"}, {MORVEL_START_LEVEL, "31"}}, 1},
      // Files cut short: 5003 samples (and the silence where the last read meets the end) of a
      // header that declares twice as many, or about 2 GB.
      {5003, {{MORVEL_RATE_HZ, "16000"}}, 1251, 4 * 5003},
      {1000, {{MORVEL_RATE_HZ, "44100"}}, 690, 2000000000},
  };
  for (const auto& c : cases) {
    settings_list settings = c.settings;
    settings.emplace_back(MORVEL_LOOP, "1");
    int start = 0;
    for (const auto& [option, value] : settings) {
      start = option == MORVEL_START_LEVEL ? std::stoi(value) : start;
    }
    const bytes data = pcm16(noisy_tone(c.samples));
    const bytes file =
        riff({fmt16(1, 8000, 16),
              chunk_declaring(
                  "data", c.declared != 0 ? c.declared : static_cast<std::uint32_t>(data.size()),
                  data)});
    const made out = from_memory(file, settings);
    SCOPED_TRACE(std::to_string(c.samples) + " samples, " + std::to_string(c.bytes) + " bytes");
    ASSERT_EQ(out.code, 0) << out.message;
    EXPECT_EQ(out.stream.size(), c.bytes);
    ASSERT_EQ(out.preview.size(), 44 + 8 * c.bytes);
    EXPECT_EQ(bytes(out.preview.begin() + 40, out.preview.begin() + 44),
              le32(static_cast<std::uint32_t>(8 * c.bytes)));
    EXPECT_EQ(out.preview.back(), 4 * start + 128);
    // The stream replays to its preview from the start level.
    int level = start;
    for (std::size_t bit = 0; bit < 8 * c.bytes; ++bit) {
      const bool up = (out.stream[bit / 8] >> (bit % 8) & 1) != 0;
      level = std::clamp(level + (up ? 1 : -1), -32, 31);
      ASSERT_EQ(out.preview[44 + bit], 4 * level + 128) << bit;
    }
  }
  const converter_ptr c = make_converter({{MORVEL_RATE_HZ, "16000"}, {MORVEL_LOOP, "1"}});
  EXPECT_EQ(morvel_begin_frames(c.get(), 8000, 1, 0, nullptr), MORVEL_E_USAGE);
  EXPECT_STREQ(library_message(c.get()),
               "morvel: --loop needs the input's length, which pushed frames give only when their "
               "count is pledged\n");
}

int record_progress(void* client, double done) {
  static_cast<std::vector<double>*>(client)->push_back(done);
  return 0;
}

// The share of the work rises to 1 as the input is read, every pass counted.
TEST(Library, TellsHowFarTheWorkHasGone) {
  const bytes file = mono16_wave(noisy_tone(200000));
  const struct {
    settings_list settings;
    int passes;
  } cases[] = {
      {{}, 1},
      {{{MORVEL_NORMALIZE, "20"}}, 2},
      // A chosen amplitude reads the sound for its peak, then for the scan.
      {{{MORVEL_RATE_HZ, "8000"}, {MORVEL_AMPLITUDE, "auto"}}, 3},
      // A loop reads the sound through for its length, in the loudness pass when there is one.
      {{{MORVEL_RATE_HZ, "8000"}, {MORVEL_LOOP, "1"}}, 2},
      {{{MORVEL_RATE_HZ, "8000"}, {MORVEL_LOOP, "1"}, {MORVEL_AMPLITUDE, "auto"}}, 3},
      {{{MORVEL_RATE_HZ, "8000"}, {MORVEL_LOOP, "1"}, {MORVEL_NORMALIZE, "20"}}, 2},
  };
  for (const auto& c : cases) {
    const converter_ptr converter = make_converter(c.settings);
    std::vector<double> told;
    morvel_set_progress(converter.get(), record_progress, &told);
    morvel_buffer stream{};
    morvel_buffer preview{};
    ASSERT_EQ(morvel_convert_memory(converter.get(), file.data(), file.size(), &stream, &preview),
              0);
    morvel_buffer_free(&stream);
    morvel_buffer_free(&preview);
    ASSERT_GT(told.size(), 2u) << c.passes;
    EXPECT_TRUE(std::is_sorted(told.begin(), told.end())) << c.passes;
    EXPECT_GE(told.front(), 0) << c.passes;
    EXPECT_EQ(told.back(), 1) << c.passes;
    // A pass that is not the last ends at its share of the work, and the next goes on from it.
    if (c.passes > 1) {
      const double share = 1.0 / c.passes;
      EXPECT_TRUE(std::any_of(told.begin(), told.end(),
                              [&](double d) { return std::fabs(d - share) < 0.01; }));
      EXPECT_TRUE(std::any_of(told.begin(), told.end(),
                              [&](double d) { return d > share + 0.01 && d < 1; }));
    }
  }
}

TEST(Library, MeasuresAndDrawsWhatItConverted) {
  const bytes file = mono16_wave(noisy_tone(8000));
  // The measure alone keeps no plot data; with the plot data it measures the same.
  const converter_ptr measured = make_converter({{MORVEL_RATE_HZ, "16000"}, {MORVEL_PAD, "16+1"}});
  ASSERT_EQ(morvel_set_int(measured.get(), MORVEL_MEASURE, 1), 0);
  const converter_ptr c = make_converter({{MORVEL_RATE_HZ, "16000"}, {MORVEL_PAD, "16+1"}});
  ASSERT_EQ(morvel_set_int(c.get(), MORVEL_PLOT_DATA, 1), 0);
  morvel_buffer stream{};
  morvel_buffer preview{};
  ASSERT_EQ(morvel_convert_memory(measured.get(), file.data(), file.size(), &stream, &preview), 0);
  morvel_buffer_free(&stream);
  morvel_buffer_free(&preview);
  ASSERT_EQ(morvel_convert_memory(c.get(), file.data(), file.size(), &stream, &preview), 0);
  const float* targets = nullptr;
  const signed char* levels = nullptr;
  EXPECT_EQ(morvel_plot_data(measured.get(), &targets, &levels), 0u);
  const std::size_t bits = morvel_plot_data(c.get(), &targets, &levels);
  // One bit a sample at the bit rate (a second of it), and none of the pad's.
  EXPECT_EQ(bits, 16000u);
  EXPECT_EQ(stream.size, 2001u);
  for (std::size_t i = 0; i < bits; ++i) {
    ASSERT_EQ(4 * levels[i] + 128, preview.data[44 + i]) << i;
  }
  morvel_quality_figures figures = MORVEL_QUALITY_FIGURES_INIT;
  ASSERT_EQ(morvel_quality(c.get(), &figures), 0);
  EXPECT_GT(figures.snr_db, 0);
  morvel_quality_figures alone = MORVEL_QUALITY_FIGURES_INIT;
  ASSERT_EQ(morvel_quality(measured.get(), &alone), 0);
  EXPECT_EQ(alone.snr_db, figures.snr_db);
  EXPECT_EQ(alone.segmental_snr_db, figures.segmental_snr_db);
  EXPECT_EQ(alone.lost_share, figures.lost_share);
  EXPECT_NE(std::string(morvel_quality_line(c.get())).find("quality: SNR "), std::string::npos);
  morvel_buffer svg{};
  ASSERT_EQ(morvel_plot_svg(c.get(), "tone & noise", &svg), 0);
  const std::string text(svg.data, svg.data + svg.size);
  EXPECT_NE(text.find("<svg"), std::string::npos);
  EXPECT_NE(text.find("tone &amp; noise"), std::string::npos);
  morvel_buffer_free(&svg);
  morvel_buffer_free(&stream);
  morvel_buffer_free(&preview);
}

// The largest resident size of this process so far, in KiB.
long peak_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

std::uint32_t le32_at(const bytes& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

TEST(Library, ManyChannelsAreReadInBlocksOfTheirOwnSize) {
  // 65535 channels of 8 bits: every frame mixes to its first channel's value, so the file
  // converts as the mono file of those samples. The buffers follow what a block needs.
  constexpr unsigned channels = 65535;
  const std::vector<std::uint8_t> levels = {0x00, 0x40, 0xC0, 0xFF, 0x80, 0x20};
  bytes data;
  std::vector<std::int16_t> mono;
  for (const std::uint8_t level : levels) {
    data.insert(data.end(), channels, level);
    mono.push_back(static_cast<std::int16_t>((level - 128) * 256));
  }
  const bytes file = riff({chunk("fmt ", fmt_body(1, channels, 8000, 8)), chunk("data", data)});
  const long before = peak_kib();
  const made mixed = from_memory(file, {{MORVEL_MIX, "1"}});
  EXPECT_LT(peak_kib() - before, 256 * 1024) << "KiB more than before";
  ASSERT_EQ(mixed.code, 0) << mixed.message;
  const made expected = from_memory(mono16_wave(mono), {});
  EXPECT_EQ(mixed.stream, expected.stream);
  EXPECT_EQ(bytes(mixed.preview.begin() + 44, mixed.preview.end()),
            bytes(expected.preview.begin() + 44, expected.preview.end()));

  // A 16-bit sample of each of 65535 channels needs a block of 131070 bytes, more than the
  // header's 16-bit block field can declare.
  const made refused =
      from_memory(riff({chunk("fmt ", fmt_body(1, channels, 8000, 16)), chunk("data", bytes(64))}),
                  {{MORVEL_MIX, "1"}});
  EXPECT_EQ(refused.code, MORVEL_E_OPEN_INPUT);
  EXPECT_EQ(refused.message,
            "couldn't open wave file\ninput: a WAV file without a usable \"fmt \" chunk\n");
}

TEST(Library, PreviewHeadersHoldTheirEstimatesWithinThirtyTwoBits) {
  // A streaming writer declares the most data it can; the real data is short. The exact path's
  // header keeps its estimate, which is the largest that the header counts where it is more.
  const std::vector<std::int16_t> samples = noisy_tone(500);
  const bytes streaming =
      riff({fmt16(1, 8000, 16), chunk_declaring("data", 0xFFFFFFFFu, pcm16(samples))});
  struct row {
    const char* upsample_pct;
    std::uint32_t data_size;
  };
  const std::vector<row> cases = {
      {"100", 0x7FFFFFFFu}, {"200", 0xFFFFFFDBu}, {"1000", 0xFFFFFFDBu}};
  for (const row& r : cases) {
    const made out = from_memory(streaming, {{MORVEL_UPSAMPLE_PCT, r.upsample_pct}});
    ASSERT_EQ(out.code, 0) << r.upsample_pct << out.message;
    EXPECT_EQ(le32_at(out.preview, 40), r.data_size) << r.upsample_pct;
    EXPECT_EQ(le32_at(out.preview, 4), r.data_size + 36) << r.upsample_pct;
    EXPECT_GE(out.stream.size(), 500 * std::stoul(r.upsample_pct) / 800) << r.upsample_pct;
    EXPECT_EQ(out.preview.size(), 44 + 8 * out.stream.size()) << r.upsample_pct;
  }
  // The rate path's estimate, kept where the header cannot be written over.
  const converter_ptr c = make_converter({{MORVEL_RATE_HZ, "200000"}});
  chunked_file f{&streaming, streaming.size()};
  const morvel_input input{sizeof(morvel_input), &f, read_chunk, nullptr, nullptr,
                           MORVEL_LENGTH_UNKNOWN};
  made out;
  morvel_output output = keeping_output(out);
  output.rewrite_preview = nullptr;
  ASSERT_EQ(morvel_open_input(c.get(), &input), 0);
  ASSERT_EQ(morvel_convert_input(c.get(), &output), 0) << library_message(c.get());
  EXPECT_EQ(le32_at(out.preview, 40), 0xFFFFFFDBu);
  EXPECT_EQ(le32_at(out.preview, 4), 0xFFFFFFFFu);
}

int read_nothing(void*, unsigned char*, std::size_t, std::size_t* got) {
  *got = 0;
  return 0;
}

TEST(Library, RefusesSoundThatNoWaveHeaderCounts) {
  // 8 preview bytes a stream byte: 536870907 bytes make the most that the header counts.
  struct row {
    unsigned long long stream_size;
    int code;
  };
  for (const row& r : {row{536870907, MORVEL_OK}, row{536870908, MORVEL_E_WRITE_PREVIEW},
                       row{1ull << 61, MORVEL_E_WRITE_PREVIEW}}) {
    const converter_ptr c = make_converter({{MORVEL_RATE_HZ, "8000"}});
    const morvel_input input{sizeof(morvel_input), nullptr, read_nothing, nullptr, nullptr,
                             r.stream_size};
    made out;
    const morvel_output output = keeping_output(out);
    EXPECT_EQ(morvel_decode_input(c.get(), &input, &output), r.code) << r.stream_size;
    if (r.code != MORVEL_OK) {
      EXPECT_STREQ(library_message(c.get()),
                   "couldn't write to output wave file\ndecomp.wav: File too large\n");
      EXPECT_TRUE(out.preview.empty()) << r.stream_size;
    }
  }
}

// A stream of unknown size, as a pipe is, of count zero bytes.
struct zero_stream {
  unsigned long long left;
};

int read_zeros(void* client, unsigned char* dest, std::size_t count, std::size_t* got) {
  zero_stream& z = *static_cast<zero_stream*>(client);
  const std::size_t n = static_cast<std::size_t>(std::min<unsigned long long>(count, z.left));
  std::memset(dest, 0, n);
  z.left -= n;
  *got = n;
  return 0;
}

int count_bytes(void* client, const unsigned char*, std::size_t count) {
  *static_cast<unsigned long long*>(client) += count;
  return 0;
}

TEST(Library, StopsWhereThePreviewOutgrowsItsHeader) {
  // Only sound that really comes to more than the header counts fails, at the byte where it
  // would: 536870907 stream bytes fit, one more does not.
  for (const unsigned long long size : {536870907ull, 536870908ull}) {
    const converter_ptr c = make_converter({{MORVEL_RATE_HZ, "8000"}});
    zero_stream zeros{size};
    const morvel_input input{sizeof(morvel_input), &zeros, read_zeros, nullptr, nullptr,
                             MORVEL_LENGTH_UNKNOWN};
    unsigned long long written = 0;
    const morvel_output output{
        sizeof(morvel_output), &written, nullptr, count_bytes, nullptr, nullptr, "out.wav"};
    const int code = morvel_decode_input(c.get(), &input, &output);
    if (size == 536870907) {
      EXPECT_EQ(code, MORVEL_OK) << library_message(c.get());
      EXPECT_EQ(written, 44 + 8 * size);
    } else {
      EXPECT_EQ(code, MORVEL_E_WRITE_PREVIEW);
      EXPECT_STREQ(library_message(c.get()),
                   "couldn't write to output wave file\nout.wav: File too large\n");
      EXPECT_LE(written, 44 + 0xFFFFFFDBull);
    }
  }
}

}  // namespace
}  // namespace morvel::test
