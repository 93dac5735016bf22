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
#include "plan/list_file.h"
#include "plan/plan_outputs.h"
#include "plan/planner.h"

namespace morvel {

namespace {

int report_plan_usage(const std::string& line) {
  std::fprintf(stderr, "morvel: %s\nTry 'morvel plan --help' for more information.\n",
               line.c_str());
  return 1;
}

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

int report_unreadable(const std::string& path) {
  std::fprintf(stderr, "morvel: couldn't read %s: %s\n", path.c_str(), std::strerror(errno));
  return 1;
}

// The sounds: the list file's lines, or the arguments with the set's defaults.
int gather_sounds(const plan_options& chosen, std::vector<read_input>& inputs,
                  std::vector<plan_sound>& sounds) {
  if (chosen.list_path != nullptr) {
    inputs.emplace_back();
    inputs.back().path = chosen.list_path;
    if (read_whole(inputs.back()) != 0) {
      return report_unreadable(chosen.list_path);
    }
    const std::string text(inputs.back().bytes.begin(), inputs.back().bytes.end());
    std::string mistake;
    if (!parse_list(text, chosen.list_path, sounds, mistake)) {
      return report_plan_usage(mistake);
    }
  }
  for (char* sound : chosen.sounds) {
    plan_sound request;
    request.source = sound;
    sounds.push_back(request);
  }
  return 0;
}

std::string in_folder(const std::string& folder, const std::string& name) {
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The set's files, made in memory.
int make_outputs(const plan_options& chosen, const made_plan& made,
                 std::vector<planned_file>& outputs) {
  const plan_result& plan = made.result;
  for (const bank_use& bank : plan.banks) {
    outputs.push_back({in_folder(chosen.out_dir, bank.file), bank_bytes_of(plan, bank.index)});
  }
  const auto text_file = [&](const char* name, const std::string& text) {
    outputs.push_back({in_folder(chosen.out_dir, name), {text.begin(), text.end()}});
  };
  text_file("samples.s", assembler_text(plan));
  text_file("samples.h", c_header_text(plan));
  text_file("samples.json", json_text(plan));
  if (!chosen.previews) {
    return 0;
  }
  for (const planned_sound& sound : plan.sounds) {
    const std::unique_ptr<morvel_converter, void (*)(morvel_converter*)> c(morvel_converter_new(),
                                                                           morvel_converter_free);
    morvel_buffer wave{};
    const std::string rate = chip_rate_name({plan.settings.region, sound.chosen->index});
    if (c == nullptr || morvel_set_string(c.get(), MORVEL_RATE_HZ, rate.c_str()) != 0 ||
        morvel_set_int(c.get(), MORVEL_START_LEVEL, plan.settings.level) != 0 ||
        morvel_decode_memory(c.get(), sound.chosen->stream.data(), sound.chosen->stream.size(),
                             &wave) != 0) {
      std::fputs(
          c == nullptr ? morvel_code_heading(MORVEL_E_MEMORY) : morvel_error_message(c.get()),
          stderr);
      return 1;
    }
    outputs.push_back({in_folder(chosen.out_dir, sound.name + ".preview.wav"),
                       {wave.data, wave.data + wave.size}});
    morvel_buffer_free(&wave);
  }
  return 0;
}

}  // namespace

int run_plan(int argc, char** argv) {
  plan_options chosen;
  std::string name;
  std::string value;
  if (const int code = parse_plan_options(argc, argv, chosen, name, value); code != 0) {
    return report_plan_option(code, name, value);
  }
  if (chosen.help) {
    return print_plan_help();
  }
  if (chosen.list_path == nullptr && chosen.sounds.empty()) {
    return report_plan_usage("plan needs sounds: morvel plan [options] SOUND... or --list FILE");
  }
  std::vector<read_input> inputs;
  std::vector<plan_sound> sounds;
  if (const int status = gather_sounds(chosen, inputs, sounds); status != 0) {
    return status;
  }
  std::vector<sound_file_bytes> files;
  for (const plan_sound& sound : sounds) {
    inputs.emplace_back();
    inputs.back().path = sound.source;
    if (read_whole(inputs.back()) != 0) {
      return report_unreadable(sound.source);
    }
  }
  for (std::size_t i = inputs.size() - sounds.size(); i < inputs.size(); ++i) {
    files.push_back({inputs[i].bytes.data(), inputs[i].bytes.size()});
  }
  made_plan made;
  std::string message;
  if (make_plan(sounds, files, chosen.settings, made, message) != 0) {
    std::fputs(message.c_str(), stderr);
    return 1;
  }
  std::vector<planned_file> outputs;
  if (make_outputs(chosen, made, outputs) != 0) {
    return 1;
  }
  if (const planned_file* over = output_over_input(outputs, inputs); over != nullptr) {
    std::fprintf(stderr, "morvel: %s is one of the planner's inputs: it is not written over\n",
                 over->path.c_str());
    return 1;
  }
  if (write_all(outputs) != 0) {
    return 1;
  }
  std::fputs(report_text(made.result).c_str(), stdout);
  return 0;
}

}  // namespace morvel
