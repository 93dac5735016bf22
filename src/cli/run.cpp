#include "cli/run.h"

#include <cstdio>
#include <cstring>

#include "cli/settings.h"
#include "dmc/dmc_encoder.h"
#include "io/encode_stream.h"
#include "io/file_identity.h"
#include "io/input_file.h"
#include "io/open_outputs.h"
#include "io/output_file.h"
#include "io/output_guard.h"
#include "io/standard_streams.h"
#include "wave/wave_reader.h"

namespace morvel {

namespace {

constexpr const char* preview_path = "decomp.wav";

constexpr const char* usage_text =
    "morvel by Orrisk: compresses pcm wav file to vesk\n"
    "usage: morvel infile outfile [upsample_pct [amplitude]]\n"
    "example: morvel song.wav song.dmc 100 24\n";

constexpr const char* read_failure = "couldn't read wave file\n";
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

int report_refused_outputs(int code, file_clash clash, const output_file& stream,
                           const output_file& preview) {
  switch (code) {
    case outputs_stream_failed:
      return report(stream_failure, stream.path, stream.error);
    case outputs_preview_failed:
      std::fputs(preview_failure, stderr);
      return 1;
    case outputs_preview_emptying_failed:
      return report(preview_failure, preview.path, preview.error);
    case outputs_clash:
      return report_clash(clash, stream.path);
    default:
      std::fputs(preview_failure, stderr);
      std::fprintf(stderr, "%s: in use by another conversion\n", preview.path);
      return 1;
  }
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
  fill_closed_standard_streams();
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
  // Refused by name first, so that an output that could not even be opened gets its clash's
  // message; open_outputs checks the files themselves once they are open.
  if (const file_clash clash = find_clash(input.file.fd, stream_path, preview_path);
      clash != file_clash::none) {
    return report_clash(clash, stream_path);
  }

  remove_outputs_on_signals();
  output_file stream;
  output_file preview;
  file_clash clash = file_clash::none;
  if (const int code =
          open_outputs(input.file.fd, stream_path, preview_path, stream, preview, clash);
      code != 0) {
    return report_refused_outputs(code, clash, stream, preview);
  }

  dmc_encoder encoder;
  encoder.upsample_pct = chosen.upsample_pct;
  encoder.amplitude = chosen.amplitude;
  // Conversion stops at the first failed write or read; a failed run leaves no output behind.
  const int encoded = write_preview_header(preview, reader, encoder.upsample_pct) == 0
                          ? encode_stream(encoder, reader, stream, preview)
                          : encode_failed_write;
  const output_file* failed = close_outputs(encoded != encode_failed_write, stream, preview);
  if (failed == nullptr && encoded == 0) {
    release_guarded_outputs();
    return 0;
  }
  remove_guarded_outputs();
  if (failed != nullptr) {
    return report(failed == &stream ? stream_failure : preview_failure, failed->path,
                  failed->error);
  }
  return report(read_failure, wave_path, input.error);
}

}  // namespace morvel
