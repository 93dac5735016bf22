// samples.s for ca65: a segment of sample bytes per bank, each part at a 64-byte boundary
// under its exported label, and the register tables in literal numbers; .assert makes a
// segment linked elsewhere than the plan's base fail at link time.
#include <algorithm>
#include <cstdio>

#include "plan/plan_outputs.h"

namespace morvel {

namespace {

constexpr std::size_t bytes_per_line = 16;

std::string hex_byte(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "$%02X", value);
  return text;
}

std::string hex_address(std::uint32_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "$%04X", value);
  return text;
}

// A plan with banks set to 0 has one unnumbered segment; otherwise the bank's number follows the
// name, so that "DMC" and bank 2 give "DMC2".
std::string segment_of(const plan_result& plan, int bank) {
  return plan.settings.segment + (plan.settings.banks == 0 ? "" : std::to_string(bank));
}

// One table of a byte a part, in the order of the parts.
template <typename field>
std::string table(const char* name, const std::vector<const planned_part*>& parts, field value) {
  std::string text = std::string("sample_") + name + ":";
  for (std::size_t k = 0; k < parts.size(); ++k) {
    // A new .byte line opens at entries 0, 16, 32 and so on; the entries between them are joined
    // by commas.
    text += (k % bytes_per_line == 0 ? "\n  .byte " : ", ") + hex_byte(value(*parts[k]));
  }
  return text + "\n";
}

}  // namespace

std::string assembler_text(const plan_result& plan) {
  // The exports and all the tables walk this one list, so that entry k of every table belongs to
  // the same part.
  const std::vector<const planned_part*> parts = parts_in_order(plan);
  std::string text =
      "; A sample set made by morvel plan. Each sample's registers are in the\n"
      "; tables, one byte a part: $4010, $4011, $4012, $4013 and the bank.\n\n";
  for (const planned_part* part : parts) {
    text += ".export sample_" + part->label + "\n";
  }
  text +=
      ".export sample_rate, sample_dac, sample_addr, sample_len, sample_bank\n"
      ".export sample_count\n";
  for (std::size_t bank = 0; bank < plan.banks.size(); ++bank) {
    // Runs parallel to in_bank: owners[k] is the sound whose stream holds the bytes of in_bank[k].
    std::vector<const planned_sound*> owners;
    std::vector<const planned_part*> in_bank;
    for (const planned_sound& sound : plan.sounds) {
      for (const planned_part& part : sound.parts) {
        if (part.bank == static_cast<int>(bank)) {
          in_bank.push_back(&part);
          owners.push_back(&sound);
        }
      }
    }
    // Indices are sorted instead of in_bank itself, which would fall out of step with owners.
    std::vector<std::size_t> order(in_bank.size());
    for (std::size_t k = 0; k < order.size(); ++k) {
      order[k] = k;
    }
    // The assembler lays bytes out in the order of the text, and .align only moves forward, so the
    // parts must be written by rising address.
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return in_bank[a]->address < in_bank[b]->address;
    });
    text += "\n.segment \"" + segment_of(plan, static_cast<int>(bank)) + "\"\n";
    for (const std::size_t k : order) {
      const planned_part& part = *in_bank[k];
      const std::vector<std::uint8_t>& stream = owners[k]->chosen->stream;
      // Fills the gap that a part leaves in its last unit: 17 bytes from $C000 end before $C011,
      // and the next label lands at $C040.
      text += "\n.align 64\nsample_" + part.label + ":";
      for (std::uint64_t i = 0; i < part.bytes; ++i) {
        // A part is a slice of its sound's chosen stream, which starts at part.offset.
        text += (i % bytes_per_line == 0 ? "\n  .byte " : ", ") +
                hex_byte(stream[static_cast<std::size_t>(part.offset + i)]);
      }
      // With lderror the check waits for the linker, since the label's final address is not known
      // while assembling.
      text += "\n.assert sample_" + part.label + " = " + hex_address(part.address) +
              ", lderror, \"sample_" + part.label + " is not at " + hex_address(part.address) +
              "\"\n";
    }
  }
  text += "\n.segment \"" + plan.settings.tables_segment + "\"\n\n";
  text += table("rate", parts, [](const planned_part& p) { return unsigned{p.reg_4010}; });
  text += table("dac", parts, [](const planned_part& p) { return unsigned{p.reg_4011}; });
  text += table("addr", parts, [](const planned_part& p) { return unsigned{p.reg_4012}; });
  text += table("len", parts, [](const planned_part& p) { return unsigned{p.reg_4013}; });
  text += table("bank", parts, [](const planned_part& p) { return static_cast<unsigned>(p.bank); });
  // An assembler constant that takes no byte in the segment; it counts parts, so a sound split in
  // two adds 2.
  text += "\nsample_count = " + std::to_string(parts.size()) + "\n";
  return text;
}

}  // namespace morvel
