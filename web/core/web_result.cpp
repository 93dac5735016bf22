/*
 * Puts the header at the front of a result's preview and, once the samples are encoded behind it,
 * works out the quality figures from them.
 */
#include "web_result.h"

#include <cstring>
#include <utility>

#include "dmc/dmc_encoder.h"

namespace morvel {

void put_preview_header(web_result& result, const wave_header_params& params) {
  wave_header header;
  build_wave_header(header, params);
  const byte_sink sink = memory_byte_sink(result.preview);
  std::memcpy(sink.reserve(sink.context, header.size()), header.data(), header.size());
  sink.commit(sink.context, header.size());
}

// The preview must already hold a header and at least one sample for each reference value.
void measure_result(web_result& result, std::vector<float> reference, double input_rate,
                    double bit_rate) {
  const std::size_t bits = reference.size();
  result.levels.resize(bits);
  const std::uint8_t* const samples = result.preview.bytes.data() + wave_header_size;
  for (std::size_t i = 0; i < bits; ++i) {
    // Undoes the preview's coding, four steps a level: a sample 8 above that of level 0 is level
    // 2.
    result.levels[i] = static_cast<std::int8_t>((samples[i] - preview_sample(0)) / 4);
  }
  result.figures =
      measure_quality(reference.data(), result.levels.data(), bits, input_rate, bit_rate);
  result.measured = true;
  // Moved only now, since the measure above still reads it.
  result.targets = std::move(reference);
}

}  // namespace morvel
