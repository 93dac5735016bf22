// What the first bytes of a sound file say, and the lost-track rule, for front ends that read
// or draw sound themselves.
#include "morvel/morvel.h"
#include "quality/quality_measure.h"
#include "wave/declared_rate.h"
#include "wave/sound_kind.h"

extern "C" {

const char* morvel_sound_file_kind(const void* bytes, size_t count) {
  return morvel::sound_file_kind(static_cast<const std::uint8_t*>(bytes), count);
}

double morvel_sound_file_rate(const void* bytes, size_t count) {
  return morvel::declared_sound_rate(static_cast<const std::uint8_t*>(bytes), count);
}

int morvel_is_lost_track(double target, int level) {
  return morvel::lost_track(static_cast<float>(target), level) ? 1 : 0;
}

}  // extern "C"
