// samples.json: the set's memory, each sound with its parts in order, and the best single rate.
#include <cstdio>

#include "lib/messages.h"
#include "plan/plan_outputs.h"

namespace morvel {

namespace {

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    // Where char is signed, a byte such as 0xC3 is negative and would pass the test for control
    // characters below; as unsigned it does not.
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      // Six characters and the closing null take 7 of these 8 bytes.
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04X", u);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Rounds to the given count of digits after the point and keeps trailing zeros: 1.5 with 2 digits
// gives 1.50.
std::string fixed(double value, int digits) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", digits, value);
  return text;
}

std::string number(std::uint64_t value) {
  return std::to_string(value);
}

}  // namespace

// The text is built in one pass, with names and paths going through quoted so that they cannot end
// their string early.
std::string json_text(const plan_result& plan) {
  const plan_settings& s = plan.settings;
  std::string text = "{\n  \"region\": " + quoted(region_name(s.region)) +
                     ",\n  \"base\": " + number(s.base) +
                     ",\n  \"budget\": " + number(plan.budget) +
                     ",\n  \"level\": " + std::to_string(s.level) + ",\n  \"banks\": [";
  for (std::size_t b = 0; b < plan.banks.size(); ++b) {
    const bank_use& bank = plan.banks[b];
    // The comma goes before each entry but the first, so none trails after the last, which JSON
    // forbids. The std::string around the choice is needed because two plain character pointers
    // cannot be added.
    text += std::string(b == 0 ? "\n" : ",\n") + "    {\"index\": " + std::to_string(bank.index) +
            ", \"file\": " + quoted(bank.file) + ", \"used\": " + number(bank.used) + "}";
  }
  text += "\n  ],\n  \"sounds\": [";
  for (std::size_t i = 0; i < plan.sounds.size(); ++i) {
    const planned_sound& sound = plan.sounds[i];
    // The chosen candidate is read without a test, so each sound must have one before the plan
    // gets here.
    const rate_candidate& c = *sound.chosen;
    text += std::string(i == 0 ? "\n" : ",\n") + "    {\n      \"name\": " + quoted(sound.name) +
            ",\n      \"source\": " + quoted(sound.source) +
            ",\n      \"rate_index\": " + std::to_string(c.index) +
            ",\n      \"rate_hz\": " + decimal_text(c.hz) +
            ",\n      \"loop\": " + (sound.loop ? "true" : "false") +
            ",\n      \"gain_db\": " + fixed(c.gain_db, 2) +
            ",\n      \"quality_db\": " + fixed(c.quality_db, 2) +
            ",\n      \"bytes\": " + number(c.stream.size()) +
            ",\n      \"seconds\": " + fixed(c.seconds, 3) + ",\n      \"parts\": [";
    // Parts follow the same comma rule one level deeper, in the order that the sound holds them.
    for (std::size_t p = 0; p < sound.parts.size(); ++p) {
      const planned_part& part = sound.parts[p];
      text += std::string(p == 0 ? "\n" : ",\n") +
              "        {\"bank\": " + std::to_string(part.bank) +
              ", \"address\": " + number(part.address) + ", \"bytes\": " + number(part.bytes) +
              ", \"reg_4010\": " + std::to_string(part.reg_4010) +
              ", \"reg_4011\": " + std::to_string(part.reg_4011) +
              ", \"reg_4012\": " + std::to_string(part.reg_4012) +
              ", \"reg_4013\": " + std::to_string(part.reg_4013) + "}";
    }
    text += "\n      ]\n    }";
  }
  text += "\n  ],\n  \"single_rate\": ";
  const single_rate_figures& single = plan.single_rate;
  // The other figures are read only when a single rate was found; otherwise the key stays, with
  // null as its value.
  if (single.found) {
    text += "{\"rate_index\": " + std::to_string(single.index) +
            ", \"rate_hz\": " + decimal_text(chip_rate_hz({s.region, single.index})) +
            ", \"worst_db\": " + fixed(single.worst_db, 2) +
            ", \"mean_db\": " + fixed(single.mean_db, 2) + "}";
  } else {
    text += "null";
  }
  return text + "\n}\n";
}

}  // namespace morvel
