// What the page needs beside the library's own functions, which it calls directly: the command
// line's reading of upsample_pct and amplitude and its note on them, which the page's fields of
// the same names follow, and progress told to JavaScript.
#include <emscripten.h>

#include <string>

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

int tell_progress(void*, double done) {
  morvel_web_tell_progress(done);
  return 0;
}

}  // namespace

extern "C" {

// Tells the module's morvelProgress how far the converter's conversion has gone.
void morvel_web_watch_progress(morvel_converter* converter) {
  static_cast<void>(morvel_set_progress(converter, tell_progress, nullptr));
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
