// What a conversion made, as numbers.
#include <cmath>
#include <cstring>

#include "lib/converter.h"
#include "lib/loudness.h"
#include "lib/measure.h"

namespace {

// Indexed by the numeric value of a morvel_result, so the order here has to follow the enum's.
// Slot 0 is null: a zero value names no result.
constexpr const char* result_names[] = {
    nullptr,        "stream_bytes",     "frames_read", "seconds",     "bit_rate_hz",
    "loop_rate_hz", "end_level",        "amplitude",   "gain_db",     "peak_level",
    "snr_db",       "segmental_snr_db", "lost_share",  "chip_snr_db", "chip_segmental_snr_db"};
// Counts the null slot too: 15 entries, so the values 1 to 14 have names.
constexpr int result_count = static_cast<int>(sizeof result_names / sizeof result_names[0]);

// The frames that the conversion read, or was given: those of a file that the block loop
// took, whatever its header declares.
double frames_read(const morvel_converter& c) {
  return static_cast<double>(c.pushed ? c.input_frames : c.blocks.summary.frames_read);
}

// Whether the converter knows the result, and its value.
bool result_of(const morvel_converter& c, morvel_result result, double& value) {
  const double bit_rate = c.plan.bit_rate;
  const double bytes = static_cast<double>(c.blocks.summary.stream_bytes);
  switch (result) {
    case MORVEL_RESULT_STREAM_BYTES:
      value = bytes;
      return true;
    case MORVEL_RESULT_FRAMES_READ:
      value = frames_read(c);
      return true;
    case MORVEL_RESULT_SECONDS:
      // The stream holds one bit a sample: 4000 bytes at 16000 Hz are 32000 bits, or 2 seconds.
      value = 8 * bytes / bit_rate;
      return true;
    case MORVEL_RESULT_BIT_RATE_HZ:
      value = bit_rate;
      return true;
    case MORVEL_RESULT_LOOP_RATE_HZ:
      // Written even when the sound is no loop; the false return keeps the caller from using it.
      value = c.plan.resampled_to;
      return c.settings.loop;
    case MORVEL_RESULT_END_LEVEL:
      value = c.blocks.level;
      return true;
    case MORVEL_RESULT_AMPLITUDE:
      value = c.amplitude;
      return true;
    case MORVEL_RESULT_GAIN_DB:
      // The linear gain in decibels: 2 gives about 6.02, and 1 gives 0.
      value = 20 * std::log10(c.gain);
      return true;
    case MORVEL_RESULT_PEAK_LEVEL:
      value = morvel::reached_peak_level(c);
      // A negative level stands for none known, so it is withheld.
      return value >= 0;
    case MORVEL_RESULT_SNR_DB:
      value = c.figures.snr_db;
      return c.measured;
    case MORVEL_RESULT_SEGMENTAL_SNR_DB:
      value = c.figures.segmental_snr_db;
      return c.measured;
    case MORVEL_RESULT_LOST_SHARE:
      value = c.figures.lost_share;
      return c.measured;
    case MORVEL_RESULT_CHIP_SNR_DB:
      value = c.chip_figures.snr_db;
      return c.measured;
    case MORVEL_RESULT_CHIP_SEGMENTAL_SNR_DB:
      value = c.chip_figures.segmental_snr_db;
      return c.measured;
  }
  return false;
}

}  // namespace

extern "C" {

int morvel_get_result(const morvel_converter* c, morvel_result result, double* value) {
  // A value outside the table gets its own code, told apart from a named result that this
  // conversion does not have, which is MORVEL_E_STATE.
  if (morvel_result_name(result) == nullptr) {
    return MORVEL_E_SETTING;
  }
  // Found in a local first, so that *value keeps what it held on every failure.
  double found = 0;
  if (c->at != morvel_converter::stage::done || !c->converted || !result_of(*c, result, found)) {
    return MORVEL_E_STATE;
  }
  *value = found;
  return MORVEL_OK;
}

const char* morvel_result_name(morvel_result result) {
  const int index = static_cast<int>(result);
  return index > 0 && index < result_count ? result_names[index] : nullptr;
}

morvel_result morvel_result_by_name(const char* name) {
  // Starts past the null slot, which strcmp must not be given; a null name skips the loop and ends
  // as an unknown one does.
  for (int i = 1; name != nullptr && i < result_count; ++i) {
    if (std::strcmp(result_names[i], name) == 0) {
      return static_cast<morvel_result>(i);
    }
  }
  return morvel_result{};
}

}  // extern "C"
