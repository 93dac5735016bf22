// The sound of a stream, as an 8-bit WAV file.
#include <cerrno>
#include <vector>

#include "dmc/dmc_decoder.h"
#include "dmc/preview_header.h"
#include "lib/conversion.h"
#include "lib/messages.h"
#include "wave/sound_kind.h"

namespace morvel {

namespace {

// The preview bytes of stream_bytes stream bytes, 8 a byte; counted only up to just past what
// a header holds, so that the product cannot wrap.
constexpr std::uint64_t preview_bytes_of(std::uint64_t stream_bytes) {
  // Integer division rounds the limit down, so any count above it makes more than preview_data_max
  // preview bytes, while a count at or below it multiplies without overflow.
  return stream_bytes > preview_data_max / 8 ? preview_data_max + 1 : 8 * stream_bytes;
}

constexpr std::size_t stream_per_block = 8192;

int read_failure(morvel_converter& c, int error) {
  return fail(c, MORVEL_E_READ_STREAM,
              failure_text(MORVEL_E_READ_STREAM, c.input_name.c_str(), error));
}

int decode_into(morvel_converter& c, const morvel_input& given, const morvel_output* output,
                memory_sink* wave) {
  // One converter serves one conversion. The stage becomes done below before the settings are
  // checked, so a call refused for its settings uses the converter up too, whereas one without a
  // read callback returns before that step.
  if (c.at != morvel_converter::stage::fresh) {
    return fail(c, MORVEL_E_STATE, "morvel: a converter converts one input\n");
  }
  const morvel_input defaults = MORVEL_INPUT_INIT;
  c.input = copied_by_size(given, defaults);
  const morvel_input& input = c.input;
  if (input.read == nullptr) {
    return fail(c, MORVEL_E_READ_STREAM,
                failure_text(MORVEL_E_READ_STREAM, c.input_name.c_str(), EINVAL));
  }
  output = keep_output(c, output);
  // An unknown length counts as 0: the size test then covers the header alone, and the header
  // first written declares no sound until the counted frames replace it at the end.
  const std::uint64_t length = input.length == MORVEL_LENGTH_UNKNOWN ? 0 : input.length;
  c.at = morvel_converter::stage::done;
  if (const int code = check_settings(c, true); code != 0) {
    return code;
  }
  std::vector<std::uint8_t> stream(stream_per_block);
  std::size_t opening = 0;
  // Only the few bytes that sound_file_kind looks at are read first. They stay in the buffer and
  // become the loop's first block, so the input never has to rewind.
  if (const int error = read_fully(input, stream.data(), sound_kind_bytes, opening); error != 0) {
    return read_failure(c, error);
  }
  if (const char* kind = sound_file_kind(stream.data(), opening)) {
    return fail(c, MORVEL_E_NOT_STREAM, not_a_stream_text(c.input_name.c_str(), kind));
  }
  // The sinks start after the input's kind is checked, so that a sound file given by mistake is
  // refused before any output is begun.
  start_output_sinks(c.sinks, output, nullptr, wave, true);
  const byte_sink sink = as_byte_sink(c.sinks.preview);
  const wave_header_params declared = rate_header(c.settings.rate, 8 * length);
  // A stream whose size is known is refused before anything is written when its sound does not
  // fit in a WAV file; any other stops where it stops fitting.
  if (!sink_takes(c.sinks.preview, wave_header_size + preview_bytes_of(length)) ||
      !put_preview_header(sink, declared)) {
    return output_failure(c, output);
  }
  // The decoder lives outside the loop because its state must carry from one block to the next.
  dmc_decoder decoder{c.settings.start_level};
  std::uint64_t frames = 0;
  // The count starts as the opening bytes and is then set by each read_fully; 0 means the input
  // ended. An empty input skips the loop and leaves a header with no frames.
  for (std::size_t count = opening; count != 0;) {
    // Each stream bit becomes one preview byte, so a full block of 8192 stream bytes needs room
    // for 65536.
    std::uint8_t* const room = sink.reserve(sink.context, 8 * count);
    if (room != nullptr) {
      decode_stream_bytes(decoder, stream.data(), count, room);
    }
    if (room == nullptr || !sink.commit(sink.context, 8 * count)) {
      return output_failure(c, output);
    }
    // Counted only once the commit has succeeded, so the final header declares just the frames
    // that the sink took.
    frames += 8 * count;
    if (const int error = read_fully(input, stream.data(), stream.size(), count); error != 0) {
      return read_failure(c, error);
    }
  }
  if (fix_preview_header(sink, declared, rate_header(c.settings.rate, frames)) != 0) {
    return output_failure(c, output);
  }
  return MORVEL_OK;
}

}  // namespace

}  // namespace morvel

extern "C" {

int morvel_decode_input(morvel_converter* c, const morvel_input* input,
                        const morvel_output* output) {
  return morvel::guarded(*c,
                         [&]() -> int { return morvel::decode_into(*c, *input, output, nullptr); });
}

int morvel_decode_memory(morvel_converter* c, const void* stream, size_t size,
                         morvel_buffer* wave) {
  return morvel::guarded(*c, [&]() -> int {
    *wave = {nullptr, 0};
    // Kept in the converter and not on the stack, because the input made from it points to it and
    // is copied into the converter.
    c->memory_file = {static_cast<const std::uint8_t*>(stream), size, 0};
    const morvel_input input = morvel::memory_input(c->memory_file);
    morvel::memory_sink bytes;
    if (const int code = morvel::decode_into(*c, input, nullptr, &bytes); code != 0) {
      return code;
    }
    // Read before release_memory gets the sink, so that the size does not depend on what the
    // release leaves there.
    wave->size = bytes.used;
    wave->data = morvel::release_memory(bytes);
    return MORVEL_OK;
  });
}

}  // extern "C"
