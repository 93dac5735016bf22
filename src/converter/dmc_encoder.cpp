#include "converter/dmc_encoder.h"

#include <vector>

#include "converter/dmc_fast_path.h"
#include "converter/output_file.h"

namespace morvel {

namespace {

// About 40 KiB of preview a block, whatever the upsampling, so that a block fits the output
// buffer and no more.
constexpr std::size_t preview_per_block = 40960;

}  // namespace

wave_header_params make_preview_params(const wave_format& format, std::uint32_t bytes_left,
                                       int upsample_pct) {
  // The products are formed in 64 bits; the quotients are kept modulo 2^32.
  const auto pct = static_cast<std::uint64_t>(upsample_pct);
  wave_header_params params;
  params.frames = static_cast<std::uint32_t>(bytes_left / format.block_align * pct / 100);
  params.sample_rate = static_cast<std::uint32_t>(format.sample_rate * pct / 100);
  params.bytes_per_sample = 1;
  params.channels = 1;
  return params;
}

namespace {

// The conversion one bit at a time, for the last sample of the data and the silence after it.
encoded_bytes encode_last_samples(dmc_encoder& encoder, const std::int16_t* samples,
                                  std::size_t count, bool data_ends, std::uint8_t* stream,
                                  std::uint8_t* preview) {
  dmc_encoder e = encoder;
  encoded_bytes out;
  const auto emit_bit = [&] {
    e.phase -= 100;
    if (e.target < e.level) {
      if (e.level > level_min) {
        --e.level;
      }
    } else {
      if (e.level < level_max) {
        ++e.level;
      }
      e.pending = static_cast<std::uint8_t>(e.pending | 1u << e.pending_bits);
    }
    preview[out.preview++] = preview_sample(e.level);
    if (++e.pending_bits == 8) {
      stream[out.stream++] = e.pending;
      e.pending = 0;
      e.pending_bits = 0;
    }
  };
  bool closed = false;
  for (std::size_t i = 0; i < count && !closed; ++i) {
    // Each sample is held for as many bits as the resampling phase gives it.
    e.target = scale_sample(samples[i], e.amplitude);
    e.phase += e.upsample_pct;
    const bool last = data_ends && i + 1 == count;
    while (e.phase >= 100 && !closed) {
      emit_bit();
      closed = last && e.pending_bits == 0;
    }
  }
  // Silence completes a byte that the data left unfinished.
  while (data_ends && e.pending_bits != 0) {
    if (e.phase < 100) {
      e.target = 0;
      e.phase += e.upsample_pct;
    }
    emit_bit();
  }
  encoder = e;
  return out;
}

}  // namespace

encoded_bytes encode_samples(dmc_encoder& encoder, const std::int16_t* samples, std::size_t count,
                             bool data_ends, std::uint8_t* stream, std::uint8_t* preview) {
  // The last sample of the data may stop short of its hold, so it takes the general path.
  const std::size_t held = data_ends && count > 0 ? count - 1 : count;
  const encoded_bytes first = encode_held_samples(encoder, samples, held, stream, preview);
  const encoded_bytes rest = encode_last_samples(encoder, samples + held, count - held, data_ends,
                                                 stream + first.stream, preview + first.preview);
  return {first.stream + rest.stream, first.preview + rest.preview};
}

int encode_stream(dmc_encoder& encoder, wave_reader& reader, output_file& stream,
                  output_file& preview) {
  std::vector<std::int16_t> samples(preview_per_block / most_bits_per_sample(encoder.upsample_pct));
  const std::size_t preview_room = max_preview_bytes(samples.size(), encoder.upsample_pct);
  const std::size_t stream_room = preview_room / 8 + 1;
  while (reader.bytes_left != 0) {
    const std::size_t count = read_samples(reader, samples.data(), samples.size());
    if (reserve_output(stream, stream_room) != 0 || reserve_output(preview, preview_room) != 0) {
      return -1;
    }
    const encoded_bytes out = encode_samples(encoder, samples.data(), count, reader.bytes_left == 0,
                                             output_tail(stream), output_tail(preview));
    stream.used += out.stream;
    preview.used += out.preview;
  }
  return 0;
}

int convert_wave(dmc_encoder& encoder, wave_reader& reader, output_file& stream,
                 output_file& preview) {
  wave_header header;
  build_wave_header(header,
                    make_preview_params(reader.format, reader.bytes_left, encoder.upsample_pct));
  if (write_output(preview, header.data(), header.size()) != 0) {
    return -1;
  }
  return encode_stream(encoder, reader, stream, preview);
}

}  // namespace morvel
