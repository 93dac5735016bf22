// An output for pushed frames that keeps the stream and the preview in memory, the preview's
// header rewritten in place at the end.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "web_api.h"

// The views live beside the bytes they describe, so that a pointer to one can be handed out and
// stays good until the output is freed.
struct morvel_web_output {
  std::vector<unsigned char> stream;
  std::vector<unsigned char> preview;
  morvel_buffer stream_view{};
  morvel_buffer preview_view{};
};

namespace {

int append(std::vector<unsigned char>& bytes, const unsigned char* more, size_t count) {
  bytes.insert(bytes.end(), more, more + count);
  return 0;
}

int write_stream(void* client, const unsigned char* bytes, size_t count) {
  return append(static_cast<morvel_web_output*>(client)->stream, bytes, count);
}

int write_preview(void* client, const unsigned char* bytes, size_t count) {
  return append(static_cast<morvel_web_output*>(client)->preview, bytes, count);
}

int rewrite_preview(void* client, unsigned long long offset, const unsigned char* bytes,
                    size_t count) {
  std::vector<unsigned char>& preview = static_cast<morvel_web_output*>(client)->preview;
  // Compared by subtraction, so that offset + count cannot overflow: in a preview of 100 bytes,
  // offset 90 takes up to 10 bytes, and 11 are refused. A rewrite thus never makes the preview
  // longer.
  if (offset > preview.size() || count > preview.size() - offset) {
    return EINVAL;
  }
  std::memcpy(preview.data() + offset, bytes, count);
  return 0;
}

// Appending may move a vector's bytes, so pointer and size are taken afresh at each call; a data
// pointer read before more frames were pushed may be stale.
const morvel_buffer* view(morvel_buffer& buffer, std::vector<unsigned char>& bytes) {
  buffer = {bytes.data(), bytes.size()};
  return &buffer;
}

}  // namespace

extern "C" {

// Returns null when memory runs out, instead of throwing into a C caller.
morvel_web_output* morvel_web_output_new(void) {
  return new (std::nothrow) morvel_web_output;
}

void morvel_web_output_free(morvel_web_output* output) {
  delete output;
}

int morvel_web_begin_frames(morvel_converter* converter, double sample_rate, unsigned channels,
                            double pledged_frames, morvel_web_output* output) {
  morvel_output callbacks = MORVEL_OUTPUT_INIT;
  // Each callback gets output back as its client, so output must stay alive while frames are
  // pushed.
  callbacks.client = output;
  callbacks.write_stream = write_stream;
  callbacks.write_preview = write_preview;
  callbacks.rewrite_preview = rewrite_preview;
  // The cast drops any fraction, and is defined only for a count that is not negative and fits 64
  // bits.
  return morvel_begin_frames(converter, sample_rate, channels,
                             static_cast<std::uint64_t>(pledged_frames), &callbacks);
}

const morvel_buffer* morvel_web_output_stream(morvel_web_output* output) {
  return view(output->stream_view, output->stream);
}

const morvel_buffer* morvel_web_output_preview(morvel_web_output* output) {
  return view(output->preview_view, output->preview);
}

}  // extern "C"
