#include "converter/run.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "converter/dmc_encoder.h"
#include "converter/output_file.h"
#include "converter/settings.h"
#include "wave/wave_header.h"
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

  output_file stream;
  if (create_output(stream, stream_path) != 0) {
    report(stream_failure, stream_path, stream.error);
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

  wave_header header;
  build_wave_header(header,
                    make_preview_params(reader.format, reader.bytes_left, chosen.upsample_pct));
  dmc_encoder encoder;
  encoder.upsample_pct = chosen.upsample_pct;
  encoder.amplitude = chosen.amplitude;
  (void)write_output(preview, header.data(), header.size());
  (void)encode_stream(encoder, reader, stream, preview);

  (void)close_output(preview);
  (void)close_output(stream);
  close_wave(reader);
  return 0;
}

}  // namespace morvel
