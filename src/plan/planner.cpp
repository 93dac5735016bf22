/*
 * Runs the whole planning of a set, from raw sound files to a laid-out plan, and stops at the
 * first step that fails with a code and a message. The memory settings are checked before any
 * sound is prepared, so a bad base or budget costs no encoding. Requests, files, prepared sounds,
 * names and candidates all share one index per sound, so files needs an entry for every request.
 */
#include "plan/planner.h"

#include "dmc/chip_memory.h"
#include "lib/messages.h"
#include "morvel/morvel.h"
#include "plan/labels.h"
#include "plan/plan_layout.h"
#include "plan/plan_memory.h"
#include "plan/sound_encoding.h"

namespace morvel {

int make_plan(const std::vector<plan_sound>& requests, const std::vector<sound_file_bytes>& files,
              const plan_settings& settings, made_plan& made, std::string& message) {
  plan_memory memory;
  if (!check_memory(settings, memory, message)) {
    message = "morvel: " + message + "\n";
    return MORVEL_E_USAGE;
  }
  std::vector<prepared_sound> prepared(requests.size());
  std::vector<std::string> names;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    if (const int code =
            prepare_sound(files[i].data, files[i].size, requests[i], prepared[i], message);
        code != 0) {
      return code;
    }
    names.push_back(
        label_of(requests[i].name.empty() ? file_stem(requests[i].source) : requests[i].name));
  }
  if (const int code = encode_all(prepared, requests, settings, made.candidates, message);
      code != 0) {
    return code;
  }
  // Has to come before the fit: a sound without candidates would make it fail too, and the user
  // would be told that the set is too large instead of which loop is too long.
  for (std::size_t i = 0; i < requests.size(); ++i) {
    if (made.candidates[i].empty()) {
      message = "morvel: the loop of " + plan_literal_text(requests[i].source) +
                " is longer than " + std::to_string(sample_bytes_max) +
                " bytes at every rate that it allows, and the chip loops one sample\n";
      return MORVEL_E_PLAN_FIT;
    }
  }
  set_fit fit;
  if (!fit_set(made.candidates, settings, memory, fit)) {
    message = "morvel: " + set_too_large_text(made.candidates, names, memory, settings) + "\n";
    return MORVEL_E_PLAN_FIT;
  }
  // The result points into made.candidates, so those must not change afterwards, and a copy of
  // made would still point into the original's candidates.
  made.result = lay_out(made.candidates, requests, names, settings, memory, fit);
  return MORVEL_OK;
}

}  // namespace morvel
