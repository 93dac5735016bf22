// The sound of a stream, as an 8-bit WAV file.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dmc/dmc_decoder.h"
#include "dmc/preview_header.h"
#include "lib/conversion.h"
#include "lib/messages.h"

namespace morvel {

namespace {

constexpr std::size_t stream_per_block = 8192;

int decode_into(morvel_converter& c, const morvel_input& input, const morvel_output* output,
                memory_sink* wave) {
  if (c.at != morvel_converter::stage::fresh) {
    return fail(c, MORVEL_E_STATE, "morvel: a converter converts one input\n");
  }
  c.at = morvel_converter::stage::done;
  if (const int code = check_settings(c, true); code != 0) {
    return code;
  }
  start_output_sinks(c.sinks, output, nullptr, wave, true);
  const byte_sink sink = as_byte_sink(c.sinks.preview);
  const wave_header_params declared = rate_header(c.settings.rate, 8 * input.size);
  const char* const given = output != nullptr ? output->preview_name : nullptr;
  const char* const wave_name = given != nullptr ? given : "preview";
  if (!put_preview_header(sink, declared)) {
    return fail(c, MORVEL_E_WRITE_PREVIEW,
                failure_text(MORVEL_E_WRITE_PREVIEW, wave_name, c.sinks.preview.error));
  }
  std::vector<std::uint8_t> stream(stream_per_block);
  dmc_decoder decoder{c.settings.start_level};
  std::uint64_t frames = 0;
  for (;;) {
    const long long got = input.read(input.client, stream.data(), stream.size());
    if (got < 0) {
      return fail(c, MORVEL_E_READ_STREAM,
                  failure_text(MORVEL_E_READ_STREAM, c.input_name.c_str(), read_error_number(got)));
    }
    if (got == 0) {
      break;
    }
    const auto count = static_cast<std::size_t>(got);
    std::uint8_t* const room = sink.reserve(sink.context, 8 * count);
    if (room != nullptr) {
      decode_stream_bytes(decoder, stream.data(), count, room);
    }
    if (room == nullptr || !sink.commit(sink.context, 8 * count)) {
      return fail(c, MORVEL_E_WRITE_PREVIEW,
                  failure_text(MORVEL_E_WRITE_PREVIEW, wave_name, c.sinks.preview.error));
    }
    frames += 8 * count;
  }
  if (fix_preview_header(sink, declared, rate_header(c.settings.rate, frames)) != 0) {
    return fail(c, MORVEL_E_WRITE_PREVIEW,
                failure_text(MORVEL_E_WRITE_PREVIEW, wave_name, c.sinks.preview.error));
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
    c->memory_file = {static_cast<const std::uint8_t*>(stream), size, 0};
    const morvel_input input = morvel::memory_input(c->memory_file);
    morvel::memory_sink bytes;
    if (const int code = morvel::decode_into(*c, input, nullptr, &bytes); code != 0) {
      return code;
    }
    wave->data = static_cast<unsigned char*>(std::malloc(bytes.used));
    if (wave->data == nullptr) {
      return morvel::out_of_memory(*c);
    }
    std::memcpy(wave->data, bytes.bytes.data(), bytes.used);
    wave->size = bytes.used;
    return MORVEL_OK;
  });
}

}  // extern "C"
