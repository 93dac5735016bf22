#include "io/encode_stream.h"

#include <algorithm>
#include <vector>

#include "wave/channel_mix.h"
#include "wave/wave_header.h"

namespace morvel {

namespace {

// Cuts what the last block wrote back to limit stream bytes, and the preview to their bits.
// Returns the counter's level after the last bit kept.
int cut_at(std::uint64_t limit, std::uint64_t stream_total, std::uint64_t preview_total,
           output_file& stream, output_file& preview) {
  stream.used -= static_cast<std::size_t>(stream_total - limit);
  preview.used -= static_cast<std::size_t>(preview_total - 8 * limit);
  return (preview.buffer[preview.used - 1] - preview_sample(0)) / 4;
}

// Pads in pieces, so that a large block needs no large buffer.
int write_pad(std::uint64_t count, int level, output_file& stream, output_file& preview) {
  constexpr std::uint64_t piece = 4096;
  bool last_up = (stream.buffer[stream.used - 1] & 0x80u) != 0;
  for (std::uint64_t done = 0; done < count; done += piece) {
    const auto bytes = static_cast<std::size_t>(std::min(piece, count - done));
    if (reserve_output(stream, bytes) != 0 || reserve_output(preview, 8 * bytes) != 0) {
      return encode_failed_write;
    }
    make_pad(last_up, level, bytes, output_tail(stream), output_tail(preview));
    last_up = (output_tail(stream)[bytes - 1] & 0x80u) != 0;
    stream.used += bytes;
    preview.used += 8 * bytes;
  }
  return 0;
}

}  // namespace

int write_wave_header(output_file& out, std::uint64_t frames, std::uint32_t rate, bool in_place) {
  wave_header header;
  build_wave_header(header, {static_cast<std::uint32_t>(frames), rate, 1, 1});
  return in_place ? write_output_at(out, 0, header.data(), header.size())
                  : write_output(out, header.data(), header.size());
}

int write_preview_header(output_file& preview, const wave_reader& reader, int upsample_pct) {
  wave_header header;
  build_wave_header(header, make_preview_params(reader.format, reader.bytes_left, upsample_pct));
  return write_output(preview, header.data(), header.size());
}

int encode_stream(const block_encoder& encoder, wave_reader& reader, output_file& stream,
                  output_file& preview, const stream_shape& shape, stream_summary& summary) {
  std::vector<std::int16_t> samples(encoder.block_samples);
  std::vector<std::int16_t> interleaved(shape.channels > 1 ? samples.size() * shape.channels : 0);
  // The pad must fit within the cut, so a cut keeps the pad's form.
  std::uint64_t limit = 0;
  if (shape.max_bytes != 0) {
    limit = static_cast<std::uint64_t>(longest_length_within(shape.max_bytes, shape.pad));
  }
  std::uint64_t preview_total = 0;
  int level = encoder.level(encoder.context);
  while (reader.bytes_left != 0 && !summary.cut) {
    const std::size_t count = shape.channels > 1
                                  ? read_mixed_frames(reader, shape.channels, interleaved.data(),
                                                      samples.size(), samples.data())
                                  : read_samples(reader, samples.data(), samples.size());
    if (reserve_output(stream, encoder.stream_room) != 0 ||
        reserve_output(preview, encoder.preview_room) != 0) {
      return encode_failed_write;
    }
    const encoded_bytes out =
        encoder.encode(encoder.context, samples.data(), count, reader.bytes_left == 0,
                       output_tail(stream), output_tail(preview));
    stream.used += out.stream;
    preview.used += out.preview;
    summary.stream_bytes += out.stream;
    preview_total += out.preview;
    level = encoder.level(encoder.context);
    if (limit != 0 && summary.stream_bytes >= limit &&
        (summary.stream_bytes > limit || reader.bytes_left != 0)) {
      level = cut_at(limit, summary.stream_bytes, preview_total, stream, preview);
      summary.stream_bytes = limit;
      summary.cut = true;
    }
  }
  if (reader.read_failed) {
    return encode_failed_read;
  }
  summary.frames_encoded = encoder.frames_for_bits(encoder.context, 8 * summary.stream_bytes);
  const std::uint64_t padded = padded_length(summary.stream_bytes, shape.pad);
  if (padded > summary.stream_bytes && summary.stream_bytes != 0) {
    if (write_pad(padded - summary.stream_bytes, level, stream, preview) != 0) {
      return encode_failed_write;
    }
    summary.stream_bytes = padded;
  }
  return 0;
}

}  // namespace morvel
