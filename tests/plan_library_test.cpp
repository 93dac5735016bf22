// The planner through the library: sounds in memory or read through callbacks make the same
// files, which come through the callback in their order; settings and lists are refused with
// the command line's messages.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "morvel/morvel.h"
#include "test_support.h"

namespace morvel::test {
namespace {

using plan_ptr = std::unique_ptr<morvel_plan, void (*)(morvel_plan*)>;

// The returned pointer frees its plan when it goes out of scope, so a test that stops at a failed
// ASSERT leaves none behind.
plan_ptr new_plan() {
  return plan_ptr(morvel_plan_new(), morvel_plan_free);
}

// What keep() collects from one walk over a plan's files. The two vectors run in step: contents[i]
// holds the bytes of the file called names[i].
struct kept_files {
  std::vector<std::string> names;
  std::vector<bytes> contents;
  int stop_after = -1;  // returns 5 for the file after this many, when not -1
};

// The file callback, with a kept_files as its client. The stop is tested before anything is
// stored, so stop_after = 2 keeps two files and returns 5 on the third call. At -1 it matches no
// count and the walk runs to its end.
int keep(void* client, const char* name, const unsigned char* data, size_t count) {
  kept_files& kept = *static_cast<kept_files*>(client);
  if (kept.stop_after == static_cast<int>(kept.names.size())) {
    return 5;
  }
  kept.names.push_back(name);
  kept.contents.emplace_back(data, data + count);
  return 0;
}

// A read position in bytes that belong to the caller. The file has to outlive the reader, which
// holds only a pointer to it.
struct memory_reader {
  const bytes* file;
  std::size_t at = 0;
};

int read_some(void* client, unsigned char* dest, size_t count, size_t* got) {
  memory_reader& r = *static_cast<memory_reader*>(client);
  // At most 1000 bytes a call, however many are asked for, so that the library has to cope with
  // short reads: the 2000 samples of the shorter chirp alone are 4000 bytes. At the end n is 0,
  // and a count of 0 with a return of 0 tells that nothing is left.
  const std::size_t n = std::min(count, std::min<std::size_t>(r.file->size() - r.at, 1000));
  std::memcpy(dest, r.file->data() + r.at, n);
  r.at += n;
  *got = n;
  return 0;
}

// A sine that rises in pitch, with time counted at 8000 samples a second. The phase is 2 pi (100 +
// 300 t) t, so the frequency at t is 100 + 600 t Hz: 2000 samples end near 250 Hz, 5000 near 475
// Hz.
bytes chirp(std::size_t count) {
  std::vector<std::int16_t> samples(count);
  for (std::size_t i = 0; i < count; ++i) {
    const double t = static_cast<double>(i) / 8000;
    samples[i] = static_cast<std::int16_t>(5000 * std::sin(2 * M_PI * (100 + 300 * t) * t));
  }
  return mono16_wave(samples);
}

TEST(PlanLibrary, MakesTheSameFilesFromMemoryAndFromCallbacks) {
  const bytes one = chirp(2000);
  const bytes two = chirp(5000);
  kept_files from_memory;
  kept_files from_callbacks;
  // Each pass builds the same plan anew, and only the way the sounds are given differs, so any
  // difference between the files comes from the reading.
  for (kept_files* kept : {&from_memory, &from_callbacks}) {
    const plan_ptr plan = new_plan();
    ASSERT_EQ(morvel_plan_set(plan.get(), "budget", "2k"), MORVEL_OK);
    ASSERT_EQ(morvel_plan_set(plan.get(), "previews", "1"), MORVEL_OK);
    // The list's sound comes first and gets index 0, the one added after it index 1. The readers
    // below rely on that order.
    const std::string list = "sounds/one.wav max=12\n";
    ASSERT_EQ(morvel_plan_add_list(plan.get(), "set.txt", list.data(), list.size()), MORVEL_OK);
    ASSERT_EQ(morvel_plan_add_sound(plan.get(), "two.wav", "name=Second"), MORVEL_OK);
    ASSERT_EQ(morvel_plan_sound_count(plan.get()), 2u);
    EXPECT_STREQ(morvel_plan_sound_source(plan.get(), 0), "sounds/one.wav");
    // Made anew in each pass, so reading starts at byte 0, and alive past the run, so the client
    // pointers hold whenever the reads come.
    memory_reader readers[2] = {{&one}, {&two}};
    for (std::size_t i = 0; i < 2; ++i) {
      if (kept == &from_memory) {
        ASSERT_EQ(morvel_plan_give_memory(plan.get(), i, readers[i].file->data(),
                                          readers[i].file->size()),
                  MORVEL_OK);
      } else {
        morvel_input input = MORVEL_INPUT_INIT;
        input.client = &readers[i];
        input.read = read_some;
        ASSERT_EQ(morvel_plan_give_input(plan.get(), i, &input), MORVEL_OK);
      }
    }
    ASSERT_EQ(morvel_plan_run(plan.get()), MORVEL_OK) << morvel_plan_error_message(plan.get());
    EXPECT_EQ(std::string(morvel_plan_report(plan.get())).compare(0, 5, "sound"), 0);
    ASSERT_EQ(morvel_plan_files(plan.get(), keep, kept), MORVEL_OK);
    // A second walk over the same finished plan. The callback's own 5 has to come back as the
    // result, with no call after it.
    kept_files stopped;
    stopped.stop_after = 2;
    EXPECT_EQ(morvel_plan_files(plan.get(), keep, &stopped), 5);
    EXPECT_EQ(stopped.names.size(), 2u);
  }
  // The four files of the set come first, then a preview for each sound in the order added. The
  // first is named from its file without folder or extension, the second from name=Second in lower
  // case.
  EXPECT_EQ(from_memory.names,
            (std::vector<std::string>{"samples.bin", "samples.s", "samples.h", "samples.json",
                                      "one.preview.wav", "second.preview.wav"}));
  EXPECT_EQ(from_memory.names, from_callbacks.names);
  EXPECT_EQ(from_memory.contents, from_callbacks.contents);
  EXPECT_LE(from_memory.contents[0].size(), 2048u);
}

// Settings are named by the library's names, or by a front end's, as the converter's options are.
TEST(PlanLibrary, RefusesWithMessagesThatNameItsSettings) {
  const plan_ptr plan = new_plan();
  EXPECT_EQ(morvel_plan_set(plan.get(), "base", "$C001x"), MORVEL_E_SETTING);
  EXPECT_STREQ(morvel_plan_error_message(plan.get()), "morvel: bad value '$C001x' for base\n");
  // Indexed by morvel_plan_setting: 2 is the base, 4 the banks, 5 the bank size. A setting whose
  // entry is null or past the sixth keeps the library's name, as budget does below.
  const char* const names[] = {nullptr, nullptr, "the base", nullptr, "--banks", "--bank-size"};
  EXPECT_STREQ(morvel_plan_error_message_named(plan.get(), names, 6),
               "morvel: bad value '$C001x' for the base\n");
  for (int setting = MORVEL_PLAN_REGION; setting <= MORVEL_PLAN_THREADS; ++setting) {
    ASSERT_NE(morvel_plan_setting_name(static_cast<morvel_plan_setting>(setting)), nullptr);
  }
  EXPECT_STREQ(morvel_plan_setting_name(MORVEL_PLAN_BANK_SIZE), "bank-size");
  EXPECT_EQ(morvel_plan_setting_name(static_cast<morvel_plan_setting>(MORVEL_PLAN_THREADS + 1)),
            nullptr);
  {
    // A plan of its own, so that the outer one keeps no banks setting and no sound. The message
    // names two settings, and each must be replaced.
    const plan_ptr banked = new_plan();
    ASSERT_EQ(morvel_plan_set(banked.get(), "banks", "2"), MORVEL_OK);
    ASSERT_EQ(morvel_plan_add_sound(banked.get(), "a.wav", nullptr), MORVEL_OK);
    EXPECT_EQ(morvel_plan_run(banked.get()), MORVEL_E_USAGE);
    EXPECT_STREQ(morvel_plan_error_message(banked.get()),
                 "morvel: banks needs bank-size 4k, 8k or 16k\n");
    EXPECT_STREQ(morvel_plan_error_message_named(banked.get(), names, 6),
                 "morvel: --banks needs --bank-size 4k, 8k or 16k\n");
  }
  // Text from outside is shown as given, though it holds the bytes that mark a setting or an
  // option in a message, before a byte that names one or none.
  const struct {
    // A hex escape takes in every hex digit after it, so the character that follows one in these
    // strings must not be such a digit; here it is a quote, a dot or a backslash.
    const char* value;
    const char* shown;
  } values[] = {{"\x1e\x86", "morvel: bad value '\x1e\x86' for budget\n"},
                {"\x1e\x03", "morvel: bad value '\x1e\x03' for budget\n"},
                {"\x1f\x04\x1e\x7f", "morvel: bad value '\x1f\x04\x1e\x7f' for budget\n"}};
  for (const auto& v : values) {
    EXPECT_EQ(morvel_plan_set(plan.get(), "budget", v.value), MORVEL_E_SETTING);
    EXPECT_STREQ(morvel_plan_error_message(plan.get()), v.shown);
    EXPECT_STREQ(morvel_plan_error_message_named(plan.get(), names, 6), v.shown);
  }
  const std::string marked = "a\x1e\x02.wav speed=2\n";
  EXPECT_EQ(morvel_plan_add_list(plan.get(), "set\x1f\x04.txt", marked.data(), marked.size()),
            MORVEL_E_USAGE);
  EXPECT_STREQ(morvel_plan_error_message(plan.get()),
               "morvel: set\x1f\x04.txt:1: unknown setting 'speed=2'\n");
  EXPECT_EQ(morvel_plan_add_sound(plan.get(), "b\x1e\x03.wav", "speed=2"), MORVEL_E_USAGE);
  EXPECT_STREQ(morvel_plan_error_message(plan.get()),
               "morvel: b\x1e\x03.wav: unknown setting 'speed=2'\n");
  EXPECT_EQ(morvel_plan_set(plan.get(), "speed", "1"), MORVEL_E_SETTING);
  EXPECT_EQ(morvel_plan_set(plan.get(), "previews", "yes"), MORVEL_E_SETTING);
  const std::string list = "a.wav\nb.wav rate=99\n";
  EXPECT_EQ(morvel_plan_add_list(plan.get(), "set.txt", list.data(), list.size()), MORVEL_E_USAGE);
  EXPECT_STREQ(morvel_plan_error_message(plan.get()),
               "morvel: set.txt:2: bad rate index '99' for rate=: 0 to 15\n");
  // A refused list adds nothing, not even a.wav, whose own line is good.
  EXPECT_EQ(morvel_plan_sound_count(plan.get()), 0u);
  EXPECT_EQ(morvel_plan_add_sound(plan.get(), "c.wav", "loop=yes"), MORVEL_E_USAGE);
  EXPECT_STREQ(morvel_plan_error_message(plan.get()),
               "morvel: c.wav: unknown setting 'loop=yes'\n");
  // Every sound so far was refused, so this runs an empty plan. The next sound added therefore
  // gets index 0.
  EXPECT_EQ(morvel_plan_run(plan.get()), MORVEL_E_USAGE);
  // The converter's refusal of a sound, its name as given.
  ASSERT_EQ(morvel_plan_add_sound(plan.get(), "not-a-sound\x1f\x04\x1e\x03.wav", nullptr),
            MORVEL_OK);
  const std::string text = "hello";
  ASSERT_EQ(morvel_plan_give_memory(plan.get(), 0, text.data(), text.size()), MORVEL_OK);
  EXPECT_EQ(morvel_plan_run(plan.get()), MORVEL_E_OPEN_INPUT);
  // Compares only the fixed start: 24 characters up to the newline, 19 of the name and 2 for the
  // colon and space make 45. The reason that follows is left open.
  EXPECT_EQ(std::string(morvel_plan_error_message(plan.get()))
                .compare(0, 45, "couldn't open wave file\nnot-a-sound\x1f\x04\x1e\x03.wav: "),
            0)
      << morvel_plan_error_message(plan.get());
  EXPECT_STREQ(morvel_plan_report(plan.get()), "");
  EXPECT_EQ(morvel_plan_room(plan.get()), 0u);
}

// What a picture of the memory spans from the base: up to the vectors, or a bank's window.
TEST(PlanLibrary, TellsTheRoomFromTheBase) {
  struct row {
    std::vector<std::pair<const char*, const char*>> settings;
    unsigned long room;
  };
  // With no settings the room is that of a base at $C000. A budget of 1k doesn't shrink it. A 4k
  // bank at $E000 ends at $F000, below the vectors, and counts in full, while a 16k bank at $C000
  // would reach $10000 and is cut at $FFFA, to 16378 bytes.
  const std::vector<row> rows = {
      {{}, 0xFFFA - 0xC000},
      {{{"base", "$E000"}, {"budget", "1k"}}, 0xFFFA - 0xE000},
      {{{"base", "$E000"}, {"banks", "2"}, {"bank-size", "4k"}}, 4096},
      {{{"base", "$C000"}, {"banks", "3"}, {"bank-size", "16k"}}, 0xFFFA - 0xC000},
  };
  const bytes sound = chirp(2000);
  for (const row& r : rows) {
    const plan_ptr plan = new_plan();
    for (const auto& [name, value] : r.settings) {
      ASSERT_EQ(morvel_plan_set(plan.get(), name, value), MORVEL_OK) << name;
    }
    ASSERT_EQ(morvel_plan_add_sound(plan.get(), "one.wav", nullptr), MORVEL_OK);
    ASSERT_EQ(morvel_plan_give_memory(plan.get(), 0, sound.data(), sound.size()), MORVEL_OK);
    ASSERT_EQ(morvel_plan_run(plan.get()), MORVEL_OK) << morvel_plan_error_message(plan.get());
    EXPECT_EQ(morvel_plan_room(plan.get()), r.room) << r.settings.size();
  }
}

}  // namespace
}  // namespace morvel::test
