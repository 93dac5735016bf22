// A build without a decoder of other formats: morvel's own WAV reader is the only one.
#include "sound/sound_file.h"

namespace morvel {

struct sound_decoder {};

void sound_decoder_closer::operator()(sound_decoder* decoder) const {
  delete decoder;
}

int open_sound_file(sound_file&, seekable_bytes&, std::string& reason) {
  // As libsndfile words a file that it does not know, so that every build says the same.
  reason = "Format not recognised.";
  return -1;
}

std::size_t read_sound_s16(sound_file&, std::int16_t*, std::size_t) {
  return 0;
}

std::size_t read_sound_float(sound_file&, float*, std::size_t) {
  return 0;
}

std::string sound_failure(const sound_file&) {
  return "";
}

}  // namespace morvel
