/*
 * Connects the encoder and the wave headers to output files. For encoding, each file becomes a
 * sink that lends out its own buffer: room is reserved, filled in place and then committed.
 * Headers take the ordinary buffered write, except one that replaces an earlier header.
 */
#include "io/encode_stream.h"

#include "wave/wave_header.h"

namespace morvel {

namespace {

std::uint8_t* reserve_file(void* context, std::size_t count) {
  output_file& out = *static_cast<output_file*>(context);
  return reserve_output(out, count) == 0 ? output_tail(out) : nullptr;
}

void commit_file(void* context, std::size_t count) {
  // Only moves the fill mark: the count bytes must already stand at the tail that the reserve
  // before it returned.
  static_cast<output_file*>(context)->used += count;
}

// An output file as a sink: its buffer is the room, and a failed flush gives no room.
byte_sink output_sink(output_file& out) {
  return {&out, reserve_file, commit_file};
}

}  // namespace

int write_wave_header(output_file& out, std::uint64_t frames, std::uint32_t rate, bool in_place) {
  wave_header header;
  build_wave_header(header, {static_cast<std::uint32_t>(frames), rate, 1, 1});
  // Writing in place goes around the buffer and leaves out.used alone, so buffered bytes have to
  // be flushed beforehand.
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
  return encode_blocks(encoder, reader, output_sink(stream), output_sink(preview), shape, summary);
}

}  // namespace morvel
