/*
 * Builds and prints the command line's own texts. Failures go to the standard error stream, and
 * their functions return 1, so a caller can print and return in one statement; help and version go
 * to the standard output and fail only when that write fails. Bad option values are explained with
 * limits asked from the library at the time of the message. The library's own messages pass
 * through here too, with a table of names that makes them speak of options as the user types them.
 * The notes are only built as strings, and the caller prints them.
 */
#include "cli/messages.h"

#include <cerrno>
#include <cstring>

namespace morvel {

// The error comes in as a value, an errno that the caller has already read, so the first write
// below cannot change the reason that strerror then gives.
int report(const char* message, const char* path, int error) {
  std::fputs(message, stderr);
  std::fprintf(stderr, "%s: %s\n", path, std::strerror(error));
  return 1;
}

// Words three cases from two tests. A stream that is the input is reported under the stream's
// heading and path, against the "wave" file; a stream that is the preview, under the preview's
// heading and path, against the "dmc" file. Every other value reads as the preview being the
// input, so this is to be called only once a clash has been found.
int report_clash(file_clash clash, const char* stream_path, const char* preview_path) {
  const bool stream_side = clash == file_clash::stream_is_input;
  std::fputs(stream_side ? stream_failure() : preview_failure(), stderr);
  std::fprintf(stderr, "%s: same file as the %s file\n", stream_side ? stream_path : preview_path,
               clash == file_clash::stream_is_preview ? "dmc" : "wave");
  return 1;
}

int report_in_use(const char* preview_path) {
  return report_output_in_use(preview_failure(), preview_path);
}

int report_output_in_use(const char* heading, const char* path) {
  std::fputs(heading, stderr);
  std::fprintf(stderr, "%s: in use by another conversion\n", path);
  return 1;
}

// The joined string is a temporary that lives until the call returns, which is long enough because
// the message is printed there and not kept.
int report_usage_error(const std::string& line) {
  return report_usage_message(("morvel: " + line + "\n").c_str());
}

// The message may quote words that the user typed, so it is written with fputs: a percent sign in
// it is printed as it stands and not read as a format.
int report_usage_message(const char* message) {
  std::fputs(message, stderr);
  std::fputs("Try 'morvel --help' for more information.\n", stderr);
  return 1;
}

namespace {

// The library's options as the command line writes them, by option number, after the planner.
constexpr const char* option_names[] = {
    "morvel plan",          // the planner
    "upsample_pct",         // MORVEL_UPSAMPLE_PCT
    "--amplitude",          // MORVEL_AMPLITUDE
    "--amplitude auto",     // MORVEL_AMPLITUDE_AUTO
    "--rate",               // MORVEL_RATE_HZ
    "--quality",            // MORVEL_QUALITY
    "--start",              // MORVEL_START_LEVEL
    "--mix",                // MORVEL_MIX
    "--pad",                // MORVEL_PAD_BLOCK
    "--pad",                // MORVEL_PAD_EXTRA
    "--max-bytes",          // MORVEL_MAX_BYTES
    "--preview",            // MORVEL_PREVIEW
    "--plot",               // MORVEL_MEASURE
    "--pad",                // MORVEL_PAD
    "the input's rate",     // MORVEL_RESAMPLED_FROM_HZ
    "the plot data",        // MORVEL_PLOT_DATA
    "--gain",               // MORVEL_GAIN_DB
    "--normalize",          // MORVEL_NORMALIZE
    "--min-peak",           // MORVEL_MIN_PEAK
    "--end",                // MORVEL_END_LEVEL
    "--loop",               // MORVEL_LOOP
    "--trim",               // MORVEL_TRIM
    "--chip-preview-rate",  // MORVEL_CHIP_PREVIEW_RATE
    "--aim",                // MORVEL_AIM
};
// Taken from the table itself, so a name added there is counted without a change here; it now
// gives 24. The library gets this count along with the table.
constexpr std::size_t option_name_count = sizeof option_names / sizeof option_names[0];

}  // namespace

// This and the two functions below hand over the same table and count, so an option has one name
// in failures, warnings and the chosen line alike. Position 4, for example, makes MORVEL_RATE_HZ
// appear as "--rate".
const char* library_message(const morvel_converter* converter) {
  return morvel_error_message_named(converter, option_names, option_name_count);
}

const char* library_warnings(const morvel_converter* converter) {
  return morvel_warnings_named(converter, option_names, option_name_count);
}

const char* library_chosen_line(const morvel_converter* converter) {
  return morvel_chosen_line_named(converter, option_names, option_name_count);
}

namespace {

// "--a", "--a or --b", "--a, --b or --c".
std::string either_of(const std::vector<std::string>& names) {
  // No names give an empty text.
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The first name is tested for before the last, so that a single name gets no " or " in front.
    // With three names the separators are nothing, ", " and " or ".
    text += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
  }
  return text;
}

// A limit of the library's as a number; a top beyond what a double holds exactly is a count's,
// which has no top worth naming.
std::string number_text(double value) {
  char text[32];
  // %.15g drops trailing zeros and keeps large whole numbers out of exponent form: 2 gives "2" and
  // 200000 gives "200000", where plain %g would give "2e+05". A sign, 15 digits, a point and an
  // exponent or leading zeros fit in the 32 bytes.
  std::snprintf(text, sizeof text, "%.15g", value);
  return text;
}

// "1000 to 200000", or "1 or more" for a count.
std::string range_text(morvel_option option) {
  // The status of the range call is ignored, so both ends start at 0 to be defined whatever it
  // returns.
  double lowest = 0;
  double highest = 0;
  static_cast<void>(morvel_option_range(option, &lowest, &highest));
  constexpr double exact_top = 9007199254740992.0;  // 2^53
  return number_text(lowest) +
         (highest > exact_top ? std::string(" or more") : " to " + number_text(highest));
}

// What an option's value may be: its range, from the library, and how it is written.
std::string what_it_takes(morvel_option option) {
  // Each text completes the phrase "it takes " in report_option_error, so it starts in lower case
  // and has no full stop.
  switch (option) {
    case MORVEL_RATE_HZ:
      return range_text(option) + " Hz, written as 33144, 16884.65, 33k or ntsc:15";
    case MORVEL_AMPLITUDE:
      return range_text(option) + " (whole numbers without --rate) or auto, written as 24, 17.5 " +
             "or auto";
    case MORVEL_GAIN_DB:
      return range_text(option) + " dB, written as 6, -3.5 or 0.25";
    case MORVEL_NORMALIZE:
      // The example shows the = because the level is an optional argument, which getopt takes only
      // when it is joined to the name; a separate word would be read as a positional argument.
      return "a level of " + range_text(option) + ", written as --normalize=28";
    case MORVEL_MAX_BYTES:
      return range_text(option) + " bytes, written as 4096";
    case MORVEL_PAD:
      // One value sets two numbers here, so each range is asked for under its own option, not
      // under MORVEL_PAD.
      return "BLOCK or BLOCK+EXTRA bytes, a BLOCK of " + range_text(MORVEL_PAD_BLOCK) +
             " and an EXTRA of " + range_text(MORVEL_PAD_EXTRA) + ", written as 16 or 16+1";
    case MORVEL_MIN_PEAK:
      return "a level of " + range_text(option) + ", written as 16";
    case MORVEL_CHIP_PREVIEW_RATE:
      return range_text(option) + " Hz, written as 44100 or 22.05k";
    case MORVEL_AIM:
      // The value is one of two words, so no range is asked for.
      return "linear or chip";
    default:
      // Serves the options that take a counter level and may be negative, --start and --end. A new
      // option whose value is something else needs a case of its own above.
      return "a level of " + range_text(option) + ", written as 0, -5 or 12";
  }
}

}  // namespace

// The fields of mistake that count depend on the code: near_names for an unknown or ambiguous
// name, value with chip_rate or option for a bad value, and name for all of them.
int report_option_error(int code, const option_mistake& mistake) {
  const std::string& name = mistake.name;
  switch (code) {
    case option_unknown:
      // parse_options offers at most one near name here, with its dashes, so the first is enough
      // once the list is known not to be empty. "--raet" is one swap away from "--rate" and gets
      // that as its suggestion.
      return report_usage_error(
          "unknown option '" + name + "'" +
          (mistake.near_names.empty() ? "" : "; did you mean " + mistake.near_names[0] + "?"));
    case option_ambiguous:
      // An ambiguous name comes with at least two candidates, in the order of the option table:
      // "--p" gives "--preview, --pad or --plot".
      return report_usage_error("option '" + name +
                                "' is ambiguous: " + either_of(mistake.near_names));
    case option_takes_no_value:
      return report_usage_error("option '" + name + "' takes no value");
    case option_missing_value:
      return report_usage_error("option '" + name + "' needs a value");
    default:
      // chip_rate is tested first because a bad --chip value leaves mistake.option unset;
      // what_it_takes runs only for the other options, where parse_options has filled it in.
      return report_usage_error(
          "bad value '" + mistake.value + "' for " + name + ": it takes " +
          (mistake.chip_rate ? "a rate of the chip's table, written as ntsc:15 or pal:0 (0 to 15)"
                             : what_it_takes(mistake.option)));
  }
}

// The note ends in a newline and carries its own "morvel: ", so it can be printed or appended as
// it is.
std::string meant_note(const std::string& meant) {
  return "morvel: did you mean " + meant + "?\n";
}

std::string rate_note(const char* upsample_pct) {
  // The text is shown as the user typed it, not as the number read from it, and must not be null.
  // The std::string in front is what lets the pieces be joined with +.
  return std::string("morvel: did you mean --rate ") + upsample_pct + "?\n";
}

int report_file_as_setting(const char* name, const char* text) {
  // The doubled percent sign prints as one, so the shell sees ${f%.wav}, which cuts the ending
  // off: song.wav is converted to song.dmc.
  std::fprintf(stderr,
               "morvel: %s '%s' is a file: morvel converts one file at a time; for many, use a "
               "loop such as\n"
               "  for f in *.wav; do morvel \"$f\" \"${f%%.wav}.dmc\"; done\n",
               name, text);
  return 1;
}

// Looks at no file itself: the caller has already found out what the file is and passes that as
// kind, which is printed after the path.
int report_sound_file_under_stream(const char* stream_path, const char* kind) {
  std::fputs(stream_failure(), stderr);
  std::fprintf(stderr, "%s: %s; --force writes the stream over it\n", stream_path, kind);
  return 1;
}

// Printed without a heading or path, since the text is the library's whole message. It tells of
// the converter's last failure, so call this before using the converter again.
int report_library_failure(const morvel_converter* converter) {
  std::fputs(library_message(converter), stderr);
  return 1;
}

namespace {

// The end of a text on the standard output: flushed, so that a failed write fails the run.
int finish_printing(const char* what) {
  // Both tests are needed. The flush catches a failure in writing what is still buffered; ferror
  // catches one from an earlier write, after which a last flush may still succeed.
  if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) {
    return 0;
  }
  // errno is read as an argument, before fprintf starts to write and could change it.
  std::fprintf(stderr, "morvel: couldn't write the %s: %s\n", what, std::strerror(errno));
  return 1;
}

}  // namespace

// The ranges and defaults are written out in this text, while the messages for bad values ask the
// library for theirs, so a changed limit or a new option has to be edited here by hand.
int print_help() {
  std::fputs(
      "morvel by Orrisk: compresses pcm wav file to vesk\n"
      "usage: morvel [options] infile outfile [upsample_pct [amplitude]]\n"
      "       morvel --rate HZ [--quality] [--amplitude A|auto] [options] infile outfile\n"
      "       morvel --decode --rate HZ [--start LEVEL] stream.dmc out.wav\n"
      "       morvel plan [options] SOUND... (a sample set for the chip: morvel plan --help)\n"
      "example: morvel song.wav song.dmc 100 24\n"
      "\n"
      "upsample_pct  output bit rate in percent of the input's rate, 100 to 1000 (default 100)\n"
      "amplitude     gain, 2 to 40 (default 24)\n"
      "Both are read as atoi reads them and moved into their range; a note says when that\n"
      "changes them.\n"
      "infile: WAV, FLAC, Ogg Vorbis, Opus, MP3, AIFF, CAF, W64, RF64, and the other formats\n"
      "that libsndfile reads; - reads the standard input. outfile - writes the standard\n"
      "output.\n"
      "\n"
      "options, anywhere; -5 is a value, not an option, and -- ends the options:\n"
      "  -p, --preview PATH    write the preview to PATH instead of decomp.wav\n"
      "      --no-preview      write no preview\n"
      "      --start LEVEL     start the counter at LEVEL, -32 to 31 (default 0)\n"
      "      --mix             convert a file of 2 or more channels by averaging them\n"
      "      --pad BLOCK[+EXTRA]\n"
      "                        complete the stream to a length of n * BLOCK + EXTRA bytes,\n"
      "                        adding at most 65536\n"
      "      --max-bytes N     cut the stream at N bytes, or with --pad at a padded length\n"
      "  -r, --rate HZ         resample to a bit rate of HZ, 1000 to 200000 (or in kHz:\n"
      "                        33.144k), or to the chip's rate ntsc:N or pal:N, N 0 to 15,\n"
      "                        instead of upsample_pct; with --decode, the stream's bit rate\n"
      "      --chip[=REGION:N] a sample ready for the chip: --rate ntsc:15 (or REGION:N),\n"
      "                        --quality, --normalize, --end at the start level and\n"
      "                        --pad 16+1; each option written wins\n"
      "  -q, --quality         with --rate, search for the closest path of the counter\n"
      "  -a, --amplitude A     the amplitude, 2 to 40; with --rate, fractions or auto\n"
      "      --min-peak L      with --amplitude auto, the lowest peak level, 1 to 31, that\n"
      "                        the gain chosen reaches (default 16)\n"
      "      --aim linear|chip with --rate, aim the counter at the sound (linear, the\n"
      "                        default) or at the level whose output on the console\n"
      "                        matches it (chip); the preview then shows the expanded\n"
      "                        counter, which the console needs\n"
      "      --plot FILE.svg   with --rate, draw the target and the counter's path\n"
      "      --chip-preview FILE.wav\n"
      "                        also write what the console plays: the counter through its\n"
      "                        mixer's curve and its filters, as 16-bit mono WAV\n"
      "      --chip-preview-rate HZ\n"
      "                        the chip preview's rate, 8000 to 192000 (default 44100)\n"
      "      --gain DB         scale the sound by DB decibels, -60 to 60, before the\n"
      "                        amplitude\n"
      "      --normalize[=L]   scale the sound so that its peak reaches L counter levels\n"
      "                        either way, 1 to 31 (default 31); reads the input twice\n"
      "      --end LEVEL       end the stream with the counter at LEVEL, -32 to 31\n"
      "      --loop            with --rate, a seamless loop: the sound fills the stream,\n"
      "                        16 n + 1 bytes unless --pad gives a form, which ends at the\n"
      "                        start level\n"
      "      --trim            leave out the silence (below -60 dBFS) at the sound's ends;\n"
      "                        reads the input twice\n"
      "      --force           write the stream over outfile even when it is a sound file\n"
      "  -v, --verbose         say what was made: bytes, seconds, bit rate, end level,\n"
      "                        and how much quieter the end level makes the triangle and\n"
      "                        the noise on the console\n"
      "  -d, --decode          write the sound of a stream as an 8-bit WAV file\n"
      "  -h, --help            print this help\n"
      "  -V, --version         print the version\n"
      "  --                    end the options\n",
      stdout);
  // The status comes from here because fputs may only have filled the buffer, with its own result
  // not looked at.
  return finish_printing("help");
}

int print_version() {
  // The number comes from the library, so the command line holds no version of its own to keep in
  // step.
  std::printf("morvel %s\n", morvel_version());
  return finish_printing("version");
}

}  // namespace morvel
