#pragma once

#include <cstddef>
#include <cstdint>

namespace morvel {

// The sample rate that the first count bytes of a sound file declare, for the formats that
// give it there: WAV (its fmt chunk), FLAC (STREAMINFO), Ogg Vorbis and Opus (their first
// packet; Opus always decodes at 48000 Hz) and MP3 (its first frame header), an ID3v2 tag
// before any of them skipped. 0 when they declare none.
double declared_sound_rate(const std::uint8_t* bytes, std::size_t count);

}  // namespace morvel
