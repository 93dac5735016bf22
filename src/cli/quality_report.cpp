/*
 * Brings a whole input to the bit rate for the amplitude scan, and turns what a finished rate path
 * kept into an SVG picture and a line of quality figures. The picture's data run from the kept
 * samples, scaled by the amplitude, and the kept levels through the measurement and the plot into
 * a text in memory, which is then written out. write_plot does not look at what its path names
 * before it empties that file, so check_plot_path has to come first.
 */
#include "cli/quality_report.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/messages.h"
#include "dmc/limits.h"
#include "io/file_identity.h"
#include "io/output_file.h"
#include "plot/svg_plot.h"
#include "quality/amplitude_scan.h"
#include "quality/quality_measure.h"
#include "wave/channel_mix.h"

namespace morvel {

namespace {

// Ends its own line, as the path and the reason follow on the next one.
constexpr const char* plot_failure = "couldn't write to plot file\n";

// What plot_path names besides the picture, or nullptr. Names count as well as files, since an
// output may not exist yet.
const char* file_under_plot_path(int input_fd, const char* plot_path, const char* stream_path,
                                 const char* preview_path) {
  if (std::strcmp(plot_path, stream_path) == 0) {
    return "dmc";
  }
  if (preview_path != nullptr && std::strcmp(plot_path, preview_path) == 0) {
    return "preview";
  }
  // find_clash is asked with the plot in the stream's place and the stream in the preview's. Its
  // answers shift accordingly: stream_is_input means that the plot is the input, and
  // stream_is_preview that the plot is the stream.
  switch (find_clash(input_fd, plot_path, stream_path)) {
    case file_clash::stream_is_input:
      return "wave";
    case file_clash::stream_is_preview:
      return "dmc";
    default:
      break;
  }
  // The same call with the real preview; a plot that is the input has been answered above, so one
  // result is left to look for.
  if (preview_path != nullptr &&
      find_clash(input_fd, plot_path, preview_path) == file_clash::stream_is_preview) {
    return "preview";
  }
  return nullptr;
}

}  // namespace

// The whole input at the bit rate, for the amplitude scan.
std::vector<float> resample_whole_input(wave_reader& reader, unsigned channels, double bit_rate) {
  rate_path path;
  std::vector<float> all;
  // A rate path that cannot start gives an empty vector, which is also the result for an input
  // with no bytes left; the caller can't tell the two apart.
  if (start_rate_path(path, reader.format.sample_rate, bit_rate, amplitude_default, false, 0) !=
      0) {
    return all;
  }
  std::vector<std::int16_t> samples(65536);
  // Room for one block of frames with all their channels, 131072 values for stereo; a single
  // channel needs none.
  std::vector<std::int16_t> interleaved(channels > 1 ? samples.size() * channels : 0);
  while (reader.bytes_left != 0) {
    const std::size_t count =
        read_mixed_frames(reader, channels, interleaved.data(), samples.size(), samples.data());
    // bytes_left is looked at after the read, so the last block is marked as the last in the same
    // call that resamples it. made counts the values at the front of path.output that belong to
    // this block.
    const std::size_t made = resample_block(path, samples.data(), count, reader.bytes_left == 0);
    all.insert(all.end(), path.output.begin(),
               path.output.begin() + static_cast<std::ptrdiff_t>(made));
  }
  return all;
}

int write_plot(const char* plot_path, const char* source, const rate_path& path, double amplitude) {
  // The two kept signals may differ in length, and the comparison needs a sample and a level for
  // each bit, so the longer one's tail is dropped.
  const std::size_t bits = std::min(path.kept_samples.size(), path.kept_levels.size());
  const std::vector<float> reference = scaled_reference(
      std::vector<float>(path.kept_samples.begin(),
                         path.kept_samples.begin() + static_cast<std::ptrdiff_t>(bits)),
      amplitude);
  const quality_figures figures = measure_quality(reference.data(), path.kept_levels.data(), bits,
                                                  path.input_rate, path.bit_rate);
  svg_plot plot;
  start_plot(plot, bits);
  add_to_plot(plot, reference.data(), path.kept_levels.data(), bits);
  std::string svg;
  plot_caption caption;
  caption.bit_rate = path.bit_rate;
  caption.amplitude = amplitude;
  caption.snr_db = figures.snr_db;
  caption.segmental_snr_db = figures.segmental_snr_db;
  caption.lost_share = figures.lost_share;
  caption.source = source;
  write_svg(plot, caption, svg);
  output_file out;
  // The first step that fails ends the chain, so out.error is that step's. The picture is complete
  // in memory by now, and the figures are printed only once the file is closed.
  if (open_output(out, plot_path) != 0 || truncate_output(out) != 0 ||
      write_output(out, reinterpret_cast<const std::uint8_t*>(svg.data()), svg.size()) != 0 ||
      close_output(out) != 0) {
    return report(plot_failure, plot_path, out.error);
  }
  // lost_share is a fraction: 0.031 is printed as 3.10 %.
  std::fprintf(stderr, "quality: SNR %.2f dB; segmental SNR %.2f dB; lost track %.2f %%\n",
               figures.snr_db, figures.segmental_snr_db, 100 * figures.lost_share);
  return 0;
}

int check_plot_path(int input_fd, const char* plot_path, const char* stream_path,
                    const char* preview_path) {
  // The word returned goes straight into the message, as in "x.svg: same file as the dmc file".
  const char* other = file_under_plot_path(input_fd, plot_path, stream_path, preview_path);
  if (other == nullptr) {
    return 0;
  }
  std::fputs(plot_failure, stderr);
  std::fprintf(stderr, "%s: same file as the %s file\n", plot_path, other);
  return 1;
}

}  // namespace morvel
