// What the page needs beside the library's own functions, which it calls directly: outputs in
// memory for the frames it pushes, the command line's reading of upsample_pct and amplitude and
// its note on them, which the page's fields of the same names follow, and progress told to
// JavaScript.
#include <emscripten.h>

#include <cstddef>
#include <string>
#include <vector>

#include "cli/settings.h"
#include "dmc/kernel_support.h"
#include "morvel/morvel.h"

static_assert(MORVEL_FAST_KERNEL, "the page takes the vector kernel, as WebAssembly SIMD");

namespace {

struct web_output {
  std::vector<unsigned char> stream;
  std::vector<unsigned char> preview;
  morvel_output callbacks{};
};

int append(std::vector<unsigned char>& to, const unsigned char* bytes, std::size_t count) {
  to.insert(to.end(), bytes, bytes + count);
  return 0;
}

int append_stream(void* client, const unsigned char* bytes, std::size_t count) {
  return append(static_cast<web_output*>(client)->stream, bytes, count);
}

int append_preview(void* client, const unsigned char* bytes, std::size_t count) {
  return append(static_cast<web_output*>(client)->preview, bytes, count);
}

int rewrite_preview(void* client, unsigned long long offset, const unsigned char* bytes,
                    std::size_t count) {
  std::vector<unsigned char>& preview = static_cast<web_output*>(client)->preview;
  if (offset > preview.size() || preview.size() - offset < count) {
    return MORVEL_REWRITE_UNSUPPORTED;
  }
  std::copy(bytes, bytes + count, preview.begin() + static_cast<std::ptrdiff_t>(offset));
  return 0;
}

}  // namespace

// The engine sets morvelProgress on the module for the call under way; the library's callback
// has no other way out of the WebAssembly.
EM_JS(void, morvel_web_tell_progress, (double done), {
  if (Module.morvelProgress) Module.morvelProgress(done);
});

namespace {

void tell_progress(void*, double done) {
  morvel_web_tell_progress(done);
}

}  // namespace

extern "C" {

// Tells the module's morvelProgress how far the converter's conversion has gone.
void morvel_web_watch_progress(morvel_converter* converter) {
  morvel_set_progress(converter, tell_progress, nullptr);
}

web_output* morvel_web_output_new() {
  web_output* const out = new web_output;
  out->callbacks = {out, append_stream, append_preview, rewrite_preview, nullptr, nullptr};
  return out;
}

void morvel_web_output_free(web_output* out) {
  delete out;
}

const morvel_output* morvel_web_output_callbacks(const web_output* out) {
  return &out->callbacks;
}

const unsigned char* morvel_web_output_stream(const web_output* out) {
  return out->stream.data();
}

std::size_t morvel_web_output_stream_size(const web_output* out) {
  return out->stream.size();
}

const unsigned char* morvel_web_output_preview(const web_output* out) {
  return out->preview.data();
}

std::size_t morvel_web_output_preview_size(const web_output* out) {
  return out->preview.size();
}

// upsample_pct or amplitude (by their morvel_option values) read as the command line reads them.
int morvel_web_clamped_setting(const char* text, int option) {
  return morvel::clamped_setting(text, static_cast<morvel_option>(option));
}

// The line that the command line prints for a positional setting that it reads otherwise than
// as written, or "".
const char* morvel_web_setting_note(const char* text, int option) {
  static std::string note;
  note = morvel::setting_note(text, static_cast<morvel_option>(option));
  return note.c_str();
}

}  // extern "C"
