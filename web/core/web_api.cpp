// What the page needs beside the library's own functions, which it calls directly: the command
// line's reading of upsample_pct and amplitude and its note on them, which the page's fields of
// the same names follow, and progress told to JavaScript.
#include <emscripten.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli/settings.h"
#include "dmc/kernel_support.h"
#include "morvel/morvel.h"

static_assert(MORVEL_FAST_KERNEL, "the page takes the vector kernel, as WebAssembly SIMD");

// The engine sets morvelProgress on the module for the call under way; the library's callback
// has no other way out of the WebAssembly.
EM_JS(void, morvel_web_tell_progress, (double done), {
  if (Module.morvelProgress)
    Module.morvelProgress(done);
});

namespace {

void tell_progress(void*, double done) {
  morvel_web_tell_progress(done);
}

// The chip preview of the conversion under way; a worker converts one file at a time.
std::vector<unsigned char> chip_preview;

int keep_chip_preview(void*, const unsigned char* bytes, std::size_t count) {
  chip_preview.insert(chip_preview.end(), bytes, bytes + count);
  return 0;
}

int rewrite_chip_preview(void*, unsigned long long offset, const unsigned char* bytes,
                         std::size_t count) {
  std::memcpy(chip_preview.data() + offset, bytes, count);
  return 0;
}

}  // namespace

extern "C" {

// Tells the module's morvelProgress how far the converter's conversion has gone.
void morvel_web_watch_progress(morvel_converter* converter) {
  morvel_set_progress(converter, tell_progress, nullptr);
}

// Keeps the chip preview of the converter's conversion in memory.
void morvel_web_keep_chip_preview(morvel_converter* converter) {
  chip_preview.clear();
  const morvel_chip_preview output{nullptr, keep_chip_preview, rewrite_chip_preview, nullptr};
  static_cast<void>(morvel_set_chip_preview(converter, &output));
}

// Hands the chip preview kept over in a buffer for morvel_buffer_free, or returns
// MORVEL_E_MEMORY.
int morvel_web_take_chip_preview(morvel_buffer* buffer) {
  buffer->size = chip_preview.size();
  buffer->data = static_cast<unsigned char*>(std::malloc(chip_preview.size() + 1));
  if (buffer->data == nullptr) {
    buffer->size = 0;
    return MORVEL_E_MEMORY;
  }
  std::memcpy(buffer->data, chip_preview.data(), chip_preview.size());
  std::vector<unsigned char>().swap(chip_preview);
  return MORVEL_OK;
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
