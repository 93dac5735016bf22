/*
 * Carries the bytes of a conversion to a caller's callbacks or into memory, behind one byte_sink
 * interface. start_output_sinks picks the target of the stream and of the preview, and
 * as_byte_sink wraps either one. A writer reserves room, fills it and commits it; the commit
 * checks the limit, shows the samples to the tap and the chip preview, then stores or writes the
 * bytes. A failed write stays in the sink's error, so later reserves return null.
 */
#include "lib/output_sinks.h"

#include <algorithm>
#include <cerrno>

#include "dmc/dmc_encoder.h"
#include "wave/wave_header.h"

namespace morvel {

namespace {

std::uint8_t* reserve_room(void* context, std::size_t count) {
  callback_sink& sink = *static_cast<callback_sink*>(context);
  if (sink.error != 0) {
    return nullptr;
  }
  if (sink.memory != nullptr) {
    std::uint8_t* const room = memory_byte_sink(*sink.memory).reserve(sink.memory, count);
    if (room == nullptr) {
      sink.error = ENOMEM;
    }
    return room;
  }
  // The buffer grows but never shrinks. Each reserve hands out its start again, so the bytes of an
  // earlier one must be committed first.
  if (sink.room.size() < count) {
    sink.room.resize(count);
  }
  return sink.room.data();
}

bool commit_room(void* context, std::size_t count) {
  callback_sink& sink = *static_cast<callback_sink*>(context);
  if (!sink_takes(sink, count)) {
    return false;
  }
  const std::uint8_t* const bytes =
      sink.memory != nullptr ? sink.memory->data + sink.memory->used : sink.room.data();
  // The header comes first, and holds no samples.
  const std::size_t header = static_cast<std::size_t>(std::min<std::uint64_t>(
      count, sink.written < wave_header_size ? wave_header_size - sink.written : 0));
  // Ten bytes committed while the header still lacks four give header = 4, so the tap sees the
  // last six.
  if (sink.tap != nullptr) {
    tap_preview(*sink.tap, bytes + header, count - header);
  }
  if (sink.chip != nullptr && !take_chip_preview(*sink.chip, bytes + header, count - header)) {
    return false;
  }
  sink.written += count;
  if (sink.memory != nullptr) {
    sink.memory->used += count;
    return true;
  }
  const morvel_output& out = *sink.output;
  const auto write = sink.preview ? out.write_preview : out.write_stream;
  // Without a callback the bytes are dropped, though written has counted them.
  if (count != 0 && write != nullptr) {
    sink.error = write(out.client, bytes, count);
  }
  return sink.error == 0;
}

int rewrite_bytes(void* context, std::uint64_t offset, const std::uint8_t* bytes,
                  std::size_t count) {
  callback_sink& sink = *static_cast<callback_sink*>(context);
  if (sink.memory != nullptr) {
    return memory_byte_sink(*sink.memory).rewrite(sink.memory, offset, bytes, count);
  }
  const morvel_output& out = *sink.output;
  if (!sink.preview || out.rewrite_preview == nullptr) {
    return sink_rewrite_unsupported;
  }
  const int result = out.rewrite_preview(out.client, offset, bytes, count);
  // ESPIPE stays out of error, so the sink goes on taking bytes.
  if (result == ESPIPE) {
    return sink_rewrite_unsupported;
  }
  sink.error = result;
  return result == 0 ? 0 : sink_rewrite_failed;
}

}  // namespace

void start_output_sinks(output_sinks& sinks, const morvel_output* output, memory_sink* stream,
                        memory_sink* preview, bool keep_preview) {
  // Static, because the sinks keep its address after the return.
  static const morvel_output nowhere = MORVEL_OUTPUT_INIT;
  sinks.stream = {};
  sinks.preview = {};
  sinks.stream.output = output != nullptr ? output : &nowhere;
  sinks.stream.memory = output != nullptr ? nullptr : stream;
  sinks.preview.preview = true;
  sinks.preview.output = output != nullptr && keep_preview ? output : &nowhere;
  sinks.preview.memory = output != nullptr || !keep_preview ? nullptr : preview;
  if (keep_preview) {
    sinks.preview.most = wave_header_size + preview_data_max;
  }
}

// Subtracting avoids the overflow that written + count could have: with most 100 and written 90, a
// count of 10 passes and 11 fails.
bool sink_takes(callback_sink& sink, std::uint64_t count) {
  // written never passes most, since every commit is checked here first.
  if (count > sink.most - sink.written) {
    sink.error = EFBIG;
  }
  return sink.error == 0;
}

byte_sink as_byte_sink(callback_sink& sink) {
  return {&sink, reserve_room, commit_room, rewrite_bytes};
}

}  // namespace morvel
