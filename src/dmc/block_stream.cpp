#include "dmc/block_stream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "dmc/end_walk.h"
#include "wave/channel_mix.h"

namespace morvel {

namespace {

std::uint8_t* reserve_memory(void* context, std::size_t count) {
  memory_sink& sink = *static_cast<memory_sink*>(context);
  // Grown by half again at least, so that the copies of growing stay linear overall.
  if (sink.capacity - sink.used < count) {
    const std::size_t capacity = std::max(sink.used + count, sink.capacity + sink.capacity / 2);
    void* const grown = std::realloc(sink.data, capacity);
    if (grown == nullptr) {
      return nullptr;
    }
    sink.data = static_cast<std::uint8_t*>(grown);
    sink.capacity = capacity;
  }
  return sink.data + sink.used;
}

bool commit_memory(void* context, std::size_t count) {
  static_cast<memory_sink*>(context)->used += count;
  return true;
}

int rewrite_memory(void* context, std::uint64_t offset, const std::uint8_t* bytes,
                   std::size_t count) {
  memory_sink& sink = *static_cast<memory_sink*>(context);
  if (offset > sink.used || sink.used - offset < count) {
    return sink_rewrite_unsupported;
  }
  std::memcpy(sink.data + offset, bytes, count);
  return 0;
}

}  // namespace

memory_sink::~memory_sink() {
  std::free(data);
}

byte_sink memory_byte_sink(memory_sink& sink) {
  return {&sink, reserve_memory, commit_memory, rewrite_memory};
}

std::uint8_t* release_memory(memory_sink& sink) {
  std::uint8_t* const data = sink.used != 0 ? sink.data : nullptr;
  if (data == nullptr) {
    std::free(sink.data);
  }
  sink.data = nullptr;
  sink.capacity = 0;
  sink.used = 0;
  return data;
}

bool put_bytes(const byte_sink& sink, const std::uint8_t* bytes, std::size_t count) {
  std::uint8_t* const room = sink.reserve(sink.context, count);
  if (room == nullptr) {
    return false;
  }
  std::memcpy(room, bytes, count);
  return sink.commit(sink.context, count);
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
    if (!stream.commit(stream.context, bytes) || !preview.commit(preview.context, 8 * bytes)) {
      return encode_failed_write;
    }
  }
  return 0;
}

namespace {

// With an end level, a cut leaves room for the walk there: it keeps the most whole bytes of the
// block after which the walk still fits within the limit. A block that leaves less room than
// a byte and the longest walk ends the stream, so a later one always finds room; the last
// block is kept whole when its walk fits. Bits of a byte that an earlier block began are in
// the preview already, so that byte stays whenever there are any.
void cut_for_walk(block_stream& blocks, encoded_bytes& out, const std::uint8_t* preview_room,
                  int level_before, std::uint64_t total, bool data_ends) {
  const std::uint64_t before = blocks.summary.stream_bytes;
  const std::uint64_t bits_before = blocks.preview_total;
  const auto level_after = [&](std::size_t bytes) {
    const std::uint64_t bits = 8 * (before + bytes) - bits_before;
    return bits == 0 ? level_before : level_of_preview_sample(preview_room[bits - 1]);
  };
  const bool fits = total + walk_bytes(blocks.level, blocks.end_level) <= blocks.limit;
  if ((fits && (data_ends || total + walk_bytes_max + 1 <= blocks.limit)) || out.stream == 0) {
    return;
  }
  const std::size_t least = bits_before == 8 * before ? 0 : 1;
  std::size_t kept = out.stream;
  while (kept > least &&
         before + kept + walk_bytes(level_after(kept), blocks.end_level) > blocks.limit) {
    --kept;
  }
  out.stream = kept;
  out.preview = static_cast<std::size_t>(8 * (before + kept) - bits_before);
  blocks.level = level_after(kept);
  blocks.summary.cut = true;
}

}  // namespace

int append_walk(int& level, int to, std::uint8_t& last_byte, const byte_sink& stream,
                const byte_sink& preview) {
  const std::size_t bytes = walk_bytes(level, to);
  if (bytes == 0) {
    return 0;
  }
  std::uint8_t* const stream_room = stream.reserve(stream.context, bytes);
  std::uint8_t* const preview_room =
      stream_room == nullptr ? nullptr : preview.reserve(preview.context, 8 * bytes);
  if (preview_room == nullptr) {
    return encode_failed_write;
  }
  make_walk(level, to, stream_room, preview_room);
  last_byte = stream_room[bytes - 1];
  if (!stream.commit(stream.context, bytes) || !preview.commit(preview.context, 8 * bytes)) {
    return encode_failed_write;
  }
  return 0;
}

void start_block_stream(block_stream& blocks, const block_encoder& encoder, const byte_sink& stream,
                        const byte_sink& preview, const stream_shape& shape) {
  blocks.encoder = encoder;
  blocks.stream = stream;
  blocks.preview = preview;
  blocks.pad = shape.pad;
  blocks.ends_at_level = shape.ends_at_level;
  blocks.end_level = shape.end_level;
  blocks.fill_to = shape.fill_to;
  // The pad must fit within the cut, so a cut keeps the pad's form.
  blocks.limit =
      shape.max_bytes == 0
          ? 0
          : static_cast<std::uint64_t>(longest_length_within(shape.max_bytes, shape.pad));
  blocks.preview_total = 0;
  blocks.level = encoder.level(encoder.context);
  blocks.last_byte = 0;
  blocks.summary = {};
}

int write_block(block_stream& blocks, const sample_block& samples, bool data_ends) {
  stream_summary& summary = blocks.summary;
  if (summary.cut) {
    return 0;
  }
  summary.frames_read += samples.count;
  const block_encoder& encoder = blocks.encoder;
  std::uint8_t* const stream_room =
      blocks.stream.reserve(blocks.stream.context, encoder.stream_room);
  std::uint8_t* const preview_room =
      stream_room == nullptr ? nullptr
                             : blocks.preview.reserve(blocks.preview.context, encoder.preview_room);
  if (preview_room == nullptr) {
    return encode_failed_write;
  }
  const int level_before = blocks.level;
  encoded_bytes out =
      encoder.encode(encoder.context, samples, data_ends, stream_room, preview_room);
  blocks.level = encoder.level(encoder.context);
  const std::uint64_t total = summary.stream_bytes + out.stream;
  if (blocks.limit != 0 && blocks.ends_at_level) {
    cut_for_walk(blocks, out, preview_room, level_before, total, data_ends);
  } else if (blocks.limit != 0 && total >= blocks.limit && (total > blocks.limit || !data_ends)) {
    // What the block wrote past the cut is left uncommitted. The blocks before stayed short
    // of the limit, so at least one stream byte of this block, and its bits, stay.
    out.stream -= static_cast<std::size_t>(total - blocks.limit);
    out.preview = static_cast<std::size_t>(8 * blocks.limit - blocks.preview_total);
    blocks.level = level_of_preview_sample(preview_room[out.preview - 1]);
    summary.cut = true;
  }
  if (out.stream != 0) {
    blocks.last_byte = stream_room[out.stream - 1];
  }
  if (!blocks.stream.commit(blocks.stream.context, out.stream) ||
      !blocks.preview.commit(blocks.preview.context, out.preview)) {
    return encode_failed_write;
  }
  summary.stream_bytes += out.stream;
  blocks.preview_total += out.preview;
  return 0;
}

int finish_block_stream(block_stream& blocks) {
  stream_summary& summary = blocks.summary;
  summary.frames_encoded =
      blocks.encoder.frames_for_bits(blocks.encoder.context, 8 * summary.stream_bytes);
  if (blocks.ends_at_level) {
    const std::size_t walk = walk_bytes(blocks.level, blocks.end_level);
    if (append_walk(blocks.level, blocks.end_level, blocks.last_byte, blocks.stream,
                    blocks.preview) != 0) {
      return encode_failed_write;
    }
    summary.stream_bytes += walk;
    blocks.preview_total += 8 * walk;
  }
  if (blocks.fill_to > summary.stream_bytes) {
    const std::uint64_t fill = blocks.fill_to - summary.stream_bytes;
    // A stream that the cut for the walk left empty still fills its length: its first pad bit
    // steps away from the nearer limit, so that the last comes back to the level.
    const std::uint8_t last_byte = summary.stream_bytes != 0 ? blocks.last_byte
                                   : blocks.level >= 0       ? 0x80
                                                             : 0x00;
    if (append_pad(fill, last_byte, blocks.level, blocks.stream, blocks.preview) != 0) {
      return encode_failed_write;
    }
    summary.stream_bytes += fill;
    blocks.preview_total += 8 * fill;
  }
  summary.unpadded_bytes = summary.stream_bytes;
  const std::uint64_t padded = padded_length(summary.stream_bytes, blocks.pad);
  if (padded > summary.stream_bytes && summary.stream_bytes != 0) {
    if (padded - summary.stream_bytes > pad_bytes_max) {
      return encode_pad_too_long;
    }
    if (append_pad(padded - summary.stream_bytes, blocks.last_byte, blocks.level, blocks.stream,
                   blocks.preview) != 0) {
      return encode_failed_write;
    }
    summary.stream_bytes = padded;
  }
  return 0;
}

int write_reader_blocks(block_stream& blocks, wave_reader& reader, unsigned channels) {
  // An encoder that takes floats gets a float file's samples as they are.
  const bool floats = blocks.encoder.takes_float && is_float_coding(reader.coding);
  mixed_reads reads = make_mixed_reads(channels, blocks.encoder.block_samples, floats);
  while (reader.bytes_left != 0 && !blocks.summary.cut) {
    const std::size_t count = read_mixed(reader, reads);
    const sample_block samples = floats ? sample_block{nullptr, reads.mixed_f32.data(), count}
                                        : sample_block{reads.mixed.data(), nullptr, count};
    if (write_block(blocks, samples, reader.bytes_left == 0) != 0) {
      return encode_failed_write;
    }
  }
  return reader.read_failed ? encode_failed_read : 0;
}

}  // namespace morvel
