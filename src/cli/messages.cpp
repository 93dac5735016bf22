#include "cli/messages.h"

#include <cerrno>
#include <cstring>

namespace morvel {

int report(const char* message, const char* path, int error) {
  std::fputs(message, stderr);
  std::fprintf(stderr, "%s: %s\n", path, std::strerror(error));
  return 1;
}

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

int report_usage_error(const std::string& line) {
  return report_usage_message(("morvel: " + line + "\n").c_str());
}

int report_usage_message(const char* message) {
  std::fputs(message, stderr);
  std::fputs("Try 'morvel --help' for more information.\n", stderr);
  return 1;
}

int report_library_failure(const morvel_converter* converter) {
  std::fputs(morvel_error_message(converter), stderr);
  return 1;
}

namespace {

// The end of a text on the standard output: flushed, so that a failed write fails the run.
int finish_printing(const char* what) {
  if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) {
    return 0;
  }
  std::fprintf(stderr, "morvel: couldn't write the %s: %s\n", what, std::strerror(errno));
  return 1;
}

}  // namespace

int print_help() {
  std::fputs(
      "morvel by Orrisk: compresses pcm wav file to vesk\n"
      "usage: morvel [options] infile outfile [upsample_pct [amplitude]]\n"
      "       morvel --rate HZ [--quality] [--amplitude A|auto] [options] infile outfile\n"
      "       morvel --decode --rate HZ [--start LEVEL] stream.dmc out.wav\n"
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
      "                        33.144k), instead of upsample_pct; with --decode, the\n"
      "                        stream's bit rate\n"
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
      "                        which ends at the start level\n"
      "  -v, --verbose         say what was made: bytes, seconds, bit rate, end level,\n"
      "                        and how much quieter the end level makes the triangle and\n"
      "                        the noise on the console\n"
      "  -d, --decode          write the sound of a stream as an 8-bit WAV file\n"
      "  -h, --help            print this help\n"
      "  -V, --version         print the version\n"
      "  --                    end the options\n",
      stdout);
  return finish_printing("help");
}

int print_version() {
  std::printf("morvel %s\n", morvel_version());
  return finish_printing("version");
}

}  // namespace morvel
