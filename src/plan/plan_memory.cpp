/*
 * Decides whether the base, bank and budget settings describe usable memory, and works out the
 * byte limits that the rate choice must keep. The base is tested first because the later sums
 * subtract it or build on it. Without banks the limit is the room above the base; with them it is
 * one window's capacity times their number. The first rule broken ends the check with its message.
 */
#include "plan/plan_memory.h"

#include <algorithm>
#include <cstdio>

#include "dmc/chip_memory.h"
#include "lib/messages.h"

namespace morvel {

namespace {

// Pads to four digits and, for larger values, prints more; a 32-bit base takes at most nine
// characters and the terminator.
std::string address_text(std::uint64_t address) {
  char text[16];
  std::snprintf(text, sizeof text, "$%04llX", static_cast<unsigned long long>(address));
  return text;
}

}  // namespace

// The budget is stored before it is compared with the limit, so memory may hold a refused value
// after a false return.
bool check_memory(const plan_settings& s, plan_memory& memory, std::string& mistake) {
  if (s.base < sample_area_start || s.base % sample_alignment != 0 ||
      s.base > address_space_end - sample_alignment) {
    mistake = plan_setting_word(MORVEL_PLAN_BASE) + " " + address_text(s.base) +
              " is no sample address: a multiple of 64 from $C000 to $FFC0";
    return false;
  }
  // The base may be as high as $FFC0; the comparison keeps the unsigned subtraction from wrapping
  // if it lies at or past the end of the sample area.
  const std::uint64_t room = sample_area_end > s.base ? sample_area_end - s.base : 0;
  if (s.banks == 0) {
    memory.budget = s.budget != 0 ? s.budget : room;
    if (memory.budget > room) {
      mistake = plan_setting_word(MORVEL_PLAN_BUDGET) + " " + std::to_string(s.budget) +
                " reaches past $FFF9 from " + plan_setting_word(MORVEL_PLAN_BASE) + " " +
                address_text(s.base) + ": at most " + std::to_string(room) + " bytes fit";
      return false;
    }
    return true;
  }
  // Has to come before the next test, which divides by the bank size.
  if (s.bank_size == 0) {
    mistake = plan_setting_word(MORVEL_PLAN_BANKS) + " needs " +
              plan_setting_word(MORVEL_PLAN_BANK_SIZE) + " 4k, 8k or 16k";
    return false;
  }
  // The sum is taken in 64 bits so that it can't wrap. An 8k bank can start at $C000 or $E000, a
  // 16k bank only at $C000.
  if (s.base % s.bank_size != 0 || s.base + std::uint64_t{s.bank_size} > address_space_end) {
    mistake = "a bank of " + std::to_string(s.bank_size / 1024) + "k at " +
              plan_setting_word(MORVEL_PLAN_BASE) + " " + address_text(s.base) +
              " must start at a multiple of its size and end by $FFFF";
    return false;
  }
  // A window that reaches the vectors leaves them out.
  memory.bank_capacity = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(s.base + std::uint64_t{s.bank_size}, sample_area_end) - s.base);
  const std::uint64_t all =
      std::uint64_t{memory.bank_capacity} * static_cast<std::uint64_t>(s.banks);
  memory.budget = s.budget != 0 ? s.budget : all;
  if (memory.budget > all) {
    mistake = plan_setting_word(MORVEL_PLAN_BUDGET) + " " + std::to_string(s.budget) +
              " is more than the " + std::to_string(s.banks) + " banks hold: at most " +
              std::to_string(all) + " bytes";
    return false;
  }
  return true;
}

}  // namespace morvel
