#include "cli/run.h"

#include <cstdio>
#include <cstring>

#include "cli/settings.h"
#include "dmc/dmc_encoder.h"
#include "io/encode_stream.h"
#include "io/file_identity.h"
#include "io/input_file.h"
#include "io/output_file.h"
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
int report(const char* message, const char* path, int error) {
  std::fputs(message, stderr);
  std::fprintf(stderr, "%s: %s\n", path, std::strerror(error));
  return 1;
}

int report_clash(file_clash clash, const char* stream_path) {
  const bool stream_side = clash == file_clash::stream_is_input;
  std::fputs(stream_side ? stream_failure : preview_failure, stderr);
  std::fprintf(stderr, "%s: same file as the %s file\n", stream_side ? stream_path : preview_path,
               clash == file_clash::stream_is_preview ? "dmc" : "wave");
  return 1;
}

// Flushes and closes the preview, then the stream, even after a failed conversion. Returns the
// output that failed first, or none.
const output_file* close_outputs(bool encoded, output_file& stream, output_file& preview) {
  const output_file* failed = nullptr;
  if (!encoded) {
    failed = preview.error != 0 ? &preview : &stream;
  }
  if (close_output(preview) != 0 && failed == nullptr) {
    failed = &preview;
  }
  if (close_output(stream) != 0 && failed == nullptr) {
    failed = &stream;
  }
  return failed;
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
  std::fflush(stdout);

  // Files are declared in opening order and so closed in reverse: preview, stream, input.
  input_file input;
  wave_reader reader;
  if (open_input(input, wave_path) != 0 || open_wave(reader, input_source(input)) != 0) {
    std::fputs("couldn't open wave file\n", stderr);
    return 1;
  }
  if (reader.format.channels != 1) {
    std::fputs("wave file isn't mono\n", stderr);
    return 1;
  }
  // The outputs are truncated when created: refuse before that if either is the input or if
  // both are one file.
  if (const file_clash clash = find_clash(input.file.fd, stream_path, preview_path);
      clash != file_clash::none) {
    return report_clash(clash, stream_path);
  }

  output_file stream;
  if (create_output(stream, stream_path) != 0) {
    return report(stream_failure, stream.path, stream.error);
  }
  output_file preview;
  if (create_output(preview, preview_path) != 0) {
    std::fputs(preview_failure, stderr);
    return 1;
  }

  dmc_encoder encoder;
  encoder.upsample_pct = chosen.upsample_pct;
  encoder.amplitude = chosen.amplitude;
  // Conversion stops at the first failed write.
  const bool encoded = write_preview_header(preview, reader, encoder.upsample_pct) == 0 &&
                       encode_stream(encoder, reader, stream, preview) == 0;
  if (const output_file* failed = close_outputs(encoded, stream, preview)) {
    return report(failed == &stream ? stream_failure : preview_failure, failed->path,
                  failed->error);
  }
  return 0;
}

}  // namespace morvel
