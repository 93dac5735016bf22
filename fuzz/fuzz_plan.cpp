// Fuzz target over the planner's public API: the input (plan_input.h) holds the settings, a list
// file's text, one sound's settings and up to three sound files. The plan is made twice, its
// files given once in memory and once through callbacks, and must come out the same. Then:
//   - every call returns 0 or a named failure, and a failure leaves a message that ends a line;
//   - a refused list or sound adds none, a file for a sound that is not there is refused, and
//     before a run (or after a failed one) there are no files and no report;
//   - a plan's files hold together (plan_checks.h), and a plan run again makes the same files.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "morvel/morvel.h"
#include "plan_checks.h"
#include "plan_input.h"
#include "sound_memory.h"

namespace {

using namespace morvel::fuzz;

struct made_plan {
  int code = 0;
  std::vector<named_file> files;
};

struct piece_reader {
  const bytes* file = nullptr;
  std::size_t piece = 1;
  std::size_t at = 0;
};

int read_piece(void* client, unsigned char* dest, size_t count, size_t* got) {
  piece_reader& r = *static_cast<piece_reader*>(client);
  const std::size_t n = std::min({count, r.piece, r.file->size() - r.at});
  if (n != 0) {
    std::memcpy(dest, r.file->data() + r.at, n);
  }
  r.at += n;
  *got = n;
  return 0;
}

int keep_file(void* client, const char* name, const unsigned char* data, size_t count) {
  static_cast<std::vector<named_file>*>(client)->push_back({name, bytes(data, data + count)});
  return 0;
}

std::vector<named_file> files_of(const morvel_plan* plan) {
  std::vector<named_file> files;
  const int code = morvel_plan_files(plan, keep_file, &files);
  require_plan_code(plan, code);
  plan_require(code == 0, "a plan that ran gave no files");
  return files;
}

// What a plan that has not run gives: MORVEL_E_STATE from the files, without a message of its
// own, as every query of a result before there is one.
void require_not_run(const morvel_plan* plan) {
  std::vector<named_file> files;
  plan_require(morvel_plan_files(plan, keep_file, &files) == MORVEL_E_STATE && files.empty(),
               "files of a plan that did not run");
  plan_require(morvel_plan_report(plan)[0] == '\0' && morvel_plan_room(plan) == 0,
               "a report of a plan that did not run");
}

void add_sounds(morvel_plan* plan, const plan_input& input) {
  int code = morvel_plan_add_list(plan, "set.txt", input.list.data(), input.list.size());
  require_plan_code(plan, code);
  plan_require(code == 0 || morvel_plan_sound_count(plan) == 0, "a refused list added sounds");
  if ((input.controls & plan_one_sound) != 0) {
    const std::size_t before = morvel_plan_sound_count(plan);
    code = morvel_plan_add_sound(plan, "one.wav", input.one_sound.c_str());
    require_plan_code(plan, code);
    plan_require(morvel_plan_sound_count(plan) == before + (code == 0 ? 1 : 0),
                 "a sound was added otherwise than its code says");
  }
}

void give_files(morvel_plan* plan, const plan_input& input, bool by_callbacks,
                std::vector<piece_reader>& readers) {
  readers.resize(input.files.size());
  for (std::size_t i = 0; i < input.files.size(); ++i) {
    int code = 0;
    if (by_callbacks) {
      readers[i] = {&input.files[i], plan_piece_size(input.controls), 0};
      morvel_input in = MORVEL_INPUT_INIT;
      in.client = &readers[i];
      in.read = read_piece;
      code = morvel_plan_give_input(plan, i, &in);
    } else {
      code = morvel_plan_give_memory(plan, i, input.files[i].data(), input.files[i].size());
    }
    require_plan_code(plan, code);
    plan_require((code == 0) == (i < morvel_plan_sound_count(plan)),
                 "a file was taken otherwise than for a sound of the plan");
  }
}

made_plan make(const plan_input& input, bool by_callbacks) {
  morvel_plan* const plan = morvel_plan_new();
  plan_require(plan != nullptr, "no plan");
  for (const auto& [name, value] : input.settings) {
    require_plan_code(plan, morvel_plan_set(plan, name.c_str(), value.c_str()));
  }
  add_sounds(plan, input);
  if ((input.controls & plan_early_calls) != 0) {
    require_not_run(plan);
  }
  std::vector<piece_reader> readers;
  give_files(plan, input, by_callbacks, readers);
  made_plan made;
  made.code = morvel_plan_run(plan);
  require_plan_code(plan, made.code);
  if (made.code != 0) {
    require_not_run(plan);
  } else {
    made.files = files_of(plan);
    require_plan_files(made.files, morvel_plan_sound_count(plan));
    plan_require(morvel_plan_report(plan)[0] != '\0' && morvel_plan_room(plan) > 0,
                 "a plan that ran has no report or no room");
    if ((input.controls & plan_run_twice) != 0) {
      plan_require(morvel_plan_run(plan) == 0 && files_of(plan) == made.files,
                   "a plan run again made other files");
    }
  }
  morvel_plan_free(plan);
  return made;
}

// The most bits that a sound makes at the chip's highest rate (a little over 33 kHz), so that
// every encoding of every rate stays quick. A file that declares no rate is let through: no
// sound comes of it.
constexpr double most_bits = 5e4;
constexpr double highest_chip_rate = 33300;

bool quick(const bytes& file) {
  const declared_sound declared = declared_by(file);
  const double rate =
      declared.rate > 0 ? declared.rate : morvel_sound_file_rate(file.data(), file.size());
  const double frames = std::max(static_cast<double>(declared.frames), double(file.size()));
  return rate <= 0 || frames * std::max(highest_chip_rate / rate, 1.0) <= most_bits;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > plan_input_max) {
    return 0;
  }
  const plan_input input = read_plan_input(data, size);
  if (!std::all_of(input.files.begin(), input.files.end(), quick)) {
    return 0;
  }
  const bool by_callbacks = (input.controls & plan_by_callbacks) != 0;
  const made_plan first = make(input, by_callbacks);
  const made_plan second = make(input, !by_callbacks);
  plan_require(first.code == second.code && first.files == second.files,
               "the same plan made other files, or failed otherwise");
  return 0;
}
