#include "dmc/block_stream.h"

#include <algorithm>

#include "wave/channel_mix.h"

namespace morvel {

namespace {

std::uint8_t* reserve_memory(void* context, std::size_t count) {
  memory_sink& sink = *static_cast<memory_sink*>(context);
  // Grown by half again at least, so that the zeroing of new room stays linear overall.
  if (sink.bytes.size() - sink.used < count) {
    sink.bytes.resize(std::max(sink.used + count, sink.bytes.size() + sink.bytes.size() / 2));
  }
  return sink.bytes.data() + sink.used;
}

void commit_memory(void* context, std::size_t count) {
  static_cast<memory_sink*>(context)->used += count;
}

}  // namespace

byte_sink memory_byte_sink(memory_sink& sink) {
  return {&sink, reserve_memory, commit_memory};
}

int append_pad(std::uint64_t count, std::uint8_t last_byte, int level, const byte_sink& stream,
               const byte_sink& preview) {
  // In pieces, so that a large block needs no large buffer.
  constexpr std::uint64_t piece = 4096;
  bool last_up = (last_byte & 0x80u) != 0;
  for (std::uint64_t done = 0; done < count; done += piece) {
    const auto bytes = static_cast<std::size_t>(std::min(piece, count - done));
    std::uint8_t* const stream_room = stream.reserve(stream.context, bytes);
    std::uint8_t* const preview_room =
        stream_room == nullptr ? nullptr : preview.reserve(preview.context, 8 * bytes);
    if (preview_room == nullptr) {
      return encode_failed_write;
    }
    make_pad(last_up, level, bytes, stream_room, preview_room);
    last_up = (stream_room[bytes - 1] & 0x80u) != 0;
    stream.commit(stream.context, bytes);
    preview.commit(preview.context, 8 * bytes);
  }
  return 0;
}

int encode_blocks(const block_encoder& encoder, wave_reader& reader, const byte_sink& stream,
                  const byte_sink& preview, const stream_shape& shape, stream_summary& summary) {
  std::vector<std::int16_t> samples(encoder.block_samples);
  std::vector<std::int16_t> interleaved(shape.channels > 1 ? samples.size() * shape.channels : 0);
  // The pad must fit within the cut, so a cut keeps the pad's form.
  std::uint64_t limit = 0;
  if (shape.max_bytes != 0) {
    limit = static_cast<std::uint64_t>(longest_length_within(shape.max_bytes, shape.pad));
  }
  std::uint64_t preview_total = 0;
  int level = encoder.level(encoder.context);
  std::uint8_t last_byte = 0;
  while (reader.bytes_left != 0 && !summary.cut) {
    const std::size_t count = read_mixed_frames(reader, shape.channels, interleaved.data(),
                                                samples.size(), samples.data());
    std::uint8_t* const stream_room = stream.reserve(stream.context, encoder.stream_room);
    std::uint8_t* const preview_room =
        stream_room == nullptr ? nullptr : preview.reserve(preview.context, encoder.preview_room);
    if (preview_room == nullptr) {
      return encode_failed_write;
    }
    encoded_bytes out = encoder.encode(encoder.context, samples.data(), count,
                                       reader.bytes_left == 0, stream_room, preview_room);
    level = encoder.level(encoder.context);
    const std::uint64_t total = summary.stream_bytes + out.stream;
    if (limit != 0 && total >= limit && (total > limit || reader.bytes_left != 0)) {
      // What the block wrote past the cut is left uncommitted. The blocks before stayed short
      // of the limit, so at least one stream byte of this block, and its bits, stay.
      out.stream -= static_cast<std::size_t>(total - limit);
      out.preview = static_cast<std::size_t>(8 * limit - preview_total);
      level = (preview_room[out.preview - 1] - preview_sample(0)) / 4;
      summary.cut = true;
    }
    if (out.stream != 0) {
      last_byte = stream_room[out.stream - 1];
    }
    stream.commit(stream.context, out.stream);
    preview.commit(preview.context, out.preview);
    summary.stream_bytes += out.stream;
    preview_total += out.preview;
  }
  if (reader.read_failed) {
    return encode_failed_read;
  }
  summary.unpadded_bytes = summary.stream_bytes;
  summary.frames_encoded = encoder.frames_for_bits(encoder.context, 8 * summary.stream_bytes);
  const std::uint64_t padded = padded_length(summary.stream_bytes, shape.pad);
  if (padded > summary.stream_bytes && summary.stream_bytes != 0) {
    if (append_pad(padded - summary.stream_bytes, last_byte, level, stream, preview) != 0) {
      return encode_failed_write;
    }
    summary.stream_bytes = padded;
  }
  return 0;
}

}  // namespace morvel
