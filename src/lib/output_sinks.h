#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dmc/block_stream.h"
#include "lib/chip_preview_sink.h"
#include "lib/measure_tap.h"
#include "morvel/morvel.h"
#include "wave/wave_header.h"

namespace morvel {

// One output of a conversion as a byte sink: room in a buffer of its own, and what is committed
// handed to the caller's write callback, or kept in memory.
struct callback_sink {
  const morvel_output* output = nullptr;
  bool preview = false;           // the preview's callbacks, not the stream's
  memory_sink* memory = nullptr;  // instead of the callbacks
  std::vector<std::uint8_t> room;
  std::uint64_t written = 0;
  int error = 0;  // the errno value of the first failed write
  // The most bytes that the output takes; more fail with EFBIG. A preview holds its header and
  // what the header can count.
  std::uint64_t most = UINT64_MAX;
  // Take the committed preview samples after the header, for the measure and the chip preview.
  measure_tap* tap = nullptr;
  chip_preview_sink* chip = nullptr;
};

struct output_sinks {
  callback_sink stream;
  callback_sink preview;
};

// Sinks over output's callbacks, or over memory where output is null. Without keep_preview, or
// with neither output nor preview memory, the preview goes nowhere.
void start_output_sinks(output_sinks& sinks, const morvel_output* output, memory_sink* stream,
                        memory_sink* preview, bool keep_preview);

byte_sink as_byte_sink(callback_sink& sink);

// Whether count more bytes fit in the output; when they do not, the output fails with EFBIG
// before any of them is written.
[[nodiscard]] bool sink_takes(callback_sink& sink, std::uint64_t count);

}  // namespace morvel
