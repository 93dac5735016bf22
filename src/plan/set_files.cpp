// The set's files in memory, named as they are written: the bytes of each bank, samples.s,
// samples.h, samples.json, and the previews when asked.
#include <memory>

#include "plan/converter_rules.h"
#include "plan/plan_outputs.h"

namespace morvel {

int make_outputs(const plan_result& plan, bool previews, std::vector<named_output>& outputs,
                 std::string& message) {
  for (const bank_use& bank : plan.banks) {
    outputs.push_back({bank.file, bank_bytes_of(plan, bank.index)});
  }
  const auto text_file = [&](const char* name, const std::string& text) {
    outputs.push_back({name, {text.begin(), text.end()}});
  };
  text_file("samples.s", assembler_text(plan));
  text_file("samples.h", c_header_text(plan));
  text_file("samples.json", json_text(plan));
  if (!previews) {
    return MORVEL_OK;
  }
  for (const planned_sound& sound : plan.sounds) {
    // As decomp.wav is: the stream decoded at its rate from the set's level.
    const std::unique_ptr<morvel_converter, void (*)(morvel_converter*)> c(morvel_converter_new(),
                                                                           morvel_converter_free);
    if (c == nullptr) {
      message = morvel_code_heading(MORVEL_E_MEMORY);
      return MORVEL_E_MEMORY;
    }
    const std::string rate = chip_rate_name({plan.settings.region, sound.chosen->index});
    morvel_buffer wave{};
    static_cast<void>(morvel_set_string(c.get(), MORVEL_RATE_HZ, rate.c_str()));
    static_cast<void>(morvel_set_int(c.get(), MORVEL_START_LEVEL, plan.settings.level));
    if (const int code = morvel_decode_memory(c.get(), sound.chosen->stream.data(),
                                              sound.chosen->stream.size(), &wave);
        code != MORVEL_OK) {
      message = converter_failure(*c);
      return code;
    }
    outputs.push_back({sound.name + ".preview.wav", {wave.data, wave.data + wave.size}});
    morvel_buffer_free(&wave);
  }
  return MORVEL_OK;
}

}  // namespace morvel
