#include "wave/declared_rate.h"

#include <cstring>

namespace morvel {

namespace {

bool has_text(const std::uint8_t* bytes, std::size_t count, std::size_t at, const char* text) {
  const std::size_t length = std::strlen(text);
  return at <= count && count - at >= length && std::memcmp(bytes + at, text, length) == 0;
}

std::uint32_t le32(const std::uint8_t* at) {
  return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
         static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

// An ID3v2 tag: "ID3", version, flags, a size in four 7-bit bytes, and a footer of 10 bytes
// when flag 0x10 is set.
std::size_t after_tag(const std::uint8_t* b, std::size_t count) {
  if (count < 10 || !has_text(b, count, 0, "ID3")) {
    return 0;
  }
  const std::size_t size = static_cast<std::size_t>(b[6] & 0x7f) << 21 |
                           static_cast<std::size_t>(b[7] & 0x7f) << 14 |
                           static_cast<std::size_t>(b[8] & 0x7f) << 7 | (b[9] & 0x7f);
  return 10 + size + ((b[5] & 0x10) != 0 ? 10 : 0);
}

// RIFF/WAVE, then chunks of an id, a 32-bit size and an even number of bytes; the fmt chunk
// holds the rate at its offset 4.
double wave_rate(const std::uint8_t* b, std::size_t count) {
  if (!has_text(b, count, 0, "RIFF") || !has_text(b, count, 8, "WAVE")) {
    return 0;
  }
  for (std::size_t at = 12; at <= count && count - at >= 8;) {
    const std::uint64_t size = le32(b + at + 4);
    if (has_text(b, count, at, "fmt ")) {
      return size >= 16 && count - at >= 16 ? le32(b + at + 12) : 0;
    }
    const std::uint64_t next = at + 8 + size + (size & 1);
    if (next > count) {
      return 0;
    }
    at = static_cast<std::size_t>(next);
  }
  return 0;
}

// "fLaC", a block header of 4 bytes, then STREAMINFO, whose bits 80..99 hold the rate.
double flac_rate(const std::uint8_t* b, std::size_t count, std::size_t at) {
  if (!has_text(b, count, at, "fLaC") || count - at < 21) {
    return 0;
  }
  const std::uint8_t* const r = b + at + 18;
  return static_cast<double>(static_cast<std::uint32_t>(r[0]) << 12 |
                             static_cast<std::uint32_t>(r[1]) << 4 | r[2] >> 4);
}

// The first Ogg page: 27 bytes, a segment table of byte 26's count, then the first packet.
double ogg_rate(const std::uint8_t* b, std::size_t count, std::size_t at) {
  if (!has_text(b, count, at, "OggS") || count - at < 27) {
    return 0;
  }
  const std::size_t packet = at + 27 + b[at + 26];
  if (has_text(b, count, packet, "OpusHead")) {
    return 48000;
  }
  if (packet > count || count - packet < 16 || b[packet] != 1 ||
      !has_text(b, count, packet + 1, "vorbis")) {
    return 0;
  }
  return le32(b + packet + 12);
}

// An MPEG audio frame header: 11 bits of sync, the version (MPEG 1, 2 or 2.5), a layer other
// than 0 (which ADTS AAC takes), a bit-rate index other than 15 and a rate index other than 3.
double mpeg_rate(const std::uint8_t* b, std::size_t count, std::size_t at) {
  if (at > count || count - at < 4 || b[at] != 0xff || (b[at + 1] & 0xe0) != 0xe0) {
    return 0;
  }
  const int version = (b[at + 1] >> 3) & 3;
  const int layer = (b[at + 1] >> 1) & 3;
  const int bit_rate = b[at + 2] >> 4;
  const int rate_index = (b[at + 2] >> 2) & 3;
  if (version == 1 || layer == 0 || bit_rate == 15 || rate_index == 3) {
    return 0;
  }
  constexpr double rates[] = {44100, 48000, 32000};
  const double divisor = version == 3 ? 1 : version == 2 ? 2 : 4;
  return rates[rate_index] / divisor;
}

}  // namespace

double declared_sound_rate(const std::uint8_t* bytes, std::size_t count) {
  if (const double rate = wave_rate(bytes, count); rate != 0) {
    return rate;
  }
  const std::size_t at = after_tag(bytes, count);
  if (const double rate = flac_rate(bytes, count, at); rate != 0) {
    return rate;
  }
  if (const double rate = ogg_rate(bytes, count, at); rate != 0) {
    return rate;
  }
  return mpeg_rate(bytes, count, at);
}

}  // namespace morvel
