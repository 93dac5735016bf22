/*
 * Lists a plan's parts and builds the bytes of one bank by copying each part from its sound's
 * stream to its address.
 */
#include <algorithm>

#include "plan/plan_outputs.h"

namespace morvel {

// The pointers lead into plan, which must outlive them.
std::vector<const planned_part*> parts_in_order(const plan_result& plan) {
  std::vector<const planned_part*> parts;
  for (const planned_sound& sound : plan.sounds) {
    for (const planned_part& part : sound.parts) {
      parts.push_back(&part);
    }
  }
  return parts;
}

std::vector<std::uint8_t> bank_bytes_of(const plan_result& plan, int bank) {
  // Without banks the image is only as long as the bytes used; with them it has the full bank
  // size, zeros filling what no part covers.
  const std::size_t size = plan.settings.banks == 0
                               ? static_cast<std::size_t>(plan.banks[0].used)
                               : static_cast<std::size_t>(plan.settings.bank_size);
  std::vector<std::uint8_t> bytes(size, 0x00);
  for (const planned_sound& sound : plan.sounds) {
    for (const planned_part& part : sound.parts) {
      if (part.bank == bank) {
        const auto from = sound.chosen->stream.begin() + static_cast<std::ptrdiff_t>(part.offset);
        std::copy(from, from + static_cast<std::ptrdiff_t>(part.bytes),
                  bytes.begin() + (part.address - plan.settings.base));
      }
    }
  }
  return bytes;
}

}  // namespace morvel
