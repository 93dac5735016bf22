// The page's functions besides the library's: progress told to JavaScript, the command line's
// reading of upsample_pct and amplitude, which the page's fields of the same names follow, and
// accessors of the library's structs.
#include "web_api.h"

#include <emscripten.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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

int morvel_web_watch_progress(morvel_converter* converter) {
  return morvel_set_progress(converter, tell_progress, nullptr);
}

int morvel_web_keep_chip_preview(morvel_converter* converter) {
  chip_preview.clear();
  morvel_chip_preview output = MORVEL_CHIP_PREVIEW_INIT;
  output.write = keep_chip_preview;
  output.rewrite = rewrite_chip_preview;
  return morvel_set_chip_preview(converter, &output);
}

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
