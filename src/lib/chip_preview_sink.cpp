/*
 * Turns preview samples into 16-bit WAV data and hands it to the caller's write callback block by
 * block. The start writes a header with an estimated count, each take renders a block and
 * resamples it if the rates differ, and the finish drains the resampler and corrects the header.
 * The running frame count and the first write error are kept in the sink between calls.
 */
#include "lib/chip_preview_sink.h"

#include <cerrno>
#include <cmath>

#include "wave/little_endian.h"

namespace morvel {

namespace {

// The most frames that a header counts: two bytes each.
constexpr std::uint64_t chip_frames_max = preview_data_max / 2;

wave_header_params chip_header(double file_rate, std::uint64_t frames) {
  return {static_cast<std::uint32_t>(frames < chip_frames_max ? frames : chip_frames_max),
          static_cast<std::uint32_t>(file_rate), 2, 1};
}

// After a failure the write callback is not called again, and without a callback the bytes are
// dropped as if written.
bool write_chip(chip_preview_sink& chip, const std::uint8_t* bytes, std::size_t count) {
  if (chip.error == 0 && count != 0 && chip.output.write != nullptr) {
    chip.error = chip.output.write(chip.output.client, bytes, count);
  }
  return chip.error == 0;
}

// Writes count outputs, full scale 1.0, as 16-bit samples.
template <typename value>
bool write_samples(chip_preview_sink& chip, const value* outputs, std::size_t count) {
  // Subtracting keeps the test from overflowing, since frames never passes the maximum. A block
  // that would pass it is refused whole.
  if (count > chip_frames_max - chip.frames) {
    chip.error = EFBIG;
    return false;
  }
  chip.bytes.resize(2 * count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto sample = static_cast<std::uint16_t>(chip_sample(static_cast<double>(outputs[i])));
    put_le16(&chip.bytes[2 * i], sample);
  }
  chip.frames += count;
  return write_chip(chip, chip.bytes.data(), chip.bytes.size());
}

// A null block of 0 samples marks the end and draws out what the resampler still holds.
bool resample_and_write(chip_preview_sink& chip, const float* values, std::size_t count) {
  chip.resampled.resize(max_resampled(chip.rate, count));
  const std::size_t made = resample(chip.rate, values, count, chip.resampled.data());
  return write_samples(chip, chip.resampled.data(), made);
}

}  // namespace

int start_chip_preview(chip_preview_sink& chip, double bit_rate, double file_rate, int start_level,
                       std::uint64_t bits_estimate) {
  chip.error = 0;
  chip.frames = 0;
  start_chip_render(chip.render, bit_rate, start_level);
  chip.resamples = bit_rate != file_rate;
  if (chip.resamples && start_resampler(chip.rate, bit_rate, file_rate, true) != 0) {
    return -1;
  }
  // Bits scaled to the file's rate: 80000 bits at 32000 Hz make 120000 frames at 48000 Hz.
  const double frames = std::round(static_cast<double>(bits_estimate) * file_rate / bit_rate);
  chip.header_written = chip_header(file_rate, static_cast<std::uint64_t>(frames));
  wave_header header;
  build_wave_header(header, chip.header_written);
  return write_chip(chip, header.data(), header.size()) ? 0 : 1;
}

bool take_chip_preview(chip_preview_sink& chip, const std::uint8_t* preview, std::size_t count) {
  if (count == 0) {
    // The resampler would read no samples as the end of them.
    return true;
  }
  if (!chip.resamples) {
    chip.rendered.resize(count);
    render_preview_samples(chip.render, preview, count, chip.rendered.data());
    return write_samples(chip, chip.rendered.data(), count);
  }
  chip.to_resample.resize(count);
  render_preview_samples(chip.render, preview, count, chip.to_resample.data());
  return resample_and_write(chip, chip.to_resample.data(), count);
}

bool finish_chip_preview(chip_preview_sink& chip) {
  // Drained before the header is compared, because the last samples add to frames.
  if (chip.resamples && !resample_and_write(chip, nullptr, 0)) {
    return false;
  }
  const wave_header_params exact = chip_header(chip.header_written.sample_rate, chip.frames);
  if (exact.frames == chip.header_written.frames || chip.output.rewrite == nullptr) {
    return true;
  }
  wave_header header;
  build_wave_header(header, exact);
  const int result = chip.output.rewrite(chip.output.client, 0, header.data(), header.size());
  // ESPIPE means that the output cannot seek, so the estimated header stays and the preview still
  // succeeds.
  if (result != 0 && result != ESPIPE) {
    chip.error = result;
  }
  return chip.error == 0;
}

}  // namespace morvel
