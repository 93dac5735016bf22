#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "sound/seekable_bytes.h"

namespace morvel {

struct sound_decoder;
struct sound_decoder_closer {
  void operator()(sound_decoder* decoder) const;
};

// A sound file of a format other than WAV (FLAC, Ogg, MP3, AIFF, CAF, W64, RF64 and the
// others that the decoder knows), decoded as it is read.
struct sound_file {
  std::unique_ptr<sound_decoder, sound_decoder_closer> decoder;
  unsigned channels = 0;
  double sample_rate = 0;
  std::uint64_t frames = 0;    // as the file declares them; 0 when it does not
  bool float_samples = false;  // the file holds floats, or a lossy coding that decodes to them
};

// Opens the sound that bytes hold, from their start; bytes must outlive the file. Returns 0,
// or -1 with reason set to the decoder's words for what it found.
[[nodiscard]] int open_sound_file(sound_file& file, seekable_bytes& bytes, std::string& reason);

// Read up to frames frames of interleaved samples, 16-bit (the top 16 bits of deeper integer
// samples, as a WAV file's are read) or floats of full scale 1.0. Each returns how many;
// fewer only at the end of the sound, or where decoding failed, as sound_failure then says.
std::size_t read_sound_s16(sound_file& file, std::int16_t* samples, std::size_t frames);
std::size_t read_sound_float(sound_file& file, float* samples, std::size_t frames);

// The decoder's words for a failure while reading, or "".
std::string sound_failure(const sound_file& file);

}  // namespace morvel
