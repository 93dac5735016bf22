#include "io/encode_stream.h"

#include <vector>

#include "wave/wave_header.h"

namespace morvel {

namespace {

// About 40 KiB of preview a block, whatever the upsampling, so that a block fits the output
// buffer and no more.
constexpr std::size_t preview_per_block = 40960;

}  // namespace

int write_preview_header(output_file& preview, const wave_reader& reader, int upsample_pct) {
  wave_header header;
  build_wave_header(header, make_preview_params(reader.format, reader.bytes_left, upsample_pct));
  return write_output(preview, header.data(), header.size());
}

int encode_stream(dmc_encoder& encoder, wave_reader& reader, output_file& stream,
                  output_file& preview) {
  std::vector<std::int16_t> samples(preview_per_block / most_bits_per_sample(encoder.upsample_pct));
  const std::size_t preview_room = max_preview_bytes(samples.size(), encoder.upsample_pct);
  const std::size_t stream_room = max_stream_bytes(samples.size(), encoder.upsample_pct);
  while (reader.bytes_left != 0) {
    const std::size_t count = read_samples(reader, samples.data(), samples.size());
    if (reserve_output(stream, stream_room) != 0 || reserve_output(preview, preview_room) != 0) {
      return encode_failed_write;
    }
    const encoded_bytes out = encode_samples(encoder, samples.data(), count, reader.bytes_left == 0,
                                             output_tail(stream), output_tail(preview));
    stream.used += out.stream;
    preview.used += out.preview;
  }
  return reader.read_failed ? encode_failed_read : 0;
}

}  // namespace morvel
