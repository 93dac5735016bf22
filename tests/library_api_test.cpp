// The library's contract with the programs that link it: options and their defaults, states,
// failures, results, cancel, pledged frames and structs of older sizes.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "library_support.h"
#include "morvel/morvel.h"

namespace morvel::test {
namespace {

// The options that have names, passing over a number that this build leaves out.
std::vector<morvel_option> every_option() {
  std::vector<morvel_option> options;
  // Numbered from 1 without gaps, up to the first without a name.
  for (int i = 1; morvel_option_name(static_cast<morvel_option>(i)) != nullptr; ++i) {
    options.push_back(static_cast<morvel_option>(i));
  }
  return options;
}

// Tells which options take whole numbers only. The list names the exceptions, so a new option with
// fractions must be added here, or the range test will step by 1 past its ends and call the
// integer setter on it.
bool is_whole(morvel_option option) {
  return option != MORVEL_AMPLITUDE && option != MORVEL_RATE_HZ && option != MORVEL_GAIN_DB &&
         option != MORVEL_RESAMPLED_FROM_HZ;
}

// Converts a file in memory, keeping nothing of what it makes.
int convert_dropping(morvel_converter* c, const void* file, std::size_t size) {
  // Both buffers start zeroed because they are freed whatever the conversion returns, a failure
  // included.
  morvel_buffer stream{};
  morvel_buffer preview{};
  const int code = morvel_convert_memory(c, file, size, &stream, &preview);
  morvel_buffer_free(&stream);
  morvel_buffer_free(&preview);
  return code;
}

// The start value is an unlikely one, so a getter that reports success without writing anything
// doesn't pass for one that read a 0.
double value_of(const morvel_converter* c, morvel_option option) {
  double value = -12345;
  EXPECT_EQ(morvel_get_double(c, option, &value), MORVEL_OK) << morvel_option_name(option);
  return value;
}

// Every setter takes the option's default and the ends of its range, and refuses just outside,
// leaving the value as it was.
TEST(LibraryApi, EverySetterTakesItsDefaultAndItsRangeAndNothingOutside) {
  const std::vector<morvel_option> options = every_option();
  // Pins the number of options. Without it, a gap in the numbering would end the list early and
  // the loop would silently test fewer of them.
  ASSERT_EQ(options.size(), 23u);
  for (const morvel_option option : options) {
    const char* const name = morvel_option_name(option);
    SCOPED_TRACE(name);
    EXPECT_EQ(morvel_option_by_name(name), option);
    double none = 0;
    ASSERT_EQ(morvel_option_default(option, &none), MORVEL_OK);
    const converter_ptr fresh(morvel_converter_new());
    // The default that the library states must be what a new converter holds.
    EXPECT_EQ(value_of(fresh.get(), option), none);
    double min = 0;
    double max = 0;
    // The pad is set as text such as 16+1 and has no range as a number, though its default can
    // still be read as one, as the lines above do.
    if (option == MORVEL_PAD) {
      EXPECT_EQ(morvel_option_range(option, &min, &max), MORVEL_E_SETTING);
      continue;
    }
    ASSERT_EQ(morvel_option_range(option, &min, &max), MORVEL_OK);
    for (const double value : {none, min, max}) {
      // Each value gets a new converter, so no result depends on the value set before it.
      const converter_ptr c(morvel_converter_new());
      EXPECT_EQ(morvel_set_double(c.get(), option, value), MORVEL_OK) << value;
      EXPECT_EQ(value_of(c.get(), option), value);
      if (is_whole(option)) {
        EXPECT_EQ(morvel_set_int(c.get(), option, static_cast<long long>(value)), MORVEL_OK);
      }
    }
    // Near 1e18 neighbouring doubles are 128 apart, so max + 1 would round back to max and wrongly
    // count as outside. Such a maximum takes the next double instead.
    const bool whole = is_whole(option) && max < 1e18;
    // A whole option is tried one below its minimum. The others are tried at the closest double
    // below, which is the tightest test of the bound.
    const double below = is_whole(option) ? min - 1 : std::nextafter(min, -HUGE_VAL);
    const double above = whole ? max + 1 : std::nextafter(max, HUGE_VAL);
    for (const double outside : {below, above}) {
      // A default may lie just outside the range, and the loop above has shown that it is
      // accepted, so it can't serve as a value to refuse.
      if (outside == none) {
        continue;
      }
      const converter_ptr c(morvel_converter_new());
      EXPECT_EQ(morvel_set_double(c.get(), option, outside), MORVEL_E_SETTING) << outside;
      // The refused value must leave no trace: the option still has its default, and the failure
      // names the option at fault.
      EXPECT_EQ(value_of(c.get(), option), none);
      EXPECT_EQ(morvel_error_code(c.get()), MORVEL_E_SETTING);
      EXPECT_EQ(morvel_error_option(c.get()), option);
    }
  }
}

TEST(LibraryApi, UnknownOptionsAndMissingTextAreRefusedWithoutThrowing) {
  const converter_ptr c(morvel_converter_new());
  // The options are numbered without gaps, so one more than the last is the first number without a
  // name. It moves along when an option is added.
  const int past = static_cast<int>(every_option().back()) + 1;
  // Within what the enum holds in C++: a C caller may pass any int.
  for (const int option : {0, past, 31}) {
    const auto unknown = static_cast<morvel_option>(option);
    double value = 0;
    EXPECT_EQ(morvel_set_int(c.get(), unknown, 1), MORVEL_E_SETTING);
    EXPECT_EQ(morvel_set_double(c.get(), unknown, 1), MORVEL_E_SETTING);
    EXPECT_EQ(morvel_set_string(c.get(), unknown, "1"), MORVEL_E_SETTING);
    EXPECT_EQ(morvel_get_double(c.get(), unknown, &value), MORVEL_E_SETTING);
    EXPECT_EQ(morvel_option_range(unknown, &value, &value), MORVEL_E_SETTING);
    EXPECT_EQ(morvel_option_default(unknown, &value), MORVEL_E_SETTING);
    EXPECT_EQ(morvel_option_name(unknown), nullptr);
    // An unknown number is not reported back as the option at fault. The zero value stands for no
    // option, since the real ones start at 1.
    EXPECT_EQ(morvel_error_option(c.get()), morvel_option{});
  }
  // Names are looked up without the dashes of a command line, and both a failed lookup and a null
  // name give the zero value.
  EXPECT_EQ(morvel_option_by_name("--rate"), morvel_option{});
  EXPECT_EQ(morvel_option_by_name(nullptr), morvel_option{});
  EXPECT_EQ(morvel_set_string(c.get(), MORVEL_RATE_HZ, nullptr), MORVEL_E_SETTING);
  EXPECT_EQ(morvel_set_string(c.get(), MORVEL_PAD, nullptr), MORVEL_E_SETTING);
  EXPECT_EQ(morvel_set_input_name(c.get(), nullptr), MORVEL_E_SETTING);
  EXPECT_STREQ(morvel_error_message(c.get()), "morvel: no input name\n");
}

// Sets three options by text, unsets them by number and expects the bytes of a converter that
// never had them. This catches an unset that changes the value but leaves some effect behind.
TEST(LibraryApi, TheEndLevelAndThePadCanBeUnset) {
  const converter_ptr c =
      make_converter({{MORVEL_END_LEVEL, "5"}, {MORVEL_PAD, "16+1"}, {MORVEL_RATE_HZ, "16k"}});
  EXPECT_EQ(value_of(c.get(), MORVEL_RATE_HZ), 16000);
  // The text 16+1 is split into a block of 16 and an extra of 1, each of which can be read as an
  // option of its own.
  EXPECT_EQ(value_of(c.get(), MORVEL_PAD_EXTRA), 1);
  ASSERT_EQ(morvel_set_int(c.get(), MORVEL_END_LEVEL, MORVEL_END_LEVEL_NONE), MORVEL_OK);
  // A block of 0 turns the whole pad off. The extra is not set back here, and the comparison below
  // shows that it then has no effect.
  ASSERT_EQ(morvel_set_int(c.get(), MORVEL_PAD_BLOCK, 0), MORVEL_OK);
  ASSERT_EQ(morvel_set_int(c.get(), MORVEL_RATE_HZ, 0), MORVEL_OK);
  const bytes file = mono16_wave(noisy_tone(4000));
  morvel_buffer stream{};
  morvel_buffer preview{};
  ASSERT_EQ(morvel_convert_memory(c.get(), file.data(), file.size(), &stream, &preview), 0);
  const made plain = from_memory(file, {});
  EXPECT_EQ(take(stream), plain.stream);
  EXPECT_EQ(take(preview), plain.preview);
}

TEST(LibraryApi, EveryCodeHasAHeadingAndAName) {
  // Every code that has a name has its own heading; a number that this build leaves out has
  // neither.
  int named = 0;
  // Codes run downwards from MORVEL_OK, so the loop counts down to the lowest one. A new code
  // below that one needs a new end here and a new count below.
  for (int code = MORVEL_OK; code >= MORVEL_E_WRITE_CHIP_PREVIEW; --code) {
    const bool has_name = morvel_code_name(code) != nullptr;
    named += has_name ? 1 : 0;
    EXPECT_EQ(std::string(morvel_code_heading(code)) != "morvel: unknown failure\n", has_name)
        << code;
  }
  EXPECT_EQ(named, 19);
  EXPECT_STREQ(morvel_code_name(MORVEL_E_WRITE_CHIP_PREVIEW), "write_chip_preview");
  EXPECT_STREQ(morvel_code_name(MORVEL_E_CANCELLED), "cancelled");
  EXPECT_STREQ(morvel_code_name(MORVEL_E_SETTING), "setting");
  // These are the numbers just past either end of the codes. An unknown code has no name but still
  // gets a heading, so a caller can print the heading without a check for null.
  for (const int unknown : {1, MORVEL_E_WRITE_CHIP_PREVIEW - 1}) {
    EXPECT_EQ(morvel_code_name(unknown), nullptr);
    EXPECT_STREQ(morvel_code_heading(unknown), "morvel: unknown failure\n");
  }
  EXPECT_EQ(morvel_version_number(), static_cast<unsigned>(MORVEL_VERSION_NUMBER));
  EXPECT_EQ(MORVEL_VERSION_NUMBER, 10000);
}

// The library's own names, or the front end's where it gives them.
TEST(LibraryApi, MessagesNameTheOptionsAsTheFrontEndDoes) {
  // A loop without a rate is accepted by the setter, since the options may come in any order. Only
  // the check of all of them together refuses it.
  const converter_ptr c = make_converter({{MORVEL_LOOP, "1"}});
  ASSERT_EQ(morvel_check_options(c.get(), 0), MORVEL_E_USAGE);
  EXPECT_STREQ(morvel_error_message(c.get()), "morvel: loop needs rate\n");
  // The entry at index 4 replaces the name of the rate. A null entry leaves the library's own
  // name, which is why the message still says loop.
  const char* const names[] = {nullptr, nullptr, nullptr, nullptr, "the rate field"};
  EXPECT_STREQ(morvel_error_message_named(c.get(), names, 5),
               "morvel: loop needs the rate field\n");
  EXPECT_EQ(morvel_error_option(c.get()), MORVEL_LOOP);
  // A name from outside is shown as it is, whatever bytes it holds.
  const converter_ptr odd(morvel_converter_new());
  // Holds two control bytes, so a message that escaped or dropped them would no longer contain the
  // name. The second escape ends at the n, which is not a hex digit.
  const std::string name = "odd\x1f\x04name.wav";
  ASSERT_EQ(morvel_set_input_name(odd.get(), name.c_str()), MORVEL_OK);
  // Four bytes are too few for a sound file, so opening fails and the message has to name the
  // input.
  ASSERT_NE(convert_dropping(odd.get(), "RIFF", 4), MORVEL_OK);
  EXPECT_NE(std::string(morvel_error_message_named(odd.get(), names, 5)).find(name),
            std::string::npos);
}

TEST(LibraryApi, ResetForgetsTheOptionsAndTheFailureAndConvertsAgain) {
  const bytes file = mono16_wave(noisy_tone(6000));
  const made plain = from_memory(file, {});
  const converter_ptr c = make_converter({{MORVEL_RATE_HZ, "16000"}, {MORVEL_NORMALIZE, "20"}});
  ASSERT_EQ(morvel_set_input_name(c.get(), "kick.wav"), MORVEL_OK);
  // The first pass resets after a success and the second after a failure, as the two leave
  // different things behind in the converter.
  for (const bool fails : {false, true}) {
    morvel_buffer stream{};
    morvel_buffer preview{};
    const int code =
        fails ? morvel_convert_memory(c.get(), "junk", 4, &stream, &preview)
              : morvel_convert_memory(c.get(), file.data(), file.size(), &stream, &preview);
    EXPECT_EQ(code != 0, fails);
    morvel_buffer_free(&stream);
    morvel_buffer_free(&preview);
    if (!fails) {
      // A converter that has finished takes no second conversion until it is reset.
      EXPECT_EQ(convert_dropping(c.get(), file.data(), file.size()), MORVEL_E_STATE);
    }
    ASSERT_EQ(morvel_reset(c.get()), MORVEL_OK);
    EXPECT_EQ(morvel_error_code(c.get()), MORVEL_OK);
    EXPECT_STREQ(morvel_error_message(c.get()), "");
    for (const morvel_option option : every_option()) {
      double none = 0;
      ASSERT_EQ(morvel_option_default(option, &none), MORVEL_OK);
      EXPECT_EQ(value_of(c.get(), option), none) << morvel_option_name(option);
    }
    double bytes_made = 0;
    // The results go with the reset too: asking for one is refused as it is before a first
    // conversion.
    EXPECT_EQ(morvel_get_result(c.get(), MORVEL_RESULT_STREAM_BYTES, &bytes_made), MORVEL_E_STATE);
    ASSERT_EQ(morvel_convert_memory(c.get(), file.data(), file.size(), &stream, &preview), 0);
    EXPECT_EQ(take(stream), plain.stream);
    EXPECT_EQ(take(preview), plain.preview);
    // Puts the options back to other than their defaults, so the next pass again has something to
    // forget.
    ASSERT_EQ(morvel_reset(c.get()), MORVEL_OK);
    ASSERT_EQ(morvel_set_string(c.get(), MORVEL_RATE_HZ, "16000"), MORVEL_OK);
    ASSERT_EQ(morvel_set_string(c.get(), MORVEL_NORMALIZE, "20"), MORVEL_OK);
  }
  // The input's name is kept.
  ASSERT_EQ(morvel_reset(c.get()), MORVEL_OK);
  ASSERT_NE(convert_dropping(c.get(), "junk", 4), MORVEL_OK);
  EXPECT_NE(std::string(morvel_error_message(c.get())).find("kick.wav"), std::string::npos);
}

// There are two ways to fix the options: opening an input, and beginning to push frames. One
// converter is brought to each point, and every kind of setter is then tried on both.
TEST(LibraryApi, OptionsAreFixedOnceTheInputIsOpenOrFramesHaveBegun) {
  const bytes file = mono16_wave(noisy_tone(6000));
  const converter_ptr opened = make_converter({{MORVEL_RATE_HZ, "16000"}});
  ASSERT_EQ(morvel_open_memory(opened.get(), file.data(), file.size()), MORVEL_OK);
  const converter_ptr pushing = make_converter({{MORVEL_RATE_HZ, "16000"}});
  made out;
  const morvel_output output = keeping_output(out);
  // The arguments after the converter are the frame rate, the channels and the pledged number of
  // frames. A 0 pledges nothing, so any number may follow.
  ASSERT_EQ(morvel_begin_frames(pushing.get(), 8000, 1, 0, &output), MORVEL_OK);
  const std::vector<std::int16_t> samples = noisy_tone(3000);
  ASSERT_EQ(morvel_push_s16(pushing.get(), samples.data(), samples.size()), MORVEL_OK);
  for (morvel_converter* const c : {opened.get(), pushing.get()}) {
    EXPECT_EQ(morvel_set_int(c, MORVEL_AMPLITUDE_AUTO, 1), MORVEL_E_STATE);
    EXPECT_EQ(morvel_set_double(c, MORVEL_RATE_HZ, 8000), MORVEL_E_STATE);
    EXPECT_EQ(morvel_set_string(c, MORVEL_PAD, "16+1"), MORVEL_E_STATE);
    EXPECT_EQ(morvel_set_int(c, MORVEL_NORMALIZE, 20), MORVEL_E_STATE);
    EXPECT_EQ(value_of(c, MORVEL_RATE_HZ), 16000);
    EXPECT_EQ(value_of(c, MORVEL_AMPLITUDE_AUTO), 0);
  }
  // Pushing goes on after the refused setters, which shows that a refusal does not end the
  // conversion.
  ASSERT_EQ(morvel_push_s16(pushing.get(), samples.data(), samples.size()), MORVEL_OK);
  ASSERT_EQ(morvel_finish(pushing.get()), MORVEL_OK);
  const made whole = from_frames(noisy_tone(3000), 8000, {{MORVEL_RATE_HZ, "16000"}}, 3000);
  ASSERT_EQ(whole.code, 0);
  // The same 3000 samples twice, pushed at once, make the same start as the first half's.
  EXPECT_EQ(bytes(out.stream.begin(), out.stream.begin() + 500),
            bytes(whole.stream.begin(), whole.stream.begin() + 500));
}

// A write callback that calls back into its converter: every call is refused and changes
// nothing, and the conversion goes on as if it had not been made.
struct reentering {
  // The converter is borrowed from the test, which owns it. The codes gather what each call from
  // inside a callback returned, to be checked once the conversion is over.
  morvel_converter* converter = nullptr;
  made out;
  std::vector<int> codes;
};

// Keeps the bytes first and then tries six calls that would each disturb the conversion if they
// were let in. They are given an output that writes to the same place, so a call that got through
// would also spoil the bytes compared at the end. Returning 0 lets the conversion go on.
int write_and_reenter(void* client, const unsigned char* b, std::size_t count, bool preview) {
  reentering& r = *static_cast<reentering*>(client);
  bytes& to = preview ? r.out.preview : r.out.stream;
  to.insert(to.end(), b, b + count);
  const short sample = 0;
  const morvel_output output = keeping_output(r.out);
  r.codes.push_back(morvel_finish(r.converter));
  r.codes.push_back(morvel_push_s16(r.converter, &sample, 1));
  r.codes.push_back(morvel_convert_input(r.converter, &output));
  r.codes.push_back(morvel_set_int(r.converter, MORVEL_RATE_HZ, 8000));
  r.codes.push_back(morvel_reset(r.converter));
  r.codes.push_back(morvel_begin_frames(r.converter, 8000, 1, 0, &output));
  return 0;
}

int reenter_stream(void* client, const unsigned char* b, std::size_t count) {
  return write_and_reenter(client, b, count, false);
}

int reenter_preview(void* client, const unsigned char* b, std::size_t count) {
  return write_and_reenter(client, b, count, true);
}

TEST(LibraryApi, ACallbackThatCallsBackInIsRefused) {
  const std::vector<std::int16_t> samples = noisy_tone(20000);
  // Runs once with the defaults and once with a rate and a quality, so callbacks are tried from
  // both kinds of conversion.
  for (const settings_list& settings :
       {settings_list{}, settings_list{{MORVEL_RATE_HZ, "16000"}, {MORVEL_QUALITY, "1"}}}) {
    const made expected = from_frames(samples, 8000, settings, 20000);
    const converter_ptr c = make_converter(settings);
    reentering r;
    r.converter = c.get();
    // The fields go by position: size, client, the two writers, then three that are left null.
    const morvel_output output{
        sizeof(morvel_output), &r, reenter_stream, reenter_preview, nullptr, nullptr, nullptr};
    ASSERT_EQ(morvel_begin_frames(c.get(), 8000, 1, 0, &output), MORVEL_OK);
    ASSERT_EQ(morvel_push_s16(c.get(), samples.data(), samples.size()), MORVEL_OK);
    ASSERT_EQ(morvel_finish(c.get()), MORVEL_OK);
    // Without this check the loop below would pass even if no callback had ever run.
    ASSERT_FALSE(r.codes.empty());
    for (const int code : r.codes) {
      EXPECT_EQ(code, MORVEL_E_STATE);
    }
    EXPECT_EQ(r.out.stream, expected.stream);
    // The refused calls must not leave their failure on the converter either, or a caller would
    // take a good conversion for a failed one.
    EXPECT_EQ(morvel_error_code(c.get()), MORVEL_OK);
  }
}

// The output given to begin is copied: it may live on the stack of a function that has
// returned by the time the frames come.
int begin_with_output_on_stack(morvel_converter* c, made& out) {
  // Only the struct is on this stack. The bytes still go to out, which belongs to the caller and
  // must live until the frames are finished.
  const morvel_output output = keeping_output(out);
  return morvel_begin_frames(c, 8000, 1, 0, &output);
}

TEST(LibraryApi, BeginCopiesTheOutput) {
  const std::vector<std::int16_t> samples = noisy_tone(9000);
  const converter_ptr c(morvel_converter_new());
  made out;
  ASSERT_EQ(begin_with_output_on_stack(c.get(), out), MORVEL_OK);
  ASSERT_EQ(morvel_push_s16(c.get(), samples.data(), samples.size()), MORVEL_OK);
  ASSERT_EQ(morvel_finish(c.get()), MORVEL_OK);
  EXPECT_EQ(out.stream, from_frames(samples, 8000, {}, 9000).stream);
}

// A program built against the first version of a struct, which ends earlier.
struct output_without_names {
  // The size comes first and tells the library where the caller's struct ends. The fields must
  // keep the order and types of the first ones in morvel_output, because the test passes this
  // struct by a cast.
  std::size_t size;
  void* client;
  int (*write_stream)(void*, const unsigned char*, std::size_t);
  int (*write_preview)(void*, const unsigned char*, std::size_t);
  int (*rewrite_preview)(void*, unsigned long long, const unsigned char*, std::size_t);
};

// Matches the start of morvel_input and ends before the length, so the library has to treat the
// length as not given.
struct input_without_length {
  std::size_t size;
  void* client;
  int (*read)(void*, unsigned char*, std::size_t, std::size_t*);
  int (*skip)(void*, unsigned long long);
  int (*rewind)(void*);
};

// Here the library writes and the caller reads: it may fill in no more than the size says, as
// whatever lies beyond is not part of the struct.
struct figures_with_snr_alone {
  std::size_t size;
  double snr_db;
};

// A callback reports a failure by returning an errno value, here the one for a full disk.
int fail_writing(void*, const unsigned char*, std::size_t) {
  return ENOSPC;
}

TEST(LibraryApi, StructsOfAnEarlierSizeStillWork) {
  const bytes file = mono16_wave(noisy_tone(6000));
  const settings_list settings = {{MORVEL_RATE_HZ, "16000"}, {MORVEL_MEASURE, "1"}};
  const made expected = from_memory(file, settings);
  const converter_ptr c = make_converter(settings);
  chunked_file f{&file, 1000};
  made out;
  // The size is that of the short struct, not of morvel_input. Giving the larger one would have
  // the library read past the end of this object.
  const input_without_length input{sizeof input, &f, read_chunk, nullptr, rewind_chunks};
  const output_without_names output{sizeof output, &out, append_stream, append_preview,
                                    rewrite_preview};
  ASSERT_EQ(morvel_open_input(c.get(), reinterpret_cast<const morvel_input*>(&input)), 0);
  ASSERT_EQ(morvel_convert_input(c.get(), reinterpret_cast<const morvel_output*>(&output)), 0);
  EXPECT_EQ(out.stream, expected.stream);
  EXPECT_EQ(out.preview, expected.preview);
  // The size must be set before the call, since it is the limit for what is written. It must also
  // come back unchanged, which is checked below.
  figures_with_snr_alone figures{sizeof figures, 0};
  ASSERT_EQ(morvel_quality(c.get(), reinterpret_cast<morvel_quality_figures*>(&figures)), 0);
  double snr = 0;
  ASSERT_EQ(morvel_get_result(c.get(), MORVEL_RESULT_SNR_DB, &snr), 0);
  EXPECT_EQ(figures.snr_db, snr);
  EXPECT_EQ(figures.size, sizeof figures);
  // Without the names, the failing output is named as the library names it.
  const converter_ptr failing(morvel_converter_new());
  made kept;
  const output_without_names full{sizeof full, &kept, fail_writing, append_preview, nullptr};
  // The first conversion has read the file to its end, so the reading position goes back to the
  // start for the second converter.
  f.next = 0;
  ASSERT_EQ(morvel_open_input(failing.get(), reinterpret_cast<const morvel_input*>(&input)), 0);
  EXPECT_EQ(morvel_convert_input(failing.get(), reinterpret_cast<const morvel_output*>(&full)),
            MORVEL_E_WRITE_STREAM);
  // The struct ends before the names, so the message falls back on the library's own word for this
  // output.
  EXPECT_NE(std::string(morvel_error_message(failing.get())).find("stream: "), std::string::npos);
}

// The same figures can be had as numbers, from their own functions and from the printed line. This
// test holds them together, so a change to one way of getting them can't leave the others behind.
TEST(LibraryApi, ResultsAreTheNumbersOfTheLinesThatSayThem) {
  const bytes file = mono16_wave(noisy_tone(16000));
  const converter_ptr c = make_converter({{MORVEL_RATE_HZ, "16000"},
                                          {MORVEL_AMPLITUDE, "auto"},
                                          {MORVEL_MEASURE, "1"},
                                          {MORVEL_LOOP, "1"}});
  double value = 0;
  EXPECT_EQ(morvel_get_result(c.get(), MORVEL_RESULT_STREAM_BYTES, &value), MORVEL_E_STATE);
  morvel_buffer stream{};
  ASSERT_EQ(morvel_convert_memory(c.get(), file.data(), file.size(), &stream, nullptr), 0);
  const bytes made_stream = take(stream);
  // Starts from -1 and checks the code on each call, so a result that isn't there fails under its
  // own name.
  const auto result = [&](morvel_result r) {
    double v = -1;
    EXPECT_EQ(morvel_get_result(c.get(), r, &v), MORVEL_OK) << morvel_result_name(r);
    return v;
  };
  EXPECT_EQ(result(MORVEL_RESULT_STREAM_BYTES), static_cast<double>(made_stream.size()));
  EXPECT_EQ(result(MORVEL_RESULT_FRAMES_READ), 16000);
  EXPECT_EQ(result(MORVEL_RESULT_BIT_RATE_HZ), 16000);
  // Each stream byte is eight bits and 16000 of them play in a second, so 4000 bytes would last 2
  // seconds.
  EXPECT_DOUBLE_EQ(result(MORVEL_RESULT_SECONDS), 8.0 * made_stream.size() / 16000);
  EXPECT_EQ(result(MORVEL_RESULT_END_LEVEL), 0);
  EXPECT_EQ(result(MORVEL_RESULT_AMPLITUDE), morvel_amplitude_used(c.get()));
  const std::string chosen = morvel_chosen_line(c.get());
  char gain[32];
  // Uses the two decimals of the chosen line, so the number is compared as it is printed and not
  // to its last digit.
  std::snprintf(gain, sizeof gain, "gain %.2f dB", result(MORVEL_RESULT_GAIN_DB));
  EXPECT_NE(chosen.find(gain), std::string::npos) << chosen << gain;
  char loop_rate[32];
  std::snprintf(loop_rate, sizeof loop_rate, "%.2f Hz", result(MORVEL_RESULT_LOOP_RATE_HZ));
  EXPECT_NE(chosen.find(loop_rate), std::string::npos) << chosen;
  EXPECT_GT(result(MORVEL_RESULT_PEAK_LEVEL), 8);
  morvel_quality_figures figures = MORVEL_QUALITY_FIGURES_INIT;
  ASSERT_EQ(morvel_quality(c.get(), &figures), 0);
  EXPECT_EQ(result(MORVEL_RESULT_SNR_DB), figures.snr_db);
  EXPECT_EQ(result(MORVEL_RESULT_SEGMENTAL_SNR_DB), figures.segmental_snr_db);
  EXPECT_EQ(result(MORVEL_RESULT_LOST_SHARE), figures.lost_share);
  double chip_snr = 0;
  double chip_segmental_snr = 0;
  ASSERT_EQ(morvel_chip_quality(c.get(), &chip_snr, &chip_segmental_snr), 0);
  EXPECT_EQ(result(MORVEL_RESULT_CHIP_SNR_DB), chip_snr);
  EXPECT_EQ(result(MORVEL_RESULT_CHIP_SEGMENTAL_SNR_DB), chip_segmental_snr);
  // Names both ways; results that a conversion does not have.
  for (int r = 1; morvel_result_name(static_cast<morvel_result>(r)) != nullptr; ++r) {
    EXPECT_EQ(morvel_result_by_name(morvel_result_name(static_cast<morvel_result>(r))), r);
  }
  // Within what the enum holds in C++.
  EXPECT_EQ(morvel_get_result(c.get(), static_cast<morvel_result>(15), &value), MORVEL_E_SETTING);
  // A conversion with the defaults has no loop, no measuring and no peak level. Those results are
  // known to the library, so asking for them is refused as a matter of state and not as an unknown
  // number.
  const converter_ptr exact(morvel_converter_new());
  ASSERT_EQ(morvel_convert_memory(exact.get(), file.data(), file.size(), &stream, nullptr), 0);
  morvel_buffer_free(&stream);
  for (const morvel_result absent : {MORVEL_RESULT_LOOP_RATE_HZ, MORVEL_RESULT_PEAK_LEVEL,
                                     MORVEL_RESULT_SNR_DB, MORVEL_RESULT_CHIP_SNR_DB}) {
    EXPECT_EQ(morvel_get_result(exact.get(), absent, &value), MORVEL_E_STATE);
  }
}

// A file cut short: the frames read are those that it holds, whatever its header declares, and
// a loop's length is theirs.
TEST(LibraryApi, FramesReadAreThoseThatTheFileHolds) {
  const std::vector<std::int16_t> samples = noisy_tone(3000);
  // The header declares 20000 bytes, which would be 10000 frames, but only 6000 bytes follow,
  // which are 3000.
  const bytes file = riff({fmt16(1, 16000, 16), chunk_declaring("data", 20000, pcm16(samples))});
  const converter_ptr c = make_converter({{MORVEL_RATE_HZ, "8000"}, {MORVEL_LOOP, "1"}});
  morvel_buffer stream{};
  ASSERT_EQ(morvel_convert_memory(c.get(), file.data(), file.size(), &stream, nullptr), 0)
      << morvel_error_message(c.get());
  double frames = 0;
  ASSERT_EQ(morvel_get_result(c.get(), MORVEL_RESULT_FRAMES_READ, &frames), 0);
  EXPECT_NEAR(frames, 3000, 1);
  // 3000 frames at half their rate make 1500 bits, or 187.5 bytes. The loop takes the nearest
  // length of the form 16n + 1: 186.5 / 16 is 11.66, which rounds to 12 and gives 193. Going by
  // the header's 10000 frames would give 625.
  const double own = frames * 8000 / 16000 / 8;
  EXPECT_EQ(take(stream).size(), 16 * std::round((own - 1) / 16) + 1);
}

// Stops when the progress callback first returns nonzero at its call number stop_at.
struct canceller {
  int calls = 0;
  int stop_at = 0;
};

// Counts the call first, so stop_at 1 cancels at the very first one. It would go on returning 1
// after that, but the test expects no further call.
int cancel_at(void* client, double) {
  canceller& c = *static_cast<canceller*>(client);
  return ++c.calls >= c.stop_at ? 1 : 0;
}

int count_calls(void* client, double) {
  ++static_cast<canceller*>(client)->calls;
  return 0;
}

// Counts the progress calls of a full conversion first, then repeats it and cancels at chosen
// calls. This relies on the same input and options giving the same number of calls each time.
TEST(LibraryApi, CancelStopsTheConversionAtAnyPoint) {
  const bytes file = mono16_wave(noisy_tone(300000));
  const settings_list settings = {{MORVEL_RATE_HZ, "16000"}, {MORVEL_NORMALIZE, "20"}};
  canceller counted;
  {
    const converter_ptr c = make_converter(settings);
    ASSERT_EQ(morvel_set_progress(c.get(), count_calls, &counted), MORVEL_OK);
    morvel_buffer stream{};
    ASSERT_EQ(morvel_convert_memory(c.get(), file.data(), file.size(), &stream, nullptr), 0);
    morvel_buffer_free(&stream);
  }
  // With more than four calls there is a first, a second, a middle and a last one to cancel at,
  // and the count less one is still a valid call number.
  ASSERT_GT(counted.calls, 4);
  // The last call of all is among them: cancelling there must still fail, though the work is
  // nearly done.
  for (const int stop_at : {1, 2, counted.calls / 2, counted.calls - 1, counted.calls}) {
    const converter_ptr c = make_converter(settings);
    canceller cancel{0, stop_at};
    ASSERT_EQ(morvel_set_progress(c.get(), cancel_at, &cancel), MORVEL_OK);
    morvel_buffer stream{};
    morvel_buffer preview{};
    EXPECT_EQ(morvel_convert_memory(c.get(), file.data(), file.size(), &stream, &preview),
              MORVEL_E_CANCELLED)
        << stop_at;
    // A cancelled conversion hands out no buffers, so the caller has nothing to free.
    EXPECT_EQ(stream.data, nullptr);
    EXPECT_EQ(preview.data, nullptr);
    // The first nonzero return must be the last call. A higher count would mean that the library
    // went on working after it was told to stop.
    EXPECT_EQ(cancel.calls, stop_at);
    EXPECT_STREQ(morvel_error_message(c.get()), "morvel: cancelled\n");
    EXPECT_EQ(morvel_error_code(c.get()), MORVEL_E_CANCELLED);
  }
}

// Frames pushed with their count pledged convert as the same file read whole, loop, normalize
// and chosen amplitude included.
made from_pledged_frames(const std::vector<std::int16_t>& samples, const settings_list& settings,
                         std::uint64_t pledged, std::size_t piece) {
  const converter_ptr c = make_converter(settings);
  made out;
  const morvel_output output = keeping_output(out);
  out.code = morvel_begin_frames(c.get(), 8000, 1, pledged, &output);
  // Pushes in pieces and stops at the first failure. With 12345 samples and pieces of 1000, there
  // are twelve full pieces and a last one of 345.
  for (std::size_t done = 0; out.code == 0 && done < samples.size(); done += piece) {
    out.code =
        morvel_push_s16(c.get(), samples.data() + done, std::min(piece, samples.size() - done));
  }
  // After a failed push, finishing is skipped so that the code and message stay those of the push.
  if (out.code == 0) {
    out.code = morvel_finish(c.get());
  }
  // The text is copied into out, since the converter that gave it is destroyed on return.
  out.message = morvel_error_message(c.get());
  return out;
}

TEST(LibraryApi, PledgedFramesConvertAsTheWholeFile) {
  const std::vector<std::int16_t> samples = noisy_tone(12345);
  const bytes file = mono16_wave(samples);
  // The settings cover options that depend on the sound as a whole, alone and together. A loop's
  // length, for one, follows from the number of frames, which a pushing converter learns in
  // advance only from the pledge.
  for (const settings_list& settings : {
           settings_list{},
           settings_list{{MORVEL_NORMALIZE, "20"}},
           settings_list{{MORVEL_RATE_HZ, "16000"}},
           settings_list{{MORVEL_RATE_HZ, "16000"}, {MORVEL_LOOP, "1"}},
           settings_list{{MORVEL_RATE_HZ, "16000"}, {MORVEL_LOOP, "1"}, {MORVEL_PAD, "16+1"}},
           settings_list{{MORVEL_RATE_HZ, "16000"}, {MORVEL_NORMALIZE, "20"}},
           settings_list{{MORVEL_RATE_HZ, "16000"}, {MORVEL_AMPLITUDE, "auto"}},
           settings_list{{MORVEL_RATE_HZ, "16000"}, {MORVEL_AMPLITUDE, "auto"}, {MORVEL_LOOP, "1"}},
           settings_list{{MORVEL_RATE_HZ, "16000"}, {MORVEL_NORMALIZE, "20"}, {MORVEL_LOOP, "1"}},
       }) {
    // The file read whole is the reference, so the test proves that both ways agree and not what
    // the bytes should be.
    const made whole = from_memory(file, settings);
    ASSERT_EQ(whole.code, 0) << whole.message;
    const made pushed = from_pledged_frames(samples, settings, samples.size(), 1000);
    ASSERT_EQ(pushed.code, 0) << pushed.message;
    EXPECT_EQ(pushed.stream, whole.stream) << settings.size();
    EXPECT_EQ(pushed.preview, whole.preview) << settings.size();
  }
}

TEST(LibraryApi, MoreOrFewerFramesThanPledgedFail) {
  const std::vector<std::int16_t> samples = noisy_tone(5000);
  // The third piece of 1500 brings the total to 4500, past the 4000 pledged, so that push fails.
  // The message says "or more" because the converter can't know what was still to come.
  const made more = from_pledged_frames(samples, {{MORVEL_RATE_HZ, "16000"}}, 4000, 1500);
  EXPECT_EQ(more.code, MORVEL_E_PLEDGE);
  EXPECT_EQ(more.message,
            "morvel: not the frames pledged\nmorvel: 4500 or more frames pushed "
            "where 4000 were pledged\n");
  // All 5000 frames are pushed without going past the 6000 pledged, so only finishing can tell
  // that some are missing. The message then gives the exact number.
  const made fewer = from_pledged_frames(samples, {}, 6000, 1500);
  EXPECT_EQ(fewer.code, MORVEL_E_PLEDGE);
  EXPECT_EQ(fewer.message,
            "morvel: not the frames pledged\nmorvel: 5000 frames pushed where 6000 were pledged\n");
}

// Reads that fail with the errno value in client.
int fail_reading(void* client, unsigned char*, std::size_t, std::size_t* got) {
  *got = 0;
  // The client points to the errno value of the test's own thread, and returning it makes the read
  // fail for that reason.
  return *static_cast<const int*>(client);
}

// Four threads fail at the same time for different reasons, each on converters of its own. If a
// reason were kept in one place for the whole program, one thread would now and then report
// another's.
TEST(LibraryApi, TwoThreadsFailingAtOnceEachSayTheirOwnReason) {
  const auto failing_read = [](int error) {
    std::vector<std::string> messages;
    // Many rounds make it likely that the threads really overlap, which a single failure in each
    // would seldom do.
    for (int i = 0; i < 200; ++i) {
      const converter_ptr c(morvel_converter_new());
      // The client field isn't const, so the cast is needed, but fail_reading only reads through
      // it. The value lives as long as this call of the lambda, which covers every use.
      const morvel_input input{
          sizeof(morvel_input), const_cast<int*>(&error), fail_reading, nullptr, nullptr,
          MORVEL_LENGTH_UNKNOWN};
      EXPECT_EQ(morvel_open_input(c.get(), &input), MORVEL_E_OPEN_INPUT);
      messages.push_back(morvel_error_message(c.get()));
    }
    return messages;
  };
  // Not a sound file: libsndfile's own reason for refusing it.
  const auto refused_file = [](const bytes& file) {
    std::vector<std::string> messages;
    for (int i = 0; i < 200; ++i) {
      const converter_ptr c(morvel_converter_new());
      EXPECT_EQ(convert_dropping(c.get(), file.data(), file.size()), MORVEL_E_OPEN_INPUT);
      messages.push_back(morvel_error_message(c.get()));
    }
    return messages;
  };
  const bytes junk(64, 'j');
  const bytes short_aiff = {'F', 'O', 'R', 'M', 0, 0, 0, 4, 'A', 'I', 'F', 'F'};
  std::vector<std::string> eio, eacces, junk_messages, aiff_messages;
  std::thread a([&] { eio = failing_read(EIO); });
  std::thread b([&] { eacces = failing_read(EACCES); });
  std::thread d([&] { junk_messages = refused_file(junk); });
  std::thread e([&] { aiff_messages = refused_file(short_aiff); });
  // All four threads must be joined before the vectors are read, as each thread fills its own
  // without a lock.
  a.join();
  b.join();
  d.join();
  e.join();
  // The reasons for the two refused files are taken again with no other thread running, so the
  // text of libsndfile doesn't have to be written out here.
  const std::vector<std::string> alone_junk = refused_file(junk);
  const std::vector<std::string> alone_aiff = refused_file(short_aiff);
  for (std::size_t i = 0; i < eio.size(); ++i) {
    EXPECT_EQ(eio[i], "couldn't open wave file\ninput: Input/output error\n");
    EXPECT_EQ(eacces[i], "couldn't open wave file\ninput: Permission denied\n");
    EXPECT_EQ(junk_messages[i], alone_junk[0]);
    EXPECT_EQ(aiff_messages[i], alone_aiff[0]);
  }
}

// A stream longer than the length register plays points to the planner: the library's entry,
// or names[0] of a front end's names.
TEST(LibraryApi, NamesThePlannerInTheLengthRegistersWarning) {
  // 9000 frames at 8000 Hz last 1.125 seconds. At about 33144 bits a second, the highest NTSC
  // rate, they make some 4660 bytes, which is over the 255 * 16 + 1 = 4081 that the register can
  // express.
  const bytes file = mono16_wave(noisy_tone(9000));
  const converter_ptr c = make_converter({{MORVEL_RATE_HZ, "ntsc:15"}});
  morvel_buffer stream{};
  ASSERT_EQ(morvel_convert_memory(c.get(), file.data(), file.size(), &stream, nullptr), 0);
  // The size in the expected text is taken from the stream itself, so the test doesn't depend on
  // the exact length.
  const std::string size = std::to_string(take(stream).size());
  const std::string warning = "morvel: warning: the stream's " + size +
                              " bytes are more than the 4081 that the chip's length register "
                              "($4013) plays; ";
  EXPECT_EQ(morvel_warnings(c.get()),
            warning +
                "morvel_plan_run splits a sound into parts, and a lower rate makes it "
                "shorter\n");
  // Index 0 names the planner and index 4 the rate, and the rest of the sentence must stay as it
  // is.
  const char* const names[] = {"the planner", nullptr, nullptr, nullptr, "HZ"};
  EXPECT_EQ(morvel_warnings_named(c.get(), names, 5),
            warning +
                "the planner splits a sound into parts, and a lower HZ makes it "
                "shorter\n");
}

// Where the amplitude holds a normalized peak below its level, the chosen line says which
// options reach it, by the library's names or a front end's.
TEST(LibraryApi, NamesTheOptionsInTheChosenLine) {
  // A sine with a peak of 8000, about a quarter of full scale, so normalizing has to raise it.
  std::vector<std::int16_t> samples(4000);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<std::int16_t>(8000 * std::sin(0.05 * static_cast<double>(i)));
  }
  const bytes file = mono16_wave(samples);
  // No rate is given, so the conversion takes the exact path, where the default amplitude of 24
  // keeps the peak from the 31 asked for. That brings out the explanation in the chosen line.
  const converter_ptr c = make_converter({{MORVEL_NORMALIZE, "31"}});
  morvel_buffer stream{};
  ASSERT_EQ(morvel_convert_memory(c.get(), file.data(), file.size(), &stream, nullptr), 0);
  morvel_buffer_free(&stream);
  const std::string why =
      "not 31: on the exact path a full-scale sample reaches the amplitude's 24 levels, and no "
      "further; ";
  const std::string line = morvel_chosen_line(c.get());
  EXPECT_NE(line.find(why + "amplitude 31 or rate reaches 31\n"), std::string::npos) << line;
  // Index 2 names the amplitude and index 4 the rate, the two options that the line offers as ways
  // to reach the level.
  const char* const names[] = {nullptr, nullptr, "A", nullptr, "HZ"};
  const std::string named = morvel_chosen_line_named(c.get(), names, 5);
  EXPECT_NE(named.find(why + "A 31 or HZ reaches 31\n"), std::string::npos) << named;
}

}  // namespace
}  // namespace morvel::test
