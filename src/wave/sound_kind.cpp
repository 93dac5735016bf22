// The kinds of sound file, told by their first bytes.
#include "wave/sound_kind.h"

#include <cstring>

namespace morvel {

namespace {

bool starts_with(const std::uint8_t* bytes, std::size_t count, const char* magic, std::size_t at) {
  const std::size_t length = std::strlen(magic);
  return count >= at + length && std::memcmp(bytes + at, magic, length) == 0;
}

}  // namespace

bool is_wave_file(const std::uint8_t* bytes, std::size_t count) {
  return starts_with(bytes, count, "RIFF", 0) && starts_with(bytes, count, "WAVE", 8);
}

// An MPEG frame (layer III, with or without CRC) must also give a bit rate other than free or
// bad and a known sample rate in its third byte, so that fewer streams that happen to start
// with a frame sync are taken for one.
const char* sound_file_kind(const std::uint8_t* bytes, std::size_t count) {
  const auto starts = [&](const char* magic, std::size_t at) {
    return starts_with(bytes, count, magic, at);
  };
  if (is_wave_file(bytes, count)) {
    return "a WAV file";
  }
  if (starts("fLaC", 0)) {
    return "a FLAC file";
  }
  if (starts("OggS", 0)) {
    return "an Ogg file";
  }
  if (starts("FORM", 0) && (starts("AIFF", 8) || starts("AIFC", 8))) {
    return "an AIFF file";
  }
  if (starts("caff", 0)) {
    return "a CAF file";
  }
  // W64 opens with the GUID of "riff"; RF64 and BW64 as RIFF does.
  if (starts("riff", 0) || ((starts("RF64", 0) || starts("BW64", 0)) && starts("WAVE", 8))) {
    return "a W64 or RF64 file";
  }
  const bool mpeg_frame =
      count >= 3 && bytes[0] == 0xFF &&
      (bytes[1] == 0xFB || bytes[1] == 0xF3 || bytes[1] == 0xF2 || bytes[1] == 0xFA) &&
      (bytes[2] >> 4) != 0 && (bytes[2] >> 4) != 15 && (bytes[2] & 0x0C) != 0x0C;
  return starts("ID3", 0) || mpeg_frame ? "an MP3 file" : nullptr;
}

}  // namespace morvel
