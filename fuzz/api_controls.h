#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The bytes that open every input of the API fuzz target and choose how it is converted. The
// sound follows them: a sound file, or for pushed frames their samples (16-bit little-endian,
// or 32-bit floats).
namespace morvel::fuzz {

// A fuzz input, a sound file or a stream.
using bytes = std::vector<std::uint8_t>;

enum control : std::size_t {
  entry_control,      // bits 0-1: the entry; the other bits: the entry_ flags
  rate_control,       // 0: the exact path; 1..127: n/32 of the input's rate; else rate_table
  path_control,       // the exact path's upsampling 100..1000 %; on the rate path the path_ flags
  amplitude_control,  // 2..40 (on the rate path with fractions)
  start_control,      // the start level: n % 64 - 32
  end_control,        // end_level_flag with the level in the low 6 bits, loop_flag
  loudness_control,   // top two bits: none, gain, normalize, both; the low 6 bits their value
  pad_control,        // bits 0-2: the block from pad_blocks; the rest: the extra
  max_bytes_control,  // 0: no limit; 1..127 bytes; above, (n - 127) * 64 bytes
  output_control,     // the output_ flags
  piece_control,      // bytes a read callback gives, or frames a push takes; 0: all at once
  fault_control,      // bits 0-1: the fault_ kind; the rest: the call that it strikes
  frames_control,     // pushed frames: bits 0-1 channels (3: one, pledging a frame too many);
                      // the rest: the rate from frame_rates
  probe_control,      // an option first set out of its range, which must be refused
  control_count
};

enum entry : unsigned { entry_memory, entry_callbacks, entry_push_s16, entry_push_float };
constexpr std::uint8_t entry_mask = 3;
constexpr std::uint8_t entry_pledge = 4;          // pushed frames: pledge their count
constexpr std::uint8_t entry_length_unknown = 4;  // callbacks: the input's length is not told
constexpr std::uint8_t entry_no_rewind = 8;
constexpr std::uint8_t entry_no_skip = 16;
constexpr std::uint8_t entry_skip_refused = 32;  // skip answers ESPIPE
constexpr std::uint8_t entry_no_rewrite = 64;    // the preview cannot be rewritten
constexpr std::uint8_t entry_decode_callbacks = 128;

constexpr std::uint8_t path_quality = 1;
constexpr std::uint8_t path_amplitude_auto = 2;  // bits 2-6: the min peak, 0 for its default

constexpr std::uint8_t end_level_flag = 128;
constexpr std::uint8_t loop_flag = 64;

constexpr std::uint8_t loudness_gain = 1;
constexpr std::uint8_t loudness_normalize = 2;

constexpr std::uint64_t pad_blocks[8] = {0, 1, 2, 16, 64, 256, 4096, 70000};

constexpr std::uint8_t output_measure = 1;
constexpr std::uint8_t output_plot_data = 2;
constexpr std::uint8_t output_no_preview = 4;
constexpr std::uint8_t output_mix = 8;
constexpr std::uint8_t output_resampled = 16;  // pushed frames come at the bit rate
constexpr std::uint8_t output_svg = 32;
constexpr std::uint8_t output_by_text = 64;     // options set with morvel_set_string
constexpr std::uint8_t output_by_double = 128;  // else with morvel_set_double; neither: set_int

enum fault : unsigned { fault_none, fault_stream, fault_preview, fault_cancel };

constexpr double rate_table[8] = {1000, 200000, 33144, 16800.5, 8000, 44100, 33143.9, 1789.75};
constexpr double frame_rates[8] = {8000, 11025, 16000, 22050, 44100, 48000, 1000, 3};

}  // namespace morvel::fuzz
