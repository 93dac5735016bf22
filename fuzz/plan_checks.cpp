/*
 * Every check here ends in plan_require, which aborts, so a broken promise of the library shows up
 * as a crash of the fuzz target. require_plan_code judges a single call, while require_plan_files
 * judges the whole output of a plan that ran. The latter has read_json walk samples.json once,
 * front to back, into a json_set, then holds those numbers against the sizes and names of the
 * files and against each other. Its checks are ordered: later ones index, subtract and divide by
 * values that earlier ones have bounded.
 */
#include "plan_checks.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "morvel/morvel.h"

namespace morvel::fuzz {

namespace {

constexpr std::uint64_t sample_area_start = 0xC000;
// Exclusive: 0xFFF9 is the last address that a sample byte may take.
constexpr std::uint64_t sample_area_end = 0xFFFA;  // the vectors start here

struct json_part {
  std::uint64_t bank = 0;
  std::uint64_t address = 0;
  std::uint64_t bytes = 0;
  std::uint64_t reg_4010 = 0;
  std::uint64_t reg_4011 = 0;
  std::uint64_t reg_4012 = 0;
  std::uint64_t reg_4013 = 0;
};

struct json_sound {
  std::uint64_t rate_index = 0;
  bool loop = false;
  std::uint64_t bytes = 0;
  std::vector<json_part> parts;
};

struct json_bank {
  std::string file;
  std::uint64_t used = 0;
};

struct json_set {
  std::uint64_t base = 0;
  std::uint64_t budget = 0;
  std::vector<json_bank> banks;
  std::vector<json_sound> sounds;
};

// samples.json as the library writes it: each key once a line or a part, its quoted texts
// escaped, so that a key's text with its quotes never comes from a name.
class json_reader {
 public:
  explicit json_reader(const std::string& text) : text_(text) {}

  // Moves past the next "key": and returns whether it comes before limit.
  bool find(const char* key, std::size_t limit = std::string::npos) {
    // The quotes, colon and space are part of the match, so "bank" does not stop at "banks", nor
    // "index" at "rate_index".
    const std::string quoted = std::string("\"") + key + "\": ";
    const std::size_t at = text_.find(quoted, at_);
    // A failed search leaves the reader where it was, so a loop over one list can end and the next
    // key is still found from the same place.
    if (at == std::string::npos || at >= limit) {
      return false;
    }
    at_ = at + quoted.size();
    return true;
  }

  std::uint64_t number(const char* key) {
    plan_require(find(key), "samples.json lacks a key");
    return value();
  }

  // The number at the reader, just past its key.
  std::uint64_t value() const {
    // Parsing stops at the first character that is no digit, such as the comma, and end still at
    // the start means that nothing was parsed. The reader itself does not move.
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text_.c_str() + at_, &end, 10);
    plan_require(end != text_.c_str() + at_, "samples.json has a key without its number");
    return value;
  }

  std::string text(const char* key) {
    plan_require(find(key) && text_[at_] == '"', "samples.json lacks a text");
    // The text is taken as it stands up to the next quote, with no escape undone; a bank's file
    // name is the one value read this way.
    const std::size_t end = text_.find('"', at_ + 1);
    plan_require(end != std::string::npos, "samples.json has an unended text");
    return text_.substr(at_ + 1, end - at_ - 1);
  }

  bool flag(const char* key) {
    plan_require(find(key), "samples.json lacks a flag");
    return text_.compare(at_, 4, "true") == 0;
  }

  // Only looks ahead without moving. When start is absent the result is npos, which find takes as
  // no limit.
  std::size_t next(const char* start) const { return text_.find(start, at_); }
  std::size_t at() const { return at_; }

 private:
  // A reference, so the text must outlive the reader.
  const std::string& text_;
  std::size_t at_ = 0;
};

json_set read_json(const std::string& text) {
  json_reader r(text);
  json_set set;
  // The reader never goes back, so keys must be asked for in the order in which the file holds
  // them.
  set.base = r.number("base");
  set.budget = r.number("budget");
  plan_require(r.find("banks"), "samples.json lacks its banks");
  // Bounds the loop over the banks, so that it cannot run on into the sounds.
  const std::size_t sounds_at = r.next("\"sounds\": ");
  while (r.find("index", sounds_at)) {
    json_bank bank;
    bank.file = r.text("file");
    bank.used = r.number("used");
    set.banks.push_back(bank);
  }
  // The line break and the indentation tie the match to the opening of a sound's object, not to
  // just any "name" key.
  const char* const sound_start = "\n    {\n      \"name\": ";
  while (r.next(sound_start) != std::string::npos) {
    r.find("name");
    json_sound sound;
    sound.rate_index = r.number("rate_index");
    sound.loop = r.flag("loop");
    sound.bytes = r.number("bytes");
    plan_require(r.find("parts"), "samples.json lacks a sound's parts");
    // The bracket that closes this sound's parts; without this limit the loop would take the next
    // sound's parts as well.
    const std::size_t end = r.next("\n      ]");
    while (r.find("bank", end)) {
      json_part part;
      // The loop's find has already passed the "bank" key, so number("bank") here would skip to
      // the following part.
      part.bank = r.value();
      part.address = r.number("address");
      part.bytes = r.number("bytes");
      part.reg_4010 = r.number("reg_4010");
      part.reg_4011 = r.number("reg_4011");
      part.reg_4012 = r.number("reg_4012");
      part.reg_4013 = r.number("reg_4013");
      sound.parts.push_back(part);
    }
    set.sounds.push_back(sound);
  }
  return set;
}

bool ends_with(const std::string& text, const std::string& end) {
  // The sizes are compared first because the subtraction would wrap for a text shorter than end.
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

void require_message(const char* message) {
  // Must come before the next check, where an empty message would make the index wrap.
  plan_require(message != nullptr && message[0] != '\0', "a failure left no message");
  plan_require(message[std::strlen(message) - 1] == '\n', "a failure's message ends no line");
}

// bank_end is the address just past the last usable byte. The caller has already checked that the
// base is at least sample_area_start, so the subtraction for $4012 cannot wrap. For example, 33
// bytes at 0xC080 need $4012 = 128 / 64 = 2 and $4013 = 32 / 16 = 2, and a loop at rate index 15
// needs $4010 = 0x4F.
void require_part(const json_set& set, const json_sound& sound, const json_part& part,
                  std::uint64_t bank_end) {
  plan_require(part.address >= set.base && part.address % 64 == 0,
               "a part starts below the base or off a multiple of 64");
  // 4081 is 16 * 255 + 1, the longest length whose $4013 still fits a byte.
  plan_require(part.bytes % 16 == 1 && part.bytes <= 4081,
               "a part's length is not one the chip plays");
  plan_require(part.address + part.bytes <= bank_end, "a part reaches past its bank's room");
  plan_require(part.reg_4012 == (part.address - sample_area_start) / 64,
               "a part's $4012 is not its address");
  plan_require(part.reg_4013 == (part.bytes - 1) / 16, "a part's $4013 is not its length");
  plan_require(part.reg_4010 == (sound.rate_index | (sound.loop ? 0x40 : 0)),
               "a part's $4010 is not its sound's rate and loop");
  // The value is 2 * level + 64, so levels -32..31 give the even numbers 0..126.
  plan_require(part.reg_4011 % 2 == 0 && part.reg_4011 <= 126, "a part's $4011 is no level");
}

}  // namespace

// Unlike assert, this still checks in a build with NDEBUG.
void plan_require(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "fuzz_plan: %s\n", what);
    std::abort();
  }
}

void require_plan_code(const morvel_plan* plan, int code) {
  // A positive code fails too, even though it is not negative and so no failure of the library's.
  plan_require(code == 0 || (code < 0 && morvel_code_name(code) != nullptr),
               "a call returned a code that is not the library's");
  if (code == 0) {
    return;
  }
  require_message(morvel_plan_error_message(plan));
  // Indexed by morvel_plan_setting, so MORVEL_PLAN_BUDGET = 3 gives "--budget". Settings from 5 on
  // lie past the count and keep the library's own names, as does the null entry 0.
  const char* const names[] = {nullptr, "--region", "--base", "--budget", "--banks"};
  require_message(morvel_plan_error_message_named(plan, names, sizeof names / sizeof *names));
}

void require_plan_files(const std::vector<named_file>& files, std::size_t sound_count) {
  const auto named = [&](const std::string& name) {
    return std::find_if(files.begin(), files.end(),
                        [&](const named_file& f) { return f.name == name; });
  };
  const auto json = named("samples.json");
  plan_require(
      json != files.end() && named("samples.s") != files.end() && named("samples.h") != files.end(),
      "a plan lacks samples.json, samples.s or samples.h");
  const json_set set = read_json(std::string(json->contents.begin(), json->contents.end()));
  plan_require(set.sounds.size() == sound_count, "samples.json holds another count of sounds");
  // Guards the access to banks[0] below.
  plan_require(!set.banks.empty(), "samples.json names no bank");
  plan_require(set.base >= sample_area_start && set.base % 64 == 0 && set.base < sample_area_end,
               "the base is no sample address");
  // The first bank's file name decides which of the two layouts the rest is held to: a single
  // samples.bin, or bank0.bin, bank1.bin and so on.
  const bool banked = set.banks[0].file != "samples.bin";
  plan_require(!banked || named("samples.bin") == files.end(), "banks beside samples.bin");
  std::uint64_t bank_size = 0;
  for (std::size_t b = 0; b < set.banks.size(); ++b) {
    const std::string name = banked ? "bank" + std::to_string(b) + ".bin" : "samples.bin";
    plan_require(set.banks[b].file == name && (banked || b == 0),
                 "samples.json names the banks otherwise");
    const auto file = named(name);
    plan_require(file != files.end(), "a bank's file is missing");
    const std::uint64_t size = file->contents.size();
    if (banked) {
      // The first bank sets the size that all later ones must match.
      plan_require(b == 0 || size == bank_size, "banks of different sizes");
      bank_size = size;
      plan_require(set.banks[b].used <= size, "a bank uses more than it holds");
    } else {
      plan_require(size == set.banks[b].used, "samples.bin is not the bytes that it uses");
      // From base 0xC000, the budget can be 0xFFFA - 0xC000 = 16378 bytes at most.
      plan_require(size <= set.budget && set.base + set.budget <= sample_area_end,
                   "samples.bin is longer than the budget");
    }
  }
  // The first bank name that must not exist: with two banks, bank2.bin.
  const std::string past =
      banked ? "bank" + std::to_string(set.banks.size()) + ".bin" : "bank0.bin";
  plan_require(named(past) == files.end(), "a bank's file that samples.json does not name");
  std::uint64_t room = set.budget;
  if (banked) {
    // Also rules out a size of 0 before the remainder below divides by it.
    plan_require(bank_size == 4096 || bank_size == 8192 || bank_size == 16384,
                 "a bank of a size that is no window");
    plan_require(set.base % bank_size == 0, "a bank's window off its size");
    // A window that reaches the vectors loses their 6 bytes: 8192 bytes at 0xE000 leave 65530 -
    // 57344 = 8186, while the same window at 0xC000 keeps all 8192.
    room = std::min(set.base + bank_size, sample_area_end) - set.base;
    plan_require(set.budget <= room * set.banks.size(), "a budget over what the banks hold");
    for (const json_bank& bank : set.banks) {
      plan_require(bank.used <= room, "a bank used past its window's room");
    }
  }
  std::uint64_t parts = 0;
  std::uint64_t total = 0;
  // For each bank, the half-open address ranges of its parts. Banks share the same addresses, so
  // overlap means something only within one bank.
  std::vector<std::vector<std::pair<std::uint64_t, std::uint64_t>>> spans(set.banks.size());
  for (const json_sound& sound : set.sounds) {
    // Below 16 the index stays in the low four bits, clear of the loop bit 0x40 that require_part
    // combines it with.
    plan_require(sound.rate_index < 16, "a rate index past the table");
    plan_require(!sound.parts.empty() && (!sound.loop || sound.parts.size() == 1),
                 "a sound without parts, or a loop in more than one");
    std::uint64_t bytes = 0;
    for (const json_part& part : sound.parts) {
      // Must precede the uses of part.bank as an index into the banks and the spans.
      plan_require(part.bank < set.banks.size(), "a part in a bank that is not there");
      // A part must end within the bytes its bank reports as used, not merely within the window.
      require_part(set, sound, part, set.base + std::min(room, set.banks[part.bank].used));
      spans[part.bank].emplace_back(part.address, part.address + part.bytes);
      bytes += part.bytes;
      ++parts;
    }
    plan_require(bytes == sound.bytes, "a sound's parts do not add up to its bytes");
    total += bytes;
  }
  plan_require(total <= set.budget, "the parts take more than the budget");
  for (auto& bank : spans) {
    // Once sorted by start, comparing neighbours is enough to rule out an overlap of any pair.
    // Ranges may touch, since the end is exclusive.
    std::sort(bank.begin(), bank.end());
    for (std::size_t i = 1; i < bank.size(); ++i) {
      plan_require(bank[i - 1].second <= bank[i].first, "parts that overlap");
    }
  }
  const auto header = named("samples.h");
  const std::string h(header->contents.begin(), header->contents.end());
  // The newline in the searched text keeps a count of 1 from matching a line that says 12.
  plan_require(h.find("#define SAMPLE_COUNT " + std::to_string(parts) + "\n") != std::string::npos,
               "samples.h counts another number of parts");
  std::size_t previews = 0;
  for (const named_file& f : files) {
    previews += ends_with(f.name, ".preview.wav") ? 1 : 0;
  }
  plan_require(previews == 0 || previews == sound_count, "previews of some sounds alone");
  // The 3 are samples.s, samples.h and samples.json. Two banks and five sounds with previews make
  // 2 + 3 + 5 = 10 files, so an unexpected extra file shows up here.
  plan_require(files.size() == set.banks.size() + 3 + previews, "a plan made other files");
}

}  // namespace morvel::fuzz
