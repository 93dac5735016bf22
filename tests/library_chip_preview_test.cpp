// The chip preview through the library's callbacks, on each way in, against the command line's.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "morvel/morvel.h"
#include "run_morvel.h"
#include "test_support.h"

namespace morvel::test {
namespace {

// Gathers what a conversion writes, each kind apart. A callback gets only a client pointer, so one
// object of this type can serve all of them, and it must outlive the conversion that writes to it.
struct kept {
  bytes stream;
  bytes preview;
  bytes chip;
};

// Appends, since output comes in pieces. Returning 0 reports success; a callback reports failure
// with an errno value, as fail_chip does.
int keep(bytes& to, const unsigned char* b, std::size_t count) {
  to.insert(to.end(), b, b + count);
  return 0;
}

int keep_stream(void* client, const unsigned char* b, std::size_t count) {
  return keep(static_cast<kept*>(client)->stream, b, count);
}

int keep_preview(void* client, const unsigned char* b, std::size_t count) {
  return keep(static_cast<kept*>(client)->preview, b, count);
}

int keep_chip(void* client, const unsigned char* b, std::size_t count) {
  return keep(static_cast<kept*>(client)->chip, b, count);
}

// Overwrites bytes that keep_chip has already appended. It never grows the vector, so offset +
// count must lie within what was written before.
int rewrite_chip(void* client, unsigned long long offset, const unsigned char* b,
                 std::size_t count) {
  std::memcpy(static_cast<kept*>(client)->chip.data() + offset, b, count);
  return 0;
}

// The errno value returned here is what ends up as the "No space left on device" text in the
// converter's error message.
int fail_chip(void*, const unsigned char*, std::size_t) {
  return ENOSPC;
}

// Frees the converter at the end of the scope, also when a failed ASSERT returns early from a
// test.
struct converter_ptr {
  morvel_converter* c = morvel_converter_new();
  ~converter_ptr() { morvel_converter_free(c); }
};

// One conversion of wave with the chip preview, by memory, callbacks or pushed frames.
bytes chip_by(int way, const bytes& wave, const std::vector<std::int16_t>& samples,
              const std::vector<std::pair<morvel_option, const char*>>& settings) {
  converter_ptr c;
  for (const auto& [option, value] : settings) {
    EXPECT_EQ(morvel_set_string(c.c, option, value), MORVEL_OK);
  }
  kept out;
  // Set before any way in is chosen, since the preview is refused once a conversion has begun.
  const morvel_chip_preview chip{sizeof(morvel_chip_preview), &out, keep_chip, rewrite_chip,
                                 "chip.wav"};
  EXPECT_EQ(morvel_set_chip_preview(c.c, &chip), MORVEL_OK);
  // Used by ways 1 and 2 only; the memory call returns its stream and preview in buffers, while
  // the chip preview still comes through the callbacks.
  const morvel_output output{
      sizeof(morvel_output), &out, keep_stream, keep_preview, nullptr, "out.dmc", "decomp.wav"};
  if (way == 0) {
    morvel_buffer stream{};
    morvel_buffer preview{};
    EXPECT_EQ(morvel_convert_memory(c.c, wave.data(), wave.size(), &stream, &preview), MORVEL_OK);
    // The stream and the preview aren't compared here, so their buffers are just released.
    morvel_buffer_free(&stream);
    morvel_buffer_free(&preview);
  } else if (way == 1) {
    EXPECT_EQ(morvel_open_memory(c.c, wave.data(), wave.size()), MORVEL_OK);
    EXPECT_EQ(morvel_convert_input(c.c, &output), MORVEL_OK);
  } else {
    EXPECT_EQ(morvel_begin_frames(c.c, 8000, 1, 0, &output), MORVEL_OK);
    // Two uneven pushes, 1000 and then 5000 of the 6000 samples, show that a split leaves no trace
    // in the output. Fewer than 1000 samples would make the second count wrap round.
    EXPECT_EQ(morvel_push_s16(c.c, samples.data(), 1000), MORVEL_OK);
    EXPECT_EQ(morvel_push_s16(c.c, samples.data() + 1000, samples.size() - 1000), MORVEL_OK);
    EXPECT_EQ(morvel_finish(c.c), MORVEL_OK);
  }
  return out.chip;
}

TEST(LibraryChipPreview, EveryWayInGivesTheCommandLinesBytes) {
  const std::vector<std::int16_t> samples = tone(6000, 0.07);
  const bytes wave = mono16_wave(samples);
  // One case said twice: settings for the library, options and positional for the command line.
  // Both must ask for the same conversion, or the bytes differ for no fault of the library.
  struct row {
    std::vector<std::pair<morvel_option, const char*>> settings;
    std::vector<std::string> options;
    std::vector<std::string> positional;  // after in.wav out.dmc
  };
  const row rows[] = {
      {{}, {}, {}},
      {{{MORVEL_RATE_HZ, "33144"}, {MORVEL_QUALITY, "1"}}, {"--rate", "33144", "-q"}, {}},
      {{{MORVEL_UPSAMPLE_PCT, "250"},
        {MORVEL_CHIP_PREVIEW_RATE, "22.05k"},
        {MORVEL_START_LEVEL, "9"}},
       {"--chip-preview-rate", "22.05k", "--start", "9"},
       {"250"}},
  };
  for (const row& r : rows) {
    // A fresh directory for each row, so that a chip.wav left by an earlier row can't be taken for
    // this one's.
    temp_dir dir;
    write_file(dir.file("in.wav"), wave);
    // The last row becomes --chip-preview chip.wav --chip-preview-rate 22.05k --start 9 in.wav
    // out.dmc 250.
    std::vector<std::string> args = {"--chip-preview", "chip.wav"};
    args.insert(args.end(), r.options.begin(), r.options.end());
    args.insert(args.end(), {"in.wav", "out.dmc"});
    args.insert(args.end(), r.positional.begin(), r.positional.end());
    ASSERT_EQ(run_morvel(dir, args).status, 0);
    const bytes expected = read_file(dir.file("chip.wav"));
    // Keeps the comparison from passing on two empty or nearly empty previews.
    ASSERT_GT(expected.size(), 1000u);
    for (int way = 0; way < 3; ++way) {
      // args[2] tells the rows apart: it is the row's first option, or in.wav for the row that has
      // none.
      EXPECT_EQ(chip_by(way, wave, samples, r.settings), expected) << args[2] << ", way " << way;
    }
  }
}

TEST(LibraryChipPreview, NamesItsFailingWrite) {
  const bytes wave = mono16_wave(tone(20000));
  converter_ptr c;
  // No client and no rewrite are needed, because fail_chip ignores its arguments and fails at the
  // first write.
  const morvel_chip_preview chip{sizeof(morvel_chip_preview), nullptr, fail_chip, nullptr,
                                 "chip.wav"};
  ASSERT_EQ(morvel_set_chip_preview(c.c, &chip), MORVEL_OK);
  morvel_buffer stream{};
  morvel_buffer preview{};
  EXPECT_EQ(morvel_convert_memory(c.c, wave.data(), wave.size(), &stream, &preview),
            MORVEL_E_WRITE_CHIP_PREVIEW);
  // The message is the code's heading, then the name given in the struct, then the system's text
  // for the returned errno.
  EXPECT_STREQ(morvel_error_message(c.c),
               "couldn't write to chip preview file\nchip.wav: No space left on device\n");
  EXPECT_EQ(stream.size, 0u);
  EXPECT_STREQ(morvel_code_heading(MORVEL_E_WRITE_CHIP_PREVIEW),
               "couldn't write to chip preview file\n");
}

// The chip preview is fixed once a conversion begins, as the options are; a struct of an older,
// shorter size keeps the members that it covers, the name at its default.
TEST(LibraryChipPreview, IsSetBeforeTheConversionByItsSize) {
  const std::vector<std::int16_t> samples = tone(4000, 0.07);
  for (const bool fails : {false, true}) {
    converter_ptr c;
    kept out;
    morvel_chip_preview chip = MORVEL_CHIP_PREVIEW_INIT;
    // The size ends just before name, so the name set below isn't read. The failing pass proves
    // it: its message says "chip preview" and not "ignored.wav".
    chip.size = offsetof(morvel_chip_preview, name);
    chip.client = &out;
    chip.write = fails ? fail_chip : keep_chip;
    chip.name = "ignored.wav";
    ASSERT_EQ(morvel_set_chip_preview(c.c, &chip), MORVEL_OK);
    const morvel_output output{
        sizeof(morvel_output), &out, keep_stream, keep_preview, nullptr, "out.dmc", "decomp.wav"};
    if (fails) {
      // The error comes from the begin call, before any sample is pushed, so the chip preview's
      // first write happens there.
      EXPECT_EQ(morvel_begin_frames(c.c, 8000, 1, 0, &output), MORVEL_E_WRITE_CHIP_PREVIEW);
      EXPECT_STREQ(morvel_error_message(c.c),
                   "couldn't write to chip preview file\nchip preview: No space left on device\n");
      continue;
    }
    ASSERT_EQ(morvel_begin_frames(c.c, 8000, 1, 0, &output), MORVEL_OK);
    // Even clearing the preview is refused now. The refusal doesn't end the conversion: the push
    // and the finish below still succeed and the chip bytes still arrive.
    EXPECT_EQ(morvel_set_chip_preview(c.c, nullptr), MORVEL_E_STATE);
    EXPECT_EQ(morvel_error_code(c.c), MORVEL_E_STATE);
    EXPECT_EQ(morvel_push_s16(c.c, samples.data(), samples.size()), MORVEL_OK);
    EXPECT_EQ(morvel_finish(c.c), MORVEL_OK);
    // For 4000 samples the bound is 44 + 8000 = 8044 bytes, so the preview must be larger than the
    // 16-bit input itself.
    EXPECT_GT(out.chip.size(), 44u + 2 * samples.size());
  }
}

TEST(LibraryChipPreview, GivesTheConsolesFigures) {
  // 382 Hz, which the console's filters pass.
  const bytes wave = mono16_wave(tone(8000, 0.3));
  converter_ptr measured;
  ASSERT_EQ(morvel_set_string(measured.c, MORVEL_RATE_HZ, "64000"), MORVEL_OK);
  ASSERT_EQ(morvel_set_int(measured.c, MORVEL_MEASURE, 1), MORVEL_OK);
  double snr = 0;
  double segmental = 0;
  // Before a conversion there is nothing to report: the figures are refused with a state error and
  // the level line is empty.
  EXPECT_EQ(morvel_chip_quality(measured.c, &snr, &segmental), MORVEL_E_STATE);
  EXPECT_STREQ(morvel_level_cost_line(measured.c), "");
  morvel_buffer stream{};
  morvel_buffer preview{};
  ASSERT_EQ(morvel_convert_memory(measured.c, wave.data(), wave.size(), &stream, &preview),
            MORVEL_OK);
  // The figures are asked for after the buffers are gone; they belong to the converter and not to
  // its output.
  morvel_buffer_free(&stream);
  morvel_buffer_free(&preview);
  ASSERT_EQ(morvel_chip_quality(measured.c, &snr, &segmental), MORVEL_OK);
  char figures[96];
  std::snprintf(figures, sizeof figures, "; chip SNR %.2f dB; chip segmental SNR %.2f dB\n", snr,
                segmental);
  const std::string line = morvel_quality_line(measured.c);
  // Compares only the end of the line, so the text before the chip's figures may change freely.
  // The line must be at least as long as figures, or substr throws.
  EXPECT_EQ(line.substr(line.size() - std::strlen(figures)), figures);
  // The check above shows only that the line and the call agree; this one bounds the value itself.
  EXPECT_GT(snr, 5);

  // The triangle's and the noise's loss at a level, and the end level's line.
  double triangle = 0;
  double noise = 0;
  // The loss grows with the level. By the 2 * level + 64 used below, level 0 is a $4011 value of
  // 64, -32 is 0, where nothing is lost, and 31 is 126.
  morvel_level_cost(0, &triangle, &noise);
  EXPECT_NEAR(triangle, 4.02, 0.01);
  EXPECT_NEAR(noise, 4.11, 0.01);
  morvel_level_cost(-32, &triangle, &noise);
  EXPECT_EQ(triangle, 0);
  EXPECT_EQ(noise, 0);
  morvel_level_cost(31, &triangle, &noise);
  EXPECT_NEAR(triangle, 7.2, 0.05);
  const std::string made = morvel_made_line(measured.c);
  // 16 is the length of "ending at level ". stoi then reads the sign and digits and ignores the
  // rest of the line.
  const std::string end_level = made.substr(made.find("ending at level ") + 16);
  const int level = std::stoi(end_level);
  morvel_level_cost(level, &triangle, &noise);
  char cost[128];
  std::snprintf(cost, sizeof cost,
                "at the end level %d ($4011 = %d) the triangle plays %.1f dB quieter and the "
                "noise %.1f dB\n",
                level, 2 * level + 64, triangle, noise);
  // The whole line is rebuilt from the level parsed out of the made line, which ties the two lines
  // and morvel_level_cost together.
  EXPECT_STREQ(morvel_level_cost_line(measured.c), cost);
}

}  // namespace
}  // namespace morvel::test
