/*
 * Runs one conversion from the command line: a mono wave file goes in, a dmc stream and a preview
 * wave come out, and the result is the exit status, 0 or 1. Checks that need no output come first,
 * so a bad input or a path clash is refused before anything is truncated. After that, each early
 * return closes whatever is already open, and the encoder gets its settings before the samples
 * flow through it.
 */
#include "converter/run.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "converter/dmc_encoder.h"
#include "converter/file_identity.h"
#include "converter/output_file.h"
#include "converter/settings.h"
#include "wave/wave_reader.h"

namespace morvel {

namespace {

constexpr const char* preview_path = "decomp.wav";

constexpr const char* usage_text =
    "morvel by Orrisk: compresses pcm wav file to vesk\n"
    "usage: morvel infile outfile [upsample_pct [amplitude]]\n"
    "example: morvel song.wav song.dmc 100 24\n";

constexpr const char* stream_failure = "couldn't write to dmc file\n";
constexpr const char* preview_failure = "couldn't write to output wave file\n";

// A failure message, then the system's reason prefixed with the file's path, as perror has it.
void report(const char* message, const char* path, int error) {
  std::fputs(message, stderr);
  std::fprintf(stderr, "%s: %s\n", path, std::strerror(error));
}

}  // namespace

int run(int argc, const char* const* argv) {
  if (argc < 3) {
    std::fputs(usage_text, stderr);
    return 1;
  }
  const char* const wave_path = argv[1];
  const char* const stream_path = argv[2];
  const settings chosen = parse_settings(argc, argv);
  std::printf("oversample: %d; amplitude: %d\n", chosen.upsample_pct, chosen.amplitude);
  // Flushed so that the settings show before a long conversion, and before any message on the
  // unbuffered stderr, even when stdout is a pipe.
  std::fflush(stdout);

  wave_reader reader;
  if (open_wave(reader, wave_path) < 0) {
    std::fputs("couldn't open wave file\n", stderr);
    return 1;
  }
  if (reader.format.channels != 1) {
    std::fputs("wave file isn't mono\n", stderr);
    close_wave(reader);
    return 1;
  }

  // The outputs are truncated when created: refuse before that if either is the input or if
  // both are one file.
  if (const file_clash clash = find_clash(reader.file, stream_path, preview_path);
      clash != file_clash::none) {
    // The other two clashes both blame the preview: an outfile of decomp.wav gives "decomp.wav:
    // same file as the dmc file".
    const bool stream_side = clash == file_clash::stream_is_input;
    std::fputs(stream_side ? stream_failure : preview_failure, stderr);
    std::fprintf(stderr, "%s: same file as the %s file\n", stream_side ? stream_path : preview_path,
                 clash == file_clash::stream_is_preview ? "dmc" : "wave");
    close_wave(reader);
    return 1;
  }

  output_file stream;
  if (create_output(stream, stream_path) != 0) {
    report(stream_failure, stream.path, stream.error);
    close_wave(reader);
    return 1;
  }
  output_file preview;
  if (create_output(preview, preview_path) != 0) {
    std::fputs(preview_failure, stderr);
    close_wave(reader);
    (void)close_output(stream);
    return 1;
  }

  dmc_encoder encoder;
  encoder.upsample_pct = chosen.upsample_pct;
  encoder.amplitude = chosen.amplitude;
  // Conversion stops at the first failed write; the first output to fail is the one reported.
  const output_file* failed = nullptr;
  if (convert_wave(encoder, reader, stream, preview) != 0) {
    // A failed conversion with no error in the preview is put down to the stream.
    failed = preview.error != 0 ? &preview : &stream;
  }
  // The close stands left of the && so that it runs even after an earlier failure. If both closes
  // fail, the preview is reported, being closed first.
  if (close_output(preview) != 0 && failed == nullptr) {
    failed = &preview;
  }
  if (close_output(stream) != 0 && failed == nullptr) {
    failed = &stream;
  }
  close_wave(reader);
  if (failed != nullptr) {
    report(failed == &stream ? stream_failure : preview_failure, failed->path, failed->error);
    return 1;
  }
  return 0;
}

}  // namespace morvel
