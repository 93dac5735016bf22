// morvel plan: the options, the list, the sounds read whole, the plan made in memory, then every
// file written, or none, and the report.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "cli/messages.h"
#include "cli/options.h"
#include "cli/plan_files.h"
#include "cli/plan_options.h"
#include "cli/run.h"

namespace morvel {

namespace {

// The hint follows the message directly, so the message must bring its own newline.
int report_plan_usage_message(const char* message) {
  std::fprintf(stderr, "%sTry 'morvel plan --help' for more information.\n", message);
  return 1;
}

// Adds the prefix and newline that a bare line lacks; messages that the plan words itself go
// straight to report_plan_usage_message.
int report_plan_usage(const std::string& line) {
  return report_plan_usage_message(("morvel: " + line + "\n").c_str());
}

// Any code but the two named ones counts as a bad value: value "x" for --banks gives "bad value
// 'x' for --banks".
int report_plan_option(int code, const std::string& name, const std::string& value) {
  switch (code) {
    case option_unknown:
      return report_plan_usage("unknown option '" + name + "'");
    case option_missing_value:
      return report_plan_usage("option '" + name + "' needs a value");
    default:
      return report_plan_usage("bad value '" + value + "' for " + name);
  }
}

// The planner's settings as morvel plan writes them, by setting number; it has no options for
// the others.
constexpr const char* setting_names[] = {
    nullptr,   "--region",  "--base",           "--budget", "--banks",    "--bank-size",
    "--level", "--segment", "--tables-segment", nullptr,    "--previews", nullptr,
};
// Taken from the array, so the count passed with the names follows any entry added or removed.
constexpr std::size_t setting_name_count = sizeof setting_names / sizeof setting_names[0];

// Call it straight after the failed read, because another library call in between could change
// errno.
int report_unreadable(const std::string& path) {
  std::fprintf(stderr, "morvel: couldn't read %s: %s\n", path.c_str(), std::strerror(errno));
  return 1;
}

// The sounds: the list file's lines, then the arguments with the set's defaults; each read
// whole and given to the plan.
int gather_sounds(const plan_options& chosen, morvel_plan* plan, std::vector<read_input>& inputs) {
  if (chosen.list_path != nullptr) {
    inputs.emplace_back();
    inputs.back().path = chosen.list_path;
    if (read_whole(inputs.back()) != 0) {
      return report_unreadable(chosen.list_path);
    }
    const std::vector<std::uint8_t>& text = inputs.back().bytes;
    // The list goes in before the sounds from the arguments. A rejected list is reported as a
    // usage error, with the plan's message naming settings by their options.
    if (morvel_plan_add_list(plan, chosen.list_path, reinterpret_cast<const char*>(text.data()),
                             text.size()) != 0) {
      return report_plan_usage_message(
          morvel_plan_error_message_named(plan, setting_names, setting_name_count));
    }
  }
  for (char* sound : chosen.sounds) {
    static_cast<void>(morvel_plan_add_sound(plan, sound, nullptr));
  }
  // The plan's own count covers the sounds from the list as well as those from the arguments, and
  // index i is the plan's number for the sound.
  for (std::size_t i = 0; i < morvel_plan_sound_count(plan); ++i) {
    inputs.emplace_back();
    inputs.back().path = morvel_plan_sound_source(plan, i);
    if (read_whole(inputs.back()) != 0) {
      return report_unreadable(inputs.back().path);
    }
  }
  // The sounds are the last entries of inputs, after the list file if there is one. With a list
  // and three sounds, inputs holds four entries and first is 1, so inputs[1] belongs to sound 0.
  // The bytes are handed over in a second loop, once inputs has stopped growing.
  const std::size_t first = inputs.size() - morvel_plan_sound_count(plan);
  for (std::size_t i = first; i < inputs.size(); ++i) {
    static_cast<void>(
        morvel_plan_give_memory(plan, i - first, inputs[i].bytes.data(), inputs[i].bytes.size()));
  }
  return 0;
}

// The folder must not be empty, since its last character is read. Both "out" and "out/" give
// "out/name".
std::string in_folder(const std::string& folder, const std::string& name) {
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

struct gathered_files {
  const std::string* folder;
  std::vector<planned_file> files;
};

// The callback for morvel_plan_files, whose client is a gathered_files. It copies the name and
// bytes into memory, writes nothing to disk and returns 0 each time.
int keep_file(void* client, const char* name, const unsigned char* bytes, size_t count) {
  gathered_files& gathered = *static_cast<gathered_files*>(client);
  gathered.files.push_back({in_folder(*gathered.folder, name), {bytes, bytes + count}});
  return 0;
}

}  // namespace

int run_plan(int argc, char** argv) {
  // Frees the plan on every return below, early ones included.
  const std::unique_ptr<morvel_plan, void (*)(morvel_plan*)> owned(morvel_plan_new(),
                                                                   morvel_plan_free);
  morvel_plan* const plan = owned.get();
  if (plan == nullptr) {
    std::fputs(morvel_code_heading(MORVEL_E_MEMORY), stderr);
    return 1;
  }
  plan_options chosen;
  std::string name;
  std::string value;
  if (const int code = parse_plan_options(argc, argv, chosen, plan, name, value); code != 0) {
    return report_plan_option(code, name, value);
  }
  // Tested before the check for sounds, so that asking for help needs none.
  if (chosen.help) {
    return print_plan_help();
  }
  if (chosen.list_path == nullptr && chosen.sounds.empty()) {
    return report_plan_usage("plan needs sounds: morvel plan [options] SOUND... or --list FILE");
  }
  // Declared here so that the bytes given to the plan outlive the run, and so that the outputs can
  // be compared with every file read.
  std::vector<read_input> inputs;
  if (const int status = gather_sounds(chosen, plan, inputs); status != 0) {
    return status;
  }
  gathered_files gathered{&chosen.out_dir, {}};
  // The files are asked for only if the run succeeded; either failure leaves its message in the
  // plan.
  if (morvel_plan_run(plan) != 0 || morvel_plan_files(plan, keep_file, &gathered) != 0) {
    std::fputs(morvel_plan_error_message_named(plan, setting_names, setting_name_count), stderr);
    return 1;
  }
  const std::vector<planned_file>& outputs = gathered.files;
  // All outputs are checked before the first is written, so one clash stops the whole set.
  if (const planned_file* over = output_over_input(outputs, inputs); over != nullptr) {
    std::fprintf(stderr, "morvel: %s is one of the planner's inputs: it is not written over\n",
                 over->path.c_str());
    return 1;
  }
  if (write_all(outputs) != 0) {
    return 1;
  }
  // Printed last, so standard output carries no report when an earlier step fails.
  std::fputs(morvel_plan_report(plan), stdout);
  return 0;
}

}  // namespace morvel
