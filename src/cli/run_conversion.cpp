#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cli/messages.h"
#include "cli/options.h"
#include "cli/quality_report.h"
#include "cli/run.h"
#include "cli/settings.h"
#include "dmc/block_encoder.h"
#include "dmc/conversion_text.h"
#include "dmc/dmc_encoder.h"
#include "io/encode_stream.h"
#include "io/file_identity.h"
#include "io/input_file.h"
#include "io/open_outputs.h"
#include "io/output_file.h"
#include "io/output_guard.h"
#include "quality/amplitude_scan.h"
#include "resample/rate_path.h"
#include "wave/wave_header.h"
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

}  // namespace

int run_conversion(const options& chosen, int count, char** args) {
  const char* const wave_path = args[0];
  const char* const stream_path = args[1];
  const char* const preview_path = chosen.preview_path;
  const bool at_rate = chosen.rate != 0;
  settings set = parse_settings(count + 1, args - 1);
  double amplitude = chosen.amplitude != 0 ? chosen.amplitude : amplitude_default;
  if (!at_rate) {
    set.amplitude = static_cast<int>(chosen.amplitude != 0 ? chosen.amplitude : set.amplitude);
  }
  // Standard output that carries an output carries nothing else.
  std::FILE* const settings_to =
      is_standard(stream_path) || is_standard(preview_path) ? stderr : stdout;
  std::fputs(
      (at_rate ? rate_settings_text(chosen.rate, amplitude, chosen.amplitude_auto, chosen.quality)
               : exact_settings_text(set.upsample_pct, set.amplitude))
          .c_str(),
      settings_to);
  std::fflush(settings_to);

  // Files are declared in opening order and so closed in reverse: preview, stream, input.
  input_file input;
  wave_reader reader;
  if (open_input(input, wave_path) != 0 || open_wave(reader, input_source(input)) != 0) {
    std::fputs(open_failure_text, stderr);
    return 1;
  }
  const unsigned channels = reader.format.channels;
  if (!takes_channels(channels, chosen.mix)) {
    std::fputs(not_mono_text, stderr);
    return 1;
  }
  if (at_rate && !resamples_between(reader.format.sample_rate, chosen.rate)) {
    std::fputs("couldn't resample wave file\n", stderr);
    std::fprintf(stderr, "%s: %u Hz is too far from %g Hz\n", wave_path, reader.format.sample_rate,
                 chosen.rate);
    return 1;
  }
  if (chosen.amplitude_auto) {
    // The scan reads the input through once; the conversion reads it again from the start.
    if (::lseek(input.file.fd, 0, SEEK_CUR) < 0) {
      std::fputs(
          "morvel: --amplitude auto reads the input twice, and a pipe cannot be read "
          "twice\n",
          stderr);
      return 1;
    }
    const std::vector<float> at_rate_input = resample_whole_input(reader, channels, chosen.rate);
    if (reader.read_failed) {
      return report(read_failure, wave_path, input.error);
    }
    const amplitude_choice choice = choose_amplitude(
        at_rate_input, reader.format.sample_rate, chosen.rate, chosen.quality, chosen.start_level);
    amplitude = choice.amplitude;
    std::fputs(
        chosen_amplitude_text(amplitude, choice.figures.snr_db, choice.figures.segmental_snr_db)
            .c_str(),
        settings_to);
    std::fflush(settings_to);
    if (::lseek(input.file.fd, 0, SEEK_SET) != 0 || open_wave(reader, input_source(input)) != 0) {
      std::fputs(open_failure_text, stderr);
      return 1;
    }
  }
  // Refused by name first, so that an output that could not even be opened gets its clash's
  // message; open_outputs checks the files themselves once they are open.
  if (const file_clash clash = find_clash(input.file.fd, stream_path, preview_path);
      clash != file_clash::none) {
    return report_clash(clash, stream_path, preview_path);
  }
  if (chosen.plot_path != nullptr &&
      check_plot_path(input.file.fd, chosen.plot_path, stream_path, preview_path) != 0) {
    return 1;
  }

  dmc_encoder exact;
  exact.upsample_pct = set.upsample_pct;
  exact.amplitude = set.amplitude;
  exact.level = chosen.start_level;
  rate_path rate;
  if (at_rate && start_rate_path(rate, reader.format.sample_rate, chosen.rate, amplitude,
                                 chosen.quality, chosen.start_level) != 0) {
    std::fputs("couldn't resample wave file\n", stderr);
    return 1;
  }
  rate.keep = chosen.plot_path != nullptr;
  const block_encoder blocks = at_rate ? rate_block_encoder(rate) : exact_block_encoder(exact);
  const auto rounded_rate = static_cast<std::uint32_t>(std::lround(chosen.rate));
  const std::uint32_t data_bytes = reader.bytes_left;

  remove_outputs_on_signals();
  output_file stream;
  output_file preview;
  file_clash clash = file_clash::none;
  if (const int code =
          open_outputs(input.file.fd, stream_path, preview_path, stream, preview, clash);
      code != 0) {
    return report_refused_outputs(code, clash, stream, preview);
  }

  stream_summary summary;
  // The rate path's header counts the frames the declared data should make, and is made exact
  // once they are known.
  const std::uint64_t estimate = static_cast<std::uint64_t>(
      data_bytes / reader.format.block_align * chosen.rate / reader.format.sample_rate);
  const int header = at_rate ? write_wave_header(preview, estimate, rounded_rate, false)
                             : write_preview_header(preview, reader, set.upsample_pct);
  // Conversion stops at the first failed write or read; a failed run leaves no output behind.
  int encoded = header == 0 ? encode_stream(blocks, reader, stream, preview,
                                            {channels, chosen.max_bytes, chosen.pad}, summary)
                            : encode_failed_write;
  if (encoded == 0 && at_rate && preview.regular && !preview.standard &&
      8 * summary.stream_bytes != estimate &&
      (flush_output(preview) != 0 ||
       write_wave_header(preview, 8 * summary.stream_bytes, rounded_rate, true) != 0)) {
    encoded = encode_failed_write;
  }
  const output_file* failed = close_outputs(encoded != encode_failed_write, stream, preview);
  if (failed == nullptr && encoded == 0) {
    release_guarded_outputs();
    if (summary.cut) {
      std::fputs(cut_warning_text(chosen.max_bytes, data_bytes / reader.format.block_align,
                                  summary.frames_encoded)
                     .c_str(),
                 stderr);
    }
    if (chosen.plot_path == nullptr) {
      return 0;
    }
    // Checked again now that the outputs exist, in case the plot's name led to one of them.
    return check_plot_path(input.file.fd, chosen.plot_path, stream_path, preview_path) != 0
               ? 1
               : write_plot(chosen.plot_path, wave_path, rate, amplitude);
  }
  remove_guarded_outputs();
  if (failed != nullptr) {
    return report(failed == &stream ? stream_failure : preview_failure, failed->path,
                  failed->error);
  }
  return report(read_failure, wave_path, input.error);
}

}  // namespace morvel
