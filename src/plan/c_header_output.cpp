// samples.h for C: each part's registers as macros, and a table of them in the order of
// samples.json.
#include <cstdio>

#include "plan/plan_outputs.h"

namespace morvel {

namespace {

// Only a to z change, so a label's digits and underscores pass as they are: kick_1 becomes KICK_1.
std::string upper(const std::string& label) {
  std::string text = label;
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return text;
}

// The value is padded to at least two hex digits, 15 giving 0x0F. A 32-bit value at its longest
// takes 13 bytes with the space, 0x, line end and closing null, within the 16 of the buffer.
std::string define(const std::string& name, unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, " 0x%02X\n", value);
  return "#define " + name + text;
}

}  // namespace

std::string c_header_text(const plan_result& plan) {
  const std::vector<const planned_part*> parts = parts_in_order(plan);
  std::string text =
      "/* A sample set made by morvel plan: each part's $4010, $4011, $4012 and $4013 values and\n"
      " * its bank. */\n"
      "#ifndef MORVEL_SAMPLES_H\n"
      "#define MORVEL_SAMPLES_H\n\n"
      "#define SAMPLE_COUNT " +
      std::to_string(parts.size()) + "\n\n";
  // Five macros for each part, named from its label alone, so two parts of equal labels would
  // define the same names twice.
  for (const planned_part* part : parts) {
    const std::string name = "SAMPLE_" + upper(part->label);
    text += define(name + "_RATE", part->reg_4010) + define(name + "_DAC", part->reg_4011) +
            define(name + "_ADDR", part->reg_4012) + define(name + "_LEN", part->reg_4013) +
            define(name + "_BANK", static_cast<unsigned>(part->bank));
  }
  text +=
      "\ntypedef struct sample_registers {\n"
      "  unsigned char rate, dac, addr, len, bank;\n"
      "} sample_registers;\n\n"
      "static const sample_registers sample_table[SAMPLE_COUNT] = {\n";
  // The rows name the macros instead of repeating the numbers, so the name must be built here just
  // as in the loop above. Both loops walk the same parts, which keeps the number of rows equal to
  // SAMPLE_COUNT.
  for (const planned_part* part : parts) {
    const std::string name = "SAMPLE_" + upper(part->label);
    text += "    {" + name + "_RATE, " + name + "_DAC, " + name + "_ADDR, " + name + "_LEN, " +
            name + "_BANK},\n";
  }
  return text + "};\n\n#endif\n";
}

}  // namespace morvel
