/*
 * Turns settings, figures and failures into the text shown to a user, as strings built from the
 * arguments alone with no state kept between calls. Options are not spelled out in a message:
 * option_word puts in a two-byte mark, and render_text later swaps it for the name that the front
 * end uses. literal_text escapes the mark's byte in text from outside, so that rendering gives it
 * back unchanged. A planner's message has a second kind of mark with an escape of its own, and
 * render_plan_text resolves the options first and then the settings. A finished message is to be
 * rendered once, since a second pass could take an unescaped byte for a mark.
 */
#include "lib/messages.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dmc/chip_memory.h"
#include "dmc/chip_mixer.h"
#include "lib/settings.h"
#include "morvel/morvel.h"
#include "plan/plan_setting.h"
#include "wave/wave_reader.h"

namespace morvel {

namespace {

// A message names an option by a mark, the option's number after the byte 0x1f, which
// render_text turns into the name of the front end that shows it. The same byte in text that
// came from outside (a file's name, a value typed) is kept as 0x1f 0x7f.
constexpr char mark = '\x1f';
// Follows either mark to say that the mark's byte itself is meant, so no option or setting can be
// named by the number 0x7f.
constexpr char literal_mark = '\x7f';
// A planner's message names a setting so, by its number after the byte 0x1e.
constexpr char setting_mark = '\x1e';

// The system's text for an errno value, as strerror gives it, without its shared buffer: the
// GNU strerror_r returns its text, the POSIX one fills the buffer.
[[maybe_unused]] const char* picked_text(int result, const char* buffer) {
  // The POSIX form reports failure by a nonzero result, and the buffer cannot be relied on then,
  // so a fixed text stands in.
  return result == 0 ? buffer : "Unknown error";
}
// The return type of the platform's strerror_r picks the overload, so one of the two stays unused
// in a build. The buffer is ignored here because the GNU form may return a text of its own and
// leave the buffer empty.
[[maybe_unused]] const char* picked_text(const char* result, const char*) {
  return result;
}

}  // namespace

// The number must fit in one byte and must not be 0, which planner_word uses. Being free of zero
// bytes, the mark can also pass through a %s by c_str().
std::string option_word(morvel_option option) {
  return std::string(1, mark) + static_cast<char>(option);
}

// The planner takes the option number 0. The mark therefore holds a zero byte: a message with it
// must be joined as std::string, because a %s of its c_str() would stop before the number.
std::string planner_word() {
  return std::string(1, mark) + '\0';
}

// Only render_plan_text resolves this mark; render_text passes the byte 0x1e through as an
// ordinary letter.
std::string plan_setting_word(morvel_plan_setting setting) {
  return std::string(1, setting_mark) + static_cast<char>(setting);
}

// The bytes 'a' 0x1f 'b' become 'a' 0x1f 0x7f 'b', and render_text turns them back. Without the
// escape, the letter after a 0x1f in a file's name would be read as an option's number and vanish
// from the message.
std::string literal_text(const std::string& text) {
  std::string kept;
  for (const char letter : text) {
    kept += letter;
    if (letter == mark) {
      kept += literal_mark;
    }
  }
  return kept;
}

// Copies the text letter by letter, and at a mark takes two bytes at once: an escape gives back
// the mark's byte, and a number gives a name. names is indexed by the option's number and may be
// null, or shorter than the options are many.
std::string render_text(const std::string& text, const char* const* names, std::size_t count) {
  std::string shown;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A mark that is the last byte has no number after it, so it is copied as it is rather than
    // read past the end.
    if (text[i] != mark || i + 1 == text.size()) {
      shown += text[i];
      continue;
    }
    // Steps onto the second byte here, so that it is used up with the mark and not looked at again
    // as a letter, even where it equals the mark.
    const char next = text[++i];
    if (next == literal_mark) {
      shown += mark;
      continue;
    }
    // Through unsigned char, since a plain char may be negative from 0x80 up and would make a
    // wrong index.
    const auto option = static_cast<unsigned char>(next);
    // A null entry in names counts as not given, so a front end can name some options and leave
    // the others to the library.
    const char* const given = names != nullptr && option < count ? names[option] : nullptr;
    // Number 0 has its name here because it is planner_word's and stands for a call, not for an
    // option.
    const char* const own =
        option == 0 ? "morvel_plan_run" : morvel_option_name(static_cast<morvel_option>(option));
    // The front end's name comes first, then the library's; a number that neither knows still
    // leaves a readable sentence.
    shown += given != nullptr ? given : own != nullptr ? own : "an option";
  }
  return shown;
}

// Escapes the byte 0x1e alone. The option marks of the copied message stay live, and the first
// pass of render_plan_text resolves them.
std::string plan_copy_text(const std::string& text) {
  std::string kept;
  for (const char letter : text) {
    kept += letter;
    if (letter == setting_mark) {
      kept += literal_mark;
    }
  }
  return kept;
}

// Needs both escapes, because render_plan_text makes two passes. The bytes 0x1f 0x1e become 0x1f
// 0x7f 0x1e 0x7f; the first pass leaves 0x1f 0x1e 0x7f, and the second gives back 0x1f 0x1e.
std::string plan_literal_text(const std::string& text) {
  return plan_copy_text(literal_text(text));
}

// Resolves a planner's message in two passes, options and then settings. names is indexed by the
// setting's number here, not by the option's, which is why it is not handed on to render_text.
std::string render_plan_text(const std::string& text, const char* const* names, std::size_t count) {
  const std::string options_shown = render_text(text, nullptr, 0);
  std::string shown;
  for (std::size_t i = 0; i < options_shown.size(); ++i) {
    const char letter = options_shown[i];
    // At the last byte next is 0 instead of a read past the end.
    const auto next = i + 1 < options_shown.size()
                          ? static_cast<unsigned char>(options_shown[i + 1])
                          : std::size_t{0};
    // Tested before any name is looked up, so that an escaped byte is not taken for a setting;
    // both bytes are used up.
    if (letter == setting_mark && next == static_cast<unsigned char>(literal_mark)) {
      shown += setting_mark;
      ++i;
      continue;
    }
    // By number: a byte after the mark that names no setting is no value of the enum.
    const char* const own =
        letter == setting_mark ? plan_setting_name(static_cast<int>(next)) : nullptr;
    // Null for an ordinary letter and also for a mark whose number names no setting. In the second
    // case the mark's byte is kept, and the byte after it is handled in the next round as a letter
    // of its own.
    if (own == nullptr) {
      shown += letter;
      continue;
    }
    const char* const given = names != nullptr && next < count ? names[next] : nullptr;
    shown += given != nullptr ? given : own;
    // Skips the setting's number, which the name has replaced.
    ++i;
  }
  return shown;
}

// Takes the error number as an argument, so a caller must save errno before other calls can change
// it.
std::string error_number_text(int error) {
  char buffer[128] = "";
  // The result may point into buffer, so it has to become a std::string before the function
  // returns.
  return picked_text(strerror_r(error, buffer, sizeof buffer), buffer);
}

// Tries 15, 16 and then 17 significant digits, and stops at the first text that reads back as the
// same double; 17 digits are enough for every finite one. So 0.1 gives "0.1" at 15 digits, while
// one third needs 16. A NaN equals nothing, so it runs through all three and is still printed. The
// %g form turns to an exponent for large values: 1e15 gives "1e+15".
std::string decimal_text(double value) {
  char text[64];
  for (int digits = 15; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    if (std::strtod(text, nullptr) == value) {
      break;
    }
  }
  return text;
}

namespace {

// "N byte" or "N bytes".
std::string byte_count_text(std::uint64_t bytes) {
  // Zero takes the plural: "0 bytes", "1 byte", "2 bytes".
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

}  // namespace

// The flag decides, not the level: with no end level set, the settings hold 0 in end_level, which
// would print as if it had been asked for.
std::string end_setting_text(bool ends_at_level, int end_level) {
  return ends_at_level ? "; end: " + std::to_string(end_level) : "";
}

std::string loudness_setting_text(double gain_db, int normalize_level) {
  // 0 means that no normalizing was asked for. A nonzero level hides the gain, and
  // conversion_mistake refuses settings that have both.
  if (normalize_level != 0) {
    return "; normalize: " + std::to_string(normalize_level);
  }
  return gain_db != 0 ? "; gain: " + decimal_text(gain_db) + " dB" : "";
}

std::string normalized_text(double gain_db, double peak_level) {
  char line[96];
  std::snprintf(line, sizeof line, "normalized: gain %.2f dB; peak level %.2f\n", gain_db,
                peak_level);
  return line;
}

// Names two ways out because either lifts the limit: a larger amplitude on the exact path, or the
// rate path. The marks go in by %s as raw bytes and are resolved when the whole line is rendered.
std::string normalized_at_amplitude_text(double gain_db, double peak_level, int level,
                                         int amplitude) {
  char line[256];
  std::snprintf(line, sizeof line,
                "normalized: gain %.2f dB; peak level %.2f, not %d: on the exact path a full-scale "
                "sample reaches the amplitude's %d levels, and no further; %s %d or %s reaches "
                "%d\n",
                gain_db, peak_level, level, amplitude, option_word(MORVEL_AMPLITUDE).c_str(), level,
                option_word(MORVEL_RATE_HZ).c_str(), level);
  return line;
}

// loudness comes with its own leading "; " or is empty, as loudness_setting_text makes it, so it
// is joined without a separator and the newline goes last.
std::string exact_settings_text(int upsample_pct, int amplitude, const std::string& loudness) {
  char line[64];
  std::snprintf(line, sizeof line, "oversample: %d; amplitude: %d", upsample_pct, amplitude);
  return line + loudness + "\n";
}

namespace {

// An empty table_name means a rate given as a number, and then no parentheses are added.
std::string rate_with_name(double bit_rate, const std::string& table_name) {
  return decimal_text(bit_rate) + (table_name.empty() ? "" : " (" + table_name + ")");
}

}  // namespace

std::string rate_settings_text(double bit_rate, const std::string& table_name, double amplitude,
                               bool amplitude_auto, bool search, const std::string& loudness) {
  const char* const way = search ? "search" : "greedy";
  const std::string rate = rate_with_name(bit_rate, table_name);
  char line[128];
  // While the amplitude is still to be chosen, the settings may hold a number from before, which
  // store leaves in place; printing it would name a value that is not used.
  if (amplitude_auto) {
    std::snprintf(line, sizeof line, "rate: %s; amplitude: auto; %s", rate.c_str(), way);
  } else {
    std::snprintf(line, sizeof line, "rate: %s; amplitude: %g; %s", rate.c_str(), amplitude, way);
  }
  return line + loudness + "\n";
}

std::string chosen_gain_text(double gain_db, double peak_level, double snr_db,
                             double segmental_snr_db) {
  char line[160];
  std::snprintf(line, sizeof line,
                "chosen: gain %.2f dB; peak level %.2f; SNR %.2f dB; segmental SNR %.2f dB\n",
                gain_db, peak_level, snr_db, segmental_snr_db);
  return line;
}

std::string cut_warning_text(std::uint64_t max_bytes, std::uint64_t frames,
                             std::uint64_t frames_encoded) {
  // Both counts are unsigned, so a plain difference would wrap to a huge number where more frames
  // were encoded than counted. With 1000 frames and 900 encoded it gives 100; with 1003 encoded it
  // gives 0.
  const std::uint64_t left_out = frames > frames_encoded ? frames - frames_encoded : 0;
  char line[160];
  // The casts match %llu on every platform, since std::uint64_t is unsigned long on some of them.
  std::snprintf(line, sizeof line,
                "morvel: warning: %s %llu cut the stream; %llu of %llu input frames were left "
                "out\n",
                option_word(MORVEL_MAX_BYTES).c_str(), static_cast<unsigned long long>(max_bytes),
                static_cast<unsigned long long>(left_out), static_cast<unsigned long long>(frames));
  return line;
}

// lost_share is a fraction, so 0.0125 prints as "1.25 %". There is no newline, because
// quality_text puts more figures after these.
std::string figures_text(double snr_db, double segmental_snr_db, double lost_share) {
  char text[128];
  std::snprintf(text, sizeof text, "SNR %.2f dB; segmental SNR %.2f dB; lost track %.2f %%", snr_db,
                segmental_snr_db, 100 * lost_share);
  return text;
}

// Opens with "; " so that it can be joined straight onto figures_text.
std::string chip_figures_text(double snr_db, double segmental_snr_db) {
  char text[96];
  std::snprintf(text, sizeof text, "; chip SNR %.2f dB; chip segmental SNR %.2f dB", snr_db,
                segmental_snr_db);
  return text;
}

// share is a fraction of 1, and is turned into per cent here.
std::string aim_clipped_warning_text(double share) {
  char line[160];
  std::snprintf(line, sizeof line,
                "morvel: warning: under %s chip, %.2f %% of the sound aimed beyond the "
                "counter's reach and was held at it\n",
                option_word(MORVEL_AIM).c_str(), 100 * share);
  return line;
}

std::string level_cost_text(const char* which_level, int level) {
  // The losses depend on the value in the chip's register rather than on the level, so the level
  // is converted once, and the same number is printed and used for both. The second argument of
  // swing_loss_db picks the noise when true and the triangle when false.
  const int d = chip_value(level);
  char line[160];
  std::snprintf(line, sizeof line,
                "at %s %d ($4011 = %d) the triangle plays %.1f dB quieter and the noise %.1f dB\n",
                which_level, level, d, swing_loss_db(d, false), swing_loss_db(d, true));
  return line;
}

std::string quality_text(double snr_db, double segmental_snr_db, double lost_share,
                         double chip_snr_db, double chip_segmental_snr_db) {
  return "quality: " + figures_text(snr_db, segmental_snr_db, lost_share) +
         chip_figures_text(chip_snr_db, chip_segmental_snr_db) + "\n";
}

// The percentage has its sign printed either way: a sound resampled to 8008 Hz for a bit rate of
// 8000 Hz gives "+0.1000 %". bit_rate must not be 0, and conversion_mistake refuses a loop without
// a rate.
std::string loop_text(std::uint64_t bytes, double resampled_to, double bit_rate) {
  char line[160];
  std::snprintf(line, sizeof line,
                "loop: %s; the sound resampled to %.2f Hz, %+.4f %% from the bit rate\n",
                byte_count_text(bytes).c_str(), resampled_to, 100 * (resampled_to / bit_rate - 1));
  return line;
}

// Does not test the peak itself: whether a sound counts as quiet is for the caller to decide.
std::string quiet_warning_text(double peak_level) {
  char line[160];
  std::snprintf(line, sizeof line,
                "morvel: warning: the sound reaches only %.1f of the counter's 32 levels either "
                "way; %s makes it louder\n",
                peak_level, option_word(MORVEL_NORMALIZE).c_str());
  return line;
}

// Speaks of clipping against the counter's range, with the peak in levels. sample_clipping_text is
// its counterpart for samples that overflow 16 bits, with the peak in dB above full scale.
std::string counter_clipping_text(double clipped_share, double peak_level) {
  char line[192];
  std::snprintf(line, sizeof line,
                "morvel: warning: %.2f %% of the samples clip, beyond the counter's 32 levels "
                "either way (the peak reaches %.1f); %s fits the sound within them\n",
                100 * clipped_share, peak_level, option_word(MORVEL_NORMALIZE).c_str());
  return line;
}

std::string sample_clipping_text(double clipped_share, double peak_db) {
  char line[192];
  std::snprintf(line, sizeof line,
                "morvel: warning: %.2f %% of the samples clip at 16 bits after the gain (the peak "
                "reaches %.2f dB above full scale); %s fits the sound within them\n",
                100 * clipped_share, peak_db, option_word(MORVEL_NORMALIZE).c_str());
  return line;
}

// The line is made without "morvel: " and without a newline, because usage_mistake_text adds both.
std::string cut_below_walk_text(std::uint64_t max_bytes, int start_level, int end_level,
                                std::size_t walk) {
  char line[192];
  std::snprintf(line, sizeof line,
                "%s %llu leaves no room for the %zu bytes that walk from %s %d to %s %d",
                option_word(MORVEL_MAX_BYTES).c_str(), static_cast<unsigned long long>(max_bytes),
                walk, option_word(MORVEL_START_LEVEL).c_str(), start_level,
                option_word(MORVEL_END_LEVEL).c_str(), end_level);
  return usage_mistake_text(line);
}

std::string made_text(std::uint64_t bytes, double bit_rate, const std::string& table_name,
                      int end_level, const std::string& figures) {
  char form[64] = "";
  // Shows the form for lengths one above a multiple of 16: 33 bytes give "(16 × 2 + 1)". A single
  // byte also leaves the remainder 1, but is left out, since its multiple would be 0.
  if (bytes % 16 == 1 && bytes > 1) {
    std::snprintf(form, sizeof form, " (16 × %llu + 1)",
                  static_cast<unsigned long long>(bytes / 16));
  }
  // Each byte holds eight bits, one for each tick of the bit rate: 4096 bytes at 32768 Hz last
  // 1.000 s. A rate of 0 gives 0 seconds instead of a division by zero.
  const double seconds = bit_rate > 0 ? 8 * static_cast<double>(bytes) / bit_rate : 0;
  char line[256];
  const std::string rate =
      decimal_text(bit_rate) + " Hz" + (table_name.empty() ? "" : " (" + table_name + ")");
  std::snprintf(line, sizeof line, "made %llu %s%s, %.3f s at %s, ending at level %d",
                static_cast<unsigned long long>(bytes), bytes == 1 ? "byte" : "bytes", form,
                seconds, rate.c_str(), end_level);
  // The figures are joined outside the fixed buffer, so their length cannot cut the line short.
  return std::string(line) + (figures.empty() ? "" : "; " + figures) + "\n";
}

// Joined as strings and not by snprintf, because planner_word holds a zero byte that would end a
// %s early.
std::string length_register_warning_text(std::uint64_t bytes) {
  return "morvel: warning: the stream's " + std::to_string(bytes) + " bytes are more than the " +
         std::to_string(sample_bytes_max) + " that the chip's length register ($4013) plays; " +
         planner_word() + " splits a sound into parts, and a lower " + option_word(MORVEL_RATE_HZ) +
         " makes it shorter\n";
}

// The value is what the user typed, so it is escaped, while the option goes in as a live mark.
std::string bad_value_text(const std::string& value, morvel_option option) {
  return "morvel: bad value '" + literal_text(value) + "' for " + option_word(option) + "\n";
}

// line is not escaped, so the marks in it are resolved when the message is rendered; a caller has
// to escape text from outside before it gets here.
std::string usage_mistake_text(const char* line) {
  return std::string("morvel: ") + line + "\n";
}

// The heading ends with its own newline, so the name and the reason stand on a second line.
std::string failure_text(int code, const char* name, int error) {
  return std::string(morvel_code_heading(code)) + literal_text(name) + ": " +
         error_number_text(error) + "\n";
}

// With %g an input rate of 4294967295 would print as 4.29497e+09, hence the 15 digits. The name is
// joined outside the buffer, so a long path is kept whole.
std::string rates_too_far_text(const char* name, double input_rate, double bit_rate) {
  char line[160];
  // The input's rate prints whole, however large; the bit rate as it was given.
  std::snprintf(line, sizeof line, ": %.15g Hz is too far from %g Hz\n", input_rate, bit_rate);
  return morvel_code_heading(MORVEL_E_RESAMPLE) + literal_text(name) + line;
}

std::string loop_too_far_text(const char* name, double input_rate, double loop_rate,
                              std::uint64_t loop_bytes) {
  char line[256];
  std::snprintf(line, sizeof line,
                "%s: %.15g Hz is too far from %.2f Hz, the rate that fits the sound into a loop of "
                "%s\n",
                name, input_rate, loop_rate, byte_count_text(loop_bytes).c_str());
  return morvel_code_heading(MORVEL_E_RESAMPLE) + std::string(line);
}

std::string resampler_refused_text(const char* name, double input_rate, double bit_rate) {
  char line[160];
  std::snprintf(line, sizeof line, "%s: the resampler refused to go from %.15g Hz to %.15g Hz\n",
                name, input_rate, bit_rate);
  return morvel_code_heading(MORVEL_E_RESAMPLE) + std::string(line);
}

// The limits in the text come from the constants, so it follows them when they change; %.0f keeps
// the largest rate out of exponent form.
std::string frames_refused_text(const char* name, double sample_rate, unsigned channels) {
  char line[256];
  std::snprintf(line, sizeof line,
                "%s: frames of %u channels at %.15g Hz, where frames take 1 to %u channels at 1 "
                "to %.0f Hz\n",
                name, channels, sample_rate, frames_channels_max, frames_rate_max);
  return morvel_code_heading(MORVEL_E_OPEN_INPUT) + std::string(line);
}

// The detail is escaped as well as the name, since it may carry words from a decoder or the
// system. An option_word in it would therefore not be resolved.
std::string open_failure_text(const char* name, const std::string& detail) {
  return morvel_code_heading(MORVEL_E_OPEN_INPUT) + literal_text(name) + ": " +
         literal_text(detail) + "\n";
}

// Only the format's code is told apart; another code gets the text about missing sound.
const char* wave_refusal_text(int code) {
  return code == wave_error_format
             ? "a WAV file without a usable \"fmt \" chunk"
             : "a WAV file without sound (no \"data\" chunk, or an empty one)";
}

namespace {

// A decoder's sentence as a clause: "Error : flac decoder lost sync." becomes "flac decoder lost
// sync", "Format not recognised." "format not recognised".
std::string decoder_clause(const std::string& sentence) {
  std::string clause = sentence;
  const std::string error_prefix = "Error : ";
  // compare stops at the end of the clause, so a sentence shorter than the prefix simply does not
  // match.
  if (clause.compare(0, error_prefix.size(), error_prefix) == 0) {
    clause.erase(0, error_prefix.size());
  }
  // Strips full stops and spaces in any mix, since the clause ends up before a closing
  // parenthesis.
  while (!clause.empty() && (clause.back() == '.' || clause.back() == ' ')) {
    clause.pop_back();
  }
  // Tests the ASCII range itself, so that the locale plays no part and a negative char is
  // harmless.
  const auto upper = [](char letter) { return letter >= 'A' && letter <= 'Z'; };
  // A capital followed by another capital is taken for an abbreviation and kept: "FLAC stream"
  // stays, while "Format not recognised" begins with a small letter.
  if (!clause.empty() && upper(clause[0]) && (clause.size() == 1 || !upper(clause[1]))) {
    clause[0] = static_cast<char>(clause[0] - 'A' + 'a');
  }
  return clause;
}

}  // namespace

// The reason is not escaped here. Where the result is passed to open_failure_text as the detail,
// that call escapes it, and a second escape would leave a stray 0x7f in the shown text.
std::string not_sound_text(const std::string& reason) {
  return "not a sound file that morvel reads (" + decoder_clause(reason) + ")";
}

std::string undecodable_text(const std::string& reason) {
  return "damaged or cut short: its sound cannot be decoded to the end (" + decoder_clause(reason) +
         ")";
}

const char* cannot_seek_text() {
  return "this file cannot be read from a pipe, since its decoder must go back in it; give "
         "morvel the file itself";
}

std::string not_mono_text(const char* name, unsigned channels) {
  return morvel_code_heading(MORVEL_E_NOT_MONO) + literal_text(name) + ": " +
         std::to_string(channels) + " channels; " + option_word(MORVEL_MIX) +
         " averages them into one\n";
}

std::string not_a_stream_text(const char* name, const char* kind) {
  return morvel_code_heading(MORVEL_E_NOT_STREAM) + literal_text(name) + ": " + kind +
         ", not a stream\n";
}

namespace {

// BLOCK+EXTRA, or BLOCK alone when there is no extra, as --pad takes it.
std::string pad_form(const length_rule& pad) {
  // A block of 16 with an extra of 1 gives "16+1", and with no extra "16": the form that
  // parse_length_rule reads back.
  return std::to_string(pad.block) + (pad.extra != 0 ? "+" + std::to_string(pad.extra) : "");
}

}  // namespace

// The shortest possible result is the padded length of a stream of one byte, so a limit below it
// can hold no stream of that form.
std::string cut_below_pad_text(std::uint64_t max_bytes, const length_rule& pad) {
  return "morvel: " + option_word(MORVEL_MAX_BYTES) + " " + std::to_string(max_bytes) +
         " is shorter than the shortest stream that " + option_word(MORVEL_PAD) + " " +
         pad_form(pad) + " makes, " + std::to_string(padded_length(1, pad)) + " bytes\n";
}

// Reports the bytes that the pad would add, the padded length less the stream's own, as this is
// what the limit applies to.
std::string pad_too_long_text(const length_rule& pad, std::uint64_t stream_bytes) {
  return "morvel: " + option_word(MORVEL_PAD) + " " + pad_form(pad) + " would add " +
         std::to_string(padded_length(stream_bytes, pad) - stream_bytes) +
         " bytes to the stream; a pad adds at most " + std::to_string(pad_bytes_max) + "\n";
}

// More frames than pledged are given as a lower bound: 101 pushed against 100 pledged reads "101
// or more", while 99 is given as an exact count.
std::string pledge_text(std::uint64_t pledged, std::uint64_t pushed) {
  return std::string(morvel_code_heading(MORVEL_E_PLEDGE)) + "morvel: " + std::to_string(pushed) +
         (pushed > pledged ? " or more" : "") + " frames pushed where " + std::to_string(pledged) +
         " were pledged\n";
}

const char* out_of_memory_text() {
  return "morvel: out of memory\n";
}

}  // namespace morvel

// Each heading ends with a newline, so a detail can follow on the next line. They are constants
// that a caller does not free, and an unknown code still gets a text, so the callers here join the
// result without a test for null.
extern "C" const char* morvel_code_heading(int code) {
  switch (code) {
    case MORVEL_OK:
      return "morvel: no failure\n";
    case MORVEL_E_SETTING:
      return "morvel: bad value\n";
    case MORVEL_E_USAGE:
      return "morvel: options that do not go together\n";
    case MORVEL_E_REREAD:
      return "morvel: the input cannot be read twice\n";
    case MORVEL_E_STATE:
      return "morvel: a call out of order\n";
    case MORVEL_E_PAD:
      return "morvel: the pad is too long\n";
    case MORVEL_E_CANCELLED:
      return "morvel: cancelled\n";
    case MORVEL_E_PLEDGE:
      return "morvel: not the frames pledged\n";
    case MORVEL_E_PLAN_FIT:
      return "morvel: the sample set does not fit\n";
    case MORVEL_E_OPEN_INPUT:
      return "couldn't open wave file\n";
    case MORVEL_E_NOT_MONO:
      return "wave file isn't mono\n";
    case MORVEL_E_RESAMPLE:
      return "couldn't resample wave file\n";
    case MORVEL_E_READ_INPUT:
      return "couldn't read wave file\n";
    case MORVEL_E_WRITE_STREAM:
      return "couldn't write to dmc file\n";
    case MORVEL_E_WRITE_PREVIEW:
      return "couldn't write to output wave file\n";
    case MORVEL_E_READ_STREAM:
      return "couldn't read dmc file\n";
    case MORVEL_E_WRITE_CHIP_PREVIEW:
      return "couldn't write to chip preview file\n";
    case MORVEL_E_NOT_STREAM:
      return "couldn't open dmc file\n";
    case MORVEL_E_MEMORY:
      return morvel::out_of_memory_text();
    default:
      return "morvel: unknown failure\n";
  }
}

// The code negated is the index into the names, so their order is fixed by the codes' numbers: a
// new code needs its name at exactly its own place.
extern "C" const char* morvel_code_name(int code) {
  static const char* const names[] = {
      "ok",        "setting",    "usage",        "open_input",        "not_mono",
      "resample",  "read_input", "write_stream", "write_preview",     "read_stream",
      "reread",    "memory",     "state",        "not_stream",        "pad",
      "cancelled", "pledge",     "plan_fit",     "write_chip_preview"};
  const int count = static_cast<int>(sizeof names / sizeof names[0]);
  // 0 gives "ok", -1 "setting" and -18 "write_chip_preview"; -19 and positive codes give null.
  return code <= 0 && -code < count ? names[-code] : nullptr;
}
