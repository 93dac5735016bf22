#include "wave/wave_header.h"

#include "wave/little_endian.h"

namespace morvel {

namespace {

// RIFF/WAVE with one 16-byte PCM "fmt " chunk followed by the "data" chunk header.
constexpr wave_header header_template = {
    'R', 'I', 'F', 'F', 0,  0, 0, 0,  // RIFF size
    'W', 'A', 'V', 'E',               // form type
    'f', 'm', 't', ' ', 16, 0, 0, 0,  // fmt body size
    1,   0,   0,   0,                 // PCM, channels
    0,   0,   0,   0,   0,  0, 0, 0,  // sample rate, byte rate
    0,   0,   0,   0,                 // block align, bits per sample
    'd', 'a', 't', 'a', 0,  0, 0, 0,  // data size
};

}  // namespace

void build_wave_header(wave_header& header, const wave_header_params& params) {
  // The block is an 8-bit quantity and the 32-bit fields wrap as unsigned values.
  const auto block = static_cast<std::uint8_t>(params.channels * params.bytes_per_sample);
  const std::uint32_t data_size = params.frames * block;
  header = header_template;
  put_le32(&header[4], data_size + 36);
  put_le16(&header[22], params.channels);
  put_le32(&header[24], params.sample_rate);
  put_le32(&header[28], params.sample_rate * block);
  put_le16(&header[32], block);
  put_le16(&header[34], static_cast<std::uint8_t>(params.bytes_per_sample * 8));
  put_le32(&header[40], data_size);
}

}  // namespace morvel
