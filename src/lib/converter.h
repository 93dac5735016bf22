#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "dmc/block_stream.h"
#include "dmc/dmc_encoder.h"
#include "lib/chip_preview_sink.h"
#include "lib/clipping.h"
#include "lib/conversion_plan.h"
#include "lib/input_reading.h"
#include "lib/input_source.h"
#include "lib/measure_tap.h"
#include "lib/output_sinks.h"
#include "lib/settings.h"
#include "morvel/morvel.h"
#include "quality/amplitude_scan.h"
#include "quality/quality_measure.h"
#include "resample/rate_path.h"
#include "wave/wave_reader.h"

// A converter: its options, the input and the conversion under way, and what it has to say.
struct morvel_converter {
  morvel::conversion_settings settings;
  std::string input_name = "input";

  enum class stage { fresh, opened, pushing, done };
  stage at = stage::fresh;

  // The input through the caller's callbacks, or a file in memory.
  morvel_input input{};
  morvel::callback_source source;
  morvel::memory_bytes memory_file;
  morvel::seekable_bytes bytes;  // the input, seekable for a decoder
  bool is_wave = true;           // read by morvel's WAV reader, not by the decoder
  morvel::wave_reader reader;
  morvel::mixed_reads wave_reads;
  morvel::sound_file sound;
  morvel::sound_reads sound_blocks;
  double input_rate = 0;
  unsigned channels = 1;

  // The conversion.
  morvel::conversion_plan plan;
  double amplitude = morvel::amplitude_default;  // the one used, chosen or given
  double gain = 1;                               // the samples' factor, given or found
  morvel::gain_choice chosen_gain;               // what --amplitude auto chose
  std::uint64_t sound_frames = 0;                // the frames that a reading through found
  double peak = 0;  // the largest sample's size, in 16-bit units, once read for --normalize
  std::vector<std::int16_t> scaled;  // a block of the exact path's samples times the gain
  double sound_peak = 0;   // the rate path's largest sample, full scale 1.0, before the amplitude
  morvel::clipping clips;  // the samples beyond 16 bits (exact path) or the counter's reach
  morvel::dmc_encoder exact;
  morvel::block_encoder kept_path;  // the exact path under the measure's tap
  morvel::rate_path rate;
  morvel::output_sinks sinks;
  morvel::chip_preview_sink chip;  // on when the caller gave its callbacks
  morvel::block_stream blocks;
  morvel::wave_header_params header_written{};
  std::uint64_t trim_first = 0;    // with --trim, the first frame kept
  std::uint64_t trim_frames = 0;   // and the frames kept
  std::uint64_t input_frames = 0;  // frames in the input, as declared (0: not) or as pushed
  // Frames pushed but not yet encoded: the last is held back, since only the end of the input
  // tells how long it is held.
  std::vector<std::int16_t> pending_s16;
  std::vector<float> pending_f32;
  std::vector<float> whole_at_rate;  // the pushed sound at the bit rate, for a chosen amplitude
  bool pushed = false;               // frames pushed, not a file read
  std::uint64_t pledged_frames = 0;  // the frames that will be pushed; 0: not pledged
  morvel_output output{};            // the caller's, copied, for pushed frames

  // The measure, with MORVEL_MEASURE, taking every bit as it is encoded.
  morvel::measure_tap tap;
  bool measured = false;
  morvel::quality_figures figures;
  morvel::chip_figures chip_figures;

  std::string error;
  int error_code = MORVEL_OK;
  morvel_option error_option{};        // the option that a refusal concerns, or 0
  mutable bool out_of_memory = false;  // said without the allocation that error would take
  mutable std::string named_text;      // a message with the front end's names
  mutable std::string named_chosen;    // the chosen line with the front end's names
  mutable bool busy = false;           // in a call, which its callbacks must not reenter
  mutable std::string settings_line;
  std::string chosen_line;
  std::string warnings;
  std::string quality_line;
  bool converted = false;  // the conversion succeeded
  mutable std::string made_line;
  mutable std::string level_cost_line;
};

namespace morvel {

// Records a failure's message and code, and the option that it concerns, and returns the code.
int fail(morvel_converter& c, int code, std::string message, morvel_option option = {});

// Records that memory ran out, and returns MORVEL_E_MEMORY.
inline int out_of_memory(const morvel_converter& c) {
  c.out_of_memory = true;
  return MORVEL_E_MEMORY;
}

// Runs the work of an entry point of the library, so that no exception leaves it: memory that
// runs out ends the conversion with MORVEL_E_MEMORY. A call from one of the converter's own
// callbacks is refused with MORVEL_E_STATE, changing nothing.
template <typename work>
int guarded(const morvel_converter& c, work&& run) noexcept {
  if (c.busy) {
    return MORVEL_E_STATE;
  }
  c.busy = true;
  int code = MORVEL_OK;
#if defined(__cpp_exceptions)
  try {
    code = run();
  } catch (const std::bad_alloc&) {
    code = out_of_memory(c);
  } catch (const std::length_error&) {
    code = out_of_memory(c);
  }
#else
  code = run();
#endif
  c.busy = false;
  return code;
}

// A struct of the caller's whose first member is its size: the members that the size covers,
// and the defaults of the others.
template <typename sized>
sized copied_by_size(const sized& given, sized defaults) {
  const std::size_t count = given.size < sizeof(sized) ? given.size : sizeof(sized);
  if (count > sizeof(std::size_t)) {
    std::memcpy(reinterpret_cast<unsigned char*>(&defaults) + sizeof(std::size_t),
                reinterpret_cast<const unsigned char*>(&given) + sizeof(std::size_t),
                count - sizeof(std::size_t));
  }
  return defaults;
}

// Whether the options are fixed: an input is open or frames are being pushed.
inline bool converting(const morvel_converter& c) {
  return c.at == morvel_converter::stage::opened || c.at == morvel_converter::stage::pushing;
}

// Options, and the chip preview's callbacks, are fixed once a conversion has begun: records the
// refusal.
[[nodiscard]] int check_settable(morvel_converter& c);

// Whether the options go together for a conversion, or for a decoding; records the mistake when
// they do not.
[[nodiscard]] int check_settings(morvel_converter& c, bool for_decoding);

}  // namespace morvel
