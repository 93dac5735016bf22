/*
 * Rounds stream lengths down or up to whole blocks plus a fixed extra, and fills a gap with pad
 * bytes and their samples.
 */
#include "dmc/stream_length.h"

#include "dmc/dmc_decoder.h"

namespace morvel {

std::uint64_t padded_length(std::uint64_t length, const length_rule& rule) {
  if (rule.block == 0 || length <= rule.extra) {
    return rule.block == 0 ? length : rule.extra;
  }
  // Rounds up: with block 16 and extra 1, a length of 18 gives (17 + 15) / 16 = 2 blocks, so 33
  // bytes.
  const std::uint64_t blocks = (length - rule.extra + rule.block - 1) / rule.block;
  return blocks * rule.block + rule.extra;
}

std::int64_t longest_length_within(std::uint64_t limit, const length_rule& rule) {
  if (rule.block == 0) {
    return static_cast<std::int64_t>(limit);
  }
  if (limit < rule.extra) {
    return -1;
  }
  const std::uint64_t longest = (limit - rule.extra) / rule.block * rule.block + rule.extra;
  // Zero comes out only when extra is 0 and limit is smaller than one block.
  return longest == 0 ? -1 : static_cast<std::int64_t>(longest);
}

void make_pad(bool last_up, int& level, std::size_t count, std::uint8_t* stream,
              std::uint8_t* preview) {
  // Bit 0 comes first: after an up step it goes down.
  const std::uint8_t pad_byte = last_up ? 0xAA : 0x55;
  for (std::size_t i = 0; i < count; ++i) {
    stream[i] = pad_byte;
  }
  dmc_decoder decoder{level};
  decode_stream_bytes(decoder, stream, count, preview);
  level = decoder.level;
}

}  // namespace morvel
