#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "dmc/stream_length.h"
#include "morvel/morvel.h"

// Every text that a conversion says, each line with its newline, so that the command line, the
// page and other programs say the same. Options are named by marks that each front end turns
// into its own names.
namespace morvel {

// The mark that names an option in a message.
std::string option_word(morvel_option option);

// The mark that names the planner, the front end's way of making sample sets: names[0] where a
// front end gives it, else the library's entry, morvel_plan_run.
std::string planner_word();

// The mark that names a setting of the planner (a morvel_plan_setting) in a planner's message.
std::string plan_setting_word(morvel_plan_setting setting);

// Text from outside, such as a file's name, kept as it is when the message is shown.
std::string literal_text(const std::string& text);

// A message with its marks turned into names[option] (where option < count and that is not
// null) or the library's own names.
std::string render_text(const std::string& text, const char* const* names, std::size_t count);

// A converter's message, marks and all, kept as it is in a planner's message, whose settings'
// marks use another byte.
std::string plan_copy_text(const std::string& text);

// Text from outside in a planner's message, kept as it is when the message is shown.
std::string plan_literal_text(const std::string& text);

// A planner's message shown: the converter's marks that it holds as render_text turns them, with
// the library's names, and its settings' marks turned into names[setting] (where setting < count
// and that is not null) or the library's own names of them.
std::string render_plan_text(const std::string& text, const char* const* names, std::size_t count);

// The system's text for an errno value ("No such file or directory").
std::string error_number_text(int error);

// The value as it would be written: the shortest of the decimals that read back as it.
std::string decimal_text(double value);

// What the settings line adds for a gain: "; gain: G dB" or "; normalize: L", or nothing.
std::string loudness_setting_text(double gain_db, int normalize_level);

// "normalized: gain G dB; peak level L": what --normalize found.
std::string normalized_text(double gain_db, double peak_level);

// What --normalize found on the exact path where the amplitude held the peak below the level
// asked: "normalized: gain G dB; peak level P, not L: on the exact path a full-scale sample
// reaches the amplitude's A levels, and no further; --amplitude L or --rate reaches L".
std::string normalized_at_amplitude_text(double gain_db, double peak_level, int level,
                                         int amplitude);

// The settings line: "oversample: P; amplitude: A", then loudness.
std::string exact_settings_text(int upsample_pct, int amplitude, const std::string& loudness);

// "rate: HZ; amplitude: A; greedy", with "auto" for the amplitude when it is to be chosen, and
// "search" for the search, then loudness; a rate of the chip's table has its name after it,
// "rate: HZ (ntsc:15)", where table_name is not empty.
std::string rate_settings_text(double bit_rate, const std::string& table_name, double amplitude,
                               bool amplitude_auto, bool search, const std::string& loudness);

// "chosen: gain G dB; peak level P; SNR ... dB; segmental SNR ... dB": what the scan chose, and
// its figures.
std::string chosen_gain_text(double gain_db, double peak_level, double snr_db,
                             double segmental_snr_db);

// The warning of a stream cut at max_bytes: how many of the input's frames it left out.
std::string cut_warning_text(std::uint64_t max_bytes, std::uint64_t frames,
                             std::uint64_t frames_encoded);

// "SNR ... dB; segmental SNR ... dB; lost track ... %", and the line that says it.
std::string figures_text(double snr_db, double segmental_snr_db, double lost_share);
// "; chip SNR ... dB; chip segmental SNR ... dB", which follows them.
std::string chip_figures_text(double snr_db, double segmental_snr_db);
std::string quality_text(double snr_db, double segmental_snr_db, double lost_share,
                         double chip_snr_db, double chip_segmental_snr_db);

// The warning of a conversion under --aim chip whose aim went beyond the counter's reach for
// share of its bits.
std::string aim_clipped_warning_text(double share);

// "at WHICH L ($4011 = D) the triangle plays T dB quieter and the noise N dB\n": how much
// quieter the other channels of the group play with the sample channel resting at level L.
std::string level_cost_text(const char* which_level, int level);

// "loop: N bytes; the sound resampled to R Hz, +P % from the bit rate"
std::string loop_text(std::uint64_t bytes, double resampled_to, double bit_rate);

// A sound whose peak reaches fewer counter levels than this either way is said to be quiet.
constexpr double quiet_peak_level = 8;

// "morvel: warning: the sound reaches only P of the counter's 32 levels either way; --normalize
// makes it louder"
std::string quiet_warning_text(double peak_level);

// "morvel: warning: S % of the samples clip, beyond the counter's 32 levels either way (the peak
// reaches P); --normalize fits the sound within them", S being the share clipped.
std::string counter_clipping_text(double clipped_share, double peak_level);

// "morvel: warning: S % of the samples clip at 16 bits after the gain (the peak reaches D dB
// above full scale); --normalize fits the sound within them"
std::string sample_clipping_text(double clipped_share, double peak_db);

// "morvel: --max-bytes N leaves no room for the W bytes that walk from --start S to --end E"
std::string cut_below_walk_text(std::uint64_t max_bytes, int start_level, int end_level,
                                std::size_t walk);

// What the settings line adds for an end level: "; end: L", or nothing.
std::string end_setting_text(bool ends_at_level, int end_level);

// "made N bytes (16 × n + 1), S s at HZ Hz, ending at level L", with "; FIGURES" when measured,
// and the table's name after the Hz, "HZ Hz (ntsc:15)", where table_name is not empty.
std::string made_text(std::uint64_t bytes, double bit_rate, const std::string& table_name,
                      int end_level, const std::string& figures);

// The warning for a stream longer than the chip's length register plays.
std::string length_register_warning_text(std::uint64_t bytes);

// "morvel: bad value 'TEXT' for NAME"
std::string bad_value_text(const std::string& value, morvel_option option);

// "morvel: LINE": a mistake in the options.
std::string usage_mistake_text(const char* line);

// A failure's heading, then "NAME: REASON" for the system's error number.
std::string failure_text(int code, const char* name, int error);

// "NAME: R Hz is too far from HZ Hz", under the resampling failure's heading.
std::string rates_too_far_text(const char* name, double input_rate, double bit_rate);

// "NAME: R Hz is too far from L Hz, the rate that fits the sound into a loop of N bytes", under
// the resampling failure's heading.
std::string loop_too_far_text(const char* name, double input_rate, double loop_rate,
                              std::uint64_t loop_bytes);

// "NAME: the resampler refused to go from R Hz to HZ Hz", under the resampling failure's
// heading, for rates that are within reach of each other.
std::string resampler_refused_text(const char* name, double input_rate, double bit_rate);

// "NAME: frames of N channels at R Hz, where frames take 1 to 65535 channels at 1 to 4294967295
// Hz", under the heading of an input that cannot be opened.
std::string frames_refused_text(const char* name, double sample_rate, unsigned channels);

// "couldn't open wave file", then "NAME: DETAIL": what the input is, or why it could not be read.
std::string open_failure_text(const char* name, const std::string& detail);

// The detail of a WAV file that open_wave refused with code.
const char* wave_refusal_text(int code);

// "not a sound file that morvel reads (REASON)", REASON being the decoder's words.
std::string not_sound_text(const std::string& reason);

// "damaged or cut short: ... (REASON)": a sound file whose decoder failed while reading it.
std::string undecodable_text(const std::string& reason);

// The detail of an input that a decoder had to seek in where it cannot, as in a pipe.
const char* cannot_seek_text();

// "wave file isn't mono", then "NAME: N channels; --mix averages them into one".
std::string not_mono_text(const char* name, unsigned channels);

// "NAME: a WAV file, not a stream" (kind names the format), under the heading of a stream that
// cannot be opened.
std::string not_a_stream_text(const char* name, const char* kind);

// A limit that no length of the pad's form fits within, with the shortest of them.
std::string cut_below_pad_text(std::uint64_t max_bytes, const length_rule& pad);

// A pad of more bytes than pad_bytes_max to a stream of stream_bytes.
std::string pad_too_long_text(const length_rule& pad, std::uint64_t stream_bytes);

// "morvel: N frames pushed where P were pledged"
std::string pledge_text(std::uint64_t pledged, std::uint64_t pushed);

// "morvel: out of memory", with its newline: a constant, since memory has run out when it is
// said.
const char* out_of_memory_text();

}  // namespace morvel
