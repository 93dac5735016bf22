// The planner's entry points: a thin layer over src/plan, which holds its rules.
#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "dmc/chip_memory.h"
#include "lib/converter.h"
#include "lib/input_source.h"
#include "lib/messages.h"
#include "morvel/morvel.h"
#include "plan/list_file.h"
#include "plan/plan_outputs.h"
#include "plan/plan_setting.h"
#include "plan/planner.h"

// sounds, files and read run in parallel: one index means the same sound in all three. read holds
// the bytes whose address goes into files. Adding sounds may move the outer vector, but a moved
// std::vector keeps its heap buffer, so those addresses stay good.
struct morvel_plan {
  morvel::plan_settings settings;
  bool previews = false;
  std::vector<morvel::plan_sound> sounds;
  std::vector<morvel::sound_file_bytes> files;
  std::vector<std::vector<std::uint8_t>> read;  // the files read through callbacks
  morvel::made_plan made;
  bool planned = false;
  std::string report;
  std::string error;          // with its settings' marks
  mutable std::string shown;  // the error as it was last asked for
};

namespace morvel {

namespace {

// Runs an entry point so that no exception leaves it.
template <typename work>
int plan_guarded(const morvel_plan& plan, work&& run) noexcept {
#if defined(__cpp_exceptions)
  // Any standard exception is reported as a lack of memory. The cast lets entry points that take a
  // const plan leave their message too.
  try {
    return run();
  } catch (const std::exception&) {
    const_cast<morvel_plan&>(plan).error = morvel_code_heading(MORVEL_E_MEMORY);
    return MORVEL_E_MEMORY;
  }
#else
  static_cast<void>(plan);
  return run();
#endif
}

// Returns the code it was given, so that a caller can store the message and leave in one
// statement.
int plan_fail(morvel_plan& plan, int code, std::string message) {
  plan.error = std::move(message);
  return code;
}

// "morvel: bad value 'VALUE' for NAME", the setting by its mark where it is one.
std::string bad_setting_text(const char* value, const std::string& key) {
  std::string name = "'" + plan_literal_text(key) + "'";
  // Settings are numbered from 1, and the first null name ends them. A key that matches none keeps
  // its quoted name.
  for (int setting = 1; plan_setting_name(setting) != nullptr; ++setting) {
    if (key == plan_setting_name(setting)) {
      name = plan_setting_word(static_cast<morvel_plan_setting>(setting));
    }
  }
  return "morvel: bad value '" + plan_literal_text(value) + "' for " + name + "\n";
}

// Adds a sound; the files follow later.
void add(morvel_plan& plan, const plan_sound& sound) {
  // All three vectors must grow together, since the give functions check an index against sounds
  // alone.
  plan.sounds.push_back(sound);
  plan.files.emplace_back();
  plan.read.emplace_back();
}

}  // namespace

}  // namespace morvel

extern "C" {

morvel_plan* morvel_plan_new(void) {
  return new (std::nothrow) morvel_plan;
}

void morvel_plan_free(morvel_plan* plan) {
  delete plan;
}

int morvel_plan_set(morvel_plan* plan, const char* name, const char* value) {
  return morvel::plan_guarded(*plan, [&]() -> int {
    const std::string key = name;
    // previews belongs to the plan and not to plan_settings, so it is taken here, and just as "0"
    // or "1". A value such as "2" or "01" falls through to the next test, which refuses it without
    // asking set_plan_setting.
    if (key == "previews" && (std::string(value) == "0" || std::string(value) == "1")) {
      plan->previews = value[0] == '1';
      return MORVEL_OK;
    }
    if (key == "previews" || !morvel::set_plan_setting(plan->settings, name, value)) {
      return morvel::plan_fail(*plan, MORVEL_E_SETTING, morvel::bad_setting_text(value, key));
    }
    return MORVEL_OK;
  });
}

int morvel_plan_add_list(morvel_plan* plan, const char* list_name, const char* text, size_t size) {
  return morvel::plan_guarded(*plan, [&]() -> int {
    // Parsed into a local list first, so a mistake anywhere in the text leaves the plan's sounds
    // as they were.
    std::vector<morvel::plan_sound> sounds;
    std::string mistake;
    if (!morvel::parse_list(std::string(text, size), list_name, sounds, mistake)) {
      return morvel::plan_fail(
          *plan, MORVEL_E_USAGE,
          morvel::usage_mistake_text(morvel::plan_literal_text(mistake).c_str()));
    }
    for (const morvel::plan_sound& sound : sounds) {
      morvel::add(*plan, sound);
    }
    return MORVEL_OK;
  });
}

int morvel_plan_add_sound(morvel_plan* plan, const char* source, const char* settings) {
  return morvel::plan_guarded(*plan, [&]() -> int {
    morvel::plan_sound sound;
    sound.source = source;
    // Null settings leave the sound at its defaults. An empty text means that the settings were
    // taken.
    const std::string wrong =
        settings != nullptr ? morvel::take_sound_settings(settings, sound) : "";
    if (!wrong.empty()) {
      return morvel::plan_fail(*plan, MORVEL_E_USAGE,
                               morvel::usage_mistake_text(
                                   morvel::plan_literal_text(sound.source + ": " + wrong).c_str()));
    }
    morvel::add(*plan, sound);
    return MORVEL_OK;
  });
}

size_t morvel_plan_sound_count(const morvel_plan* plan) {
  return plan->sounds.size();
}

const char* morvel_plan_sound_source(const morvel_plan* plan, size_t index) {
  // The text belongs to the plan's sound. Adding sounds can move it, so the pointer shouldn't be
  // kept across an add.
  return index < plan->sounds.size() ? plan->sounds[index].source.c_str() : "";
}

int morvel_plan_give_memory(morvel_plan* plan, size_t index, const void* file, size_t size) {
  // Indexes count from 0 in the order of adding: with three sounds, 3 is refused.
  if (index >= plan->sounds.size()) {
    return morvel::plan_fail(*plan, MORVEL_E_STATE, "morvel: no such sound\n");
  }
  plan->files[index] = {file, size};
  return MORVEL_OK;
}

int morvel_plan_give_input(morvel_plan* plan, size_t index, const morvel_input* input) {
  return morvel::plan_guarded(*plan, [&]() -> int {
    if (index >= plan->sounds.size()) {
      return morvel::plan_fail(*plan, MORVEL_E_STATE, "morvel: no such sound\n");
    }
    const morvel_input defaults = MORVEL_INPUT_INIT;
    const morvel_input given = morvel::copied_by_size(*input, defaults);
    if (given.read == nullptr) {
      return morvel::plan_fail(*plan, MORVEL_E_OPEN_INPUT,
                               morvel::plan_copy_text(morvel::open_failure_text(
                                   plan->sounds[index].source.c_str(), "no read callback")));
    }
    std::vector<std::uint8_t>& bytes = plan->read[index];
    bytes.clear();
    unsigned char block[65536];
    // A short read doesn't end the input; a successful read of no bytes does. An input of 150000
    // bytes may come as 65536, 65536 and 18928, followed by a 0.
    for (;;) {
      std::size_t got = 0;
      if (const int error = given.read(given.client, block, sizeof block, &got); error != 0) {
        return morvel::plan_fail(
            *plan, MORVEL_E_READ_INPUT,
            morvel::plan_copy_text(morvel::failure_text(
                MORVEL_E_READ_INPUT, plan->sounds[index].source.c_str(), error)));
      }
      if (got == 0) {
        break;
      }
      // The min keeps the copy inside block even if the callback reports more than it was offered.
      bytes.insert(bytes.end(), block, block + std::min(got, sizeof block));
    }
    // Taken after the loop, because each insert may move the buffer.
    plan->files[index] = {bytes.data(), bytes.size()};
    return MORVEL_OK;
  });
}

int morvel_plan_run(morvel_plan* plan) {
  return morvel::plan_guarded(*plan, [&]() -> int {
    // Cleared first, so that after a failed run the report is empty, the room is 0 and no files
    // are written, even if an earlier run succeeded.
    plan->planned = false;
    if (plan->sounds.empty()) {
      return morvel::plan_fail(*plan, MORVEL_E_USAGE,
                               morvel::usage_mistake_text("a plan needs a sound at least"));
    }
    // make_plan is handed the plan's error to fill, so its code is returned as it is, without
    // plan_fail.
    const int code =
        morvel::make_plan(plan->sounds, plan->files, plan->settings, plan->made, plan->error);
    if (code != MORVEL_OK) {
      return code;
    }
    plan->report = morvel::report_text(plan->made.result);
    plan->planned = true;
    return MORVEL_OK;
  });
}

const char* morvel_plan_report(const morvel_plan* plan) {
  // The pointer leads into the plan's own string, which the next successful run replaces.
  return plan->planned ? plan->report.c_str() : "";
}

unsigned long morvel_plan_room(const morvel_plan* plan) {
  if (!plan->planned) {
    return 0;
  }
  const morvel::plan_result& result = plan->made.result;
  // With banks the room is the capacity found by the planner; without them it is the distance from
  // the base to the end of the sample area. A base 0x1000 below that end gives 4096.
  return result.settings.banks != 0 ? result.bank_capacity
                                    : morvel::sample_area_end - result.settings.base;
}

int morvel_plan_files(const morvel_plan* plan, morvel_plan_file_fn write_file, void* client) {
  return morvel::plan_guarded(*plan, [&]() -> int {
    if (!plan->planned) {
      return MORVEL_E_STATE;
    }
    std::vector<morvel::named_output> outputs;
    // Every output is made before the first is handed over, so a failure here means that
    // write_file was never called. previews is read now and not in the run, so it can be changed
    // between the two without planning again.
    const int code = morvel::make_outputs(plan->made.result, plan->previews, outputs,
                                          const_cast<morvel_plan*>(plan)->error);
    if (code != MORVEL_OK) {
      return code;
    }
    for (const morvel::named_output& out : outputs) {
      // The name and bytes live until this function returns, so the callback must write or copy
      // them during the call. A nonzero result stops the loop and is returned unchanged; files
      // already handed over are not taken back.
      if (const int written =
              write_file(client, out.name.c_str(), out.bytes.data(), out.bytes.size());
          written != 0) {
        return written;
      }
    }
    return MORVEL_OK;
  });
}

const char* morvel_plan_error_message(const morvel_plan* plan) {
  // No names are given, so the marks are rendered without any from the caller.
  return morvel_plan_error_message_named(plan, nullptr, 0);
}

const char* morvel_plan_error_message_named(const morvel_plan* plan, const char* const* names,
                                            size_t count) {
#if defined(__cpp_exceptions)
  try {
    // error keeps its marks, so the same failure can be rendered again with other names. The
    // result is stored in shown, and the returned pointer holds until a message is next asked for,
    // through either function.
    plan->shown = morvel::render_plan_text(plan->error, names, count);
  } catch (const std::bad_alloc&) {
    return morvel::out_of_memory_text();
  }
#else
  plan->shown = morvel::render_plan_text(plan->error, names, count);
#endif
  return plan->shown.c_str();
}

const char* morvel_plan_setting_name(morvel_plan_setting setting) {
  // A caller can list the settings by counting up from 1 until null comes back, as
  // bad_setting_text does.
  return morvel::plan_setting_name(setting);
}

}  // extern "C"
