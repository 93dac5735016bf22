#pragma once

#include <cstddef>
#include <cstdint>

namespace morvel {

// The bytes that sound_file_kind looks at: "RIFF", its size and "WAVE".
constexpr std::size_t sound_kind_bytes = 12;

// "a WAV file", "a FLAC file", ... for the first count bytes of a sound file that morvel
// reads, or nullptr for anything else.
const char* sound_file_kind(const std::uint8_t* bytes, std::size_t count);

// Whether the first count bytes are those of a WAV file (RIFF/WAVE), which morvel's own reader
// reads.
bool is_wave_file(const std::uint8_t* bytes, std::size_t count);

}  // namespace morvel
