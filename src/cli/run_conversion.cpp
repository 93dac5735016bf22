#include <cstdio>
#include <cstring>

#include "cli/messages.h"
#include "cli/options.h"
#include "cli/run.h"
#include "cli/settings.h"
#include "dmc/dmc_encoder.h"
#include "io/encode_stream.h"
#include "io/file_identity.h"
#include "io/input_file.h"
#include "io/open_outputs.h"
#include "io/output_file.h"
#include "io/output_guard.h"
#include "wave/wave_reader.h"

namespace morvel {

namespace {

bool is_standard(const char* path) {
  return path != nullptr && std::strcmp(path, "-") == 0;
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
      return report_clash(clash, stream.path, preview.path);
    default:
      return report_in_use(preview.path);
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

void warn_of_cut(const options& chosen, const wave_reader& reader, std::uint32_t data_bytes,
                 const stream_summary& summary) {
  const std::uint64_t frames = data_bytes / reader.format.block_align;
  const std::uint64_t left_out =
      frames > summary.frames_encoded ? frames - summary.frames_encoded : 0;
  std::fprintf(stderr,
               "morvel: warning: --max-bytes %llu cut the stream; %llu of %llu input frames "
               "were left out\n",
               static_cast<unsigned long long>(chosen.max_bytes),
               static_cast<unsigned long long>(left_out), static_cast<unsigned long long>(frames));
}

}  // namespace

int run_conversion(const options& chosen, int count, char** args) {
  const char* const wave_path = args[0];
  const char* const stream_path = args[1];
  const char* const preview_path = chosen.preview_path;
  const settings set = parse_settings(count + 1, args - 1);
  // Standard output that carries an output carries nothing else.
  std::FILE* const settings_to =
      is_standard(stream_path) || is_standard(preview_path) ? stderr : stdout;
  std::fprintf(settings_to, "oversample: %d; amplitude: %d\n", set.upsample_pct, set.amplitude);
  std::fflush(settings_to);

  // Files are declared in opening order and so closed in reverse: preview, stream, input.
  input_file input;
  wave_reader reader;
  if (open_input(input, wave_path) != 0 || open_wave(reader, input_source(input)) != 0) {
    std::fputs("couldn't open wave file\n", stderr);
    return 1;
  }
  const unsigned channels = reader.format.channels;
  if (channels != 1 && !(chosen.mix && channels > 1)) {
    std::fputs("wave file isn't mono\n", stderr);
    return 1;
  }
  // Refused by name first, so that an output that could not even be opened gets its clash's
  // message; open_outputs checks the files themselves once they are open.
  if (const file_clash clash = find_clash(input.file.fd, stream_path, preview_path);
      clash != file_clash::none) {
    return report_clash(clash, stream_path, preview_path);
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
  encoder.upsample_pct = set.upsample_pct;
  encoder.amplitude = set.amplitude;
  encoder.level = chosen.start_level;
  const std::uint32_t data_bytes = reader.bytes_left;
  stream_summary summary;
  // Conversion stops at the first failed write or read; a failed run leaves no output behind.
  const int encoded = write_preview_header(preview, reader, encoder.upsample_pct) == 0
                          ? encode_stream(encoder, reader, stream, preview,
                                          {channels, chosen.max_bytes, chosen.pad}, summary)
                          : encode_failed_write;
  const output_file* failed = close_outputs(encoded != encode_failed_write, stream, preview);
  if (failed == nullptr && encoded == 0) {
    release_guarded_outputs();
    if (summary.cut) {
      warn_of_cut(chosen, reader, data_bytes, summary);
    }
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
