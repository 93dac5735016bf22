// The page's functions besides the library's: progress told to JavaScript, the command line's
// reading of upsample_pct and amplitude, which the page's fields of the same names follow, and
// accessors of the library's structs.
#include "web_api.h"

#include <emscripten.h>

#include <cstdlib>
#include <string>

#include "cli/settings.h"
#include "dmc/kernel_support.h"
#include "wave/sound_kind.h"

static_assert(MORVEL_FAST_KERNEL, "the page takes the vector kernel, as WebAssembly SIMD");

// The engine sets morvelProgress on the module for the call under way; the library's callback
// has no other way out of the WebAssembly. Its answer, nonzero, stops the conversion.
EM_JS(int, morvel_web_tell_progress, (double done),
      { return Module.morvelProgress ? Module.morvelProgress(done) : 0; });

namespace {

int tell_progress(void*, double done) {
  return morvel_web_tell_progress(done);
}

}  // namespace

extern "C" {

int morvel_web_watch_progress(morvel_converter* converter) {
  return morvel_set_progress(converter, tell_progress, nullptr);
}

int morvel_web_clamped_setting(const char* text, morvel_option option) {
  return morvel::clamped_setting(text, option);
}

const char* morvel_web_setting_note(const char* text, morvel_option option, const char* name) {
  static std::string note;
  note = morvel::setting_note(text, option, name);
  return note.c_str();
}

int morvel_web_reads_itself(const void* bytes, size_t count) {
  return morvel::is_wave_file(static_cast<const std::uint8_t*>(bytes), count) ? 1 : 0;
}

morvel_buffer* morvel_web_buffer_new(void) {
  return static_cast<morvel_buffer*>(std::calloc(1, sizeof(morvel_buffer)));
}

const unsigned char* morvel_web_buffer_data(const morvel_buffer* buffer) {
  return buffer->data;
}

size_t morvel_web_buffer_size(const morvel_buffer* buffer) {
  return buffer->size;
}

void morvel_web_buffer_delete(morvel_buffer* buffer) {
  if (buffer != nullptr) {
    morvel_buffer_free(buffer);
    std::free(buffer);
  }
}

size_t morvel_web_plot_bits(const morvel_converter* converter) {
  const float* targets = nullptr;
  const signed char* levels = nullptr;
  return morvel_plot_data(converter, &targets, &levels);
}

const float* morvel_web_plot_targets(const morvel_converter* converter) {
  const float* targets = nullptr;
  const signed char* levels = nullptr;
  static_cast<void>(morvel_plot_data(converter, &targets, &levels));
  return targets;
}

const signed char* morvel_web_plot_levels(const morvel_converter* converter) {
  const float* targets = nullptr;
  const signed char* levels = nullptr;
  static_cast<void>(morvel_plot_data(converter, &targets, &levels));
  return levels;
}

void morvel_web_lost_track(const float* targets, const signed char* levels, size_t bits,
                           unsigned char* lost) {
  for (size_t i = 0; i < bits; ++i) {
    lost[i] = static_cast<unsigned char>(morvel_is_lost_track(targets[i], levels[i]));
  }
}

}  // extern "C"
