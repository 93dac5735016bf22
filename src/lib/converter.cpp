// The converter's life, and what it has to say.
#include <cstdlib>
#include <new>
#include <string>

#include "lib/converter.h"
#include "lib/measure.h"
#include "lib/messages.h"
#include "quality/amplitude_scan.h"

namespace {

// A message with the front end's names, kept until the next; or the out-of-memory text.
const char* rendered(std::string& into, const std::string& text, const char* const* names,
                     std::size_t count) noexcept {
#if defined(__cpp_exceptions)
  // The functions that call this do not run under guarded, and an exception leaving a noexcept
  // function would end the program, so a failed allocation is turned into a text here.
  try {
    into = morvel::render_text(text, names, count);
  } catch (const std::bad_alloc&) {
    return morvel::out_of_memory_text();
  }
#else
  into = morvel::render_text(text, names, count);
#endif
  // The pointer is into the converter's own string, so the caller must not free it, and a reset or
  // free of the converter ends it.
  return into.c_str();
}

}  // namespace

extern "C" {

const char* morvel_version(void) {
  return MORVEL_VERSION_STRING;
}

unsigned morvel_version_number(void) {
  return MORVEL_VERSION_NUMBER;
}

morvel_converter* morvel_converter_new(void) {
  // Null when memory runs out, as no exception may cross the C interface.
  return new (std::nothrow) morvel_converter;
}

void morvel_converter_free(morvel_converter* c) {
  delete c;
}

int morvel_reset(morvel_converter* c) {
  // A reset from a callback would destroy the converter while guarded still has to clear its busy
  // flag.
  if (c->busy) {
    return MORVEL_E_STATE;
  }
  // A fresh converter in the same place; its members allocate nothing until they are used.
  std::string name = std::move(c->input_name);
  // The name, the progress callback and its client are taken out before the destructor ends them;
  // the settings and all else return to their defaults.
  const morvel_progress_fn progress = c->source.progress;
  void* const client = c->source.progress_client;
  // Destroying and building in the same storage keeps the caller's pointer valid and needs no new
  // allocation for the converter itself.
  c->~morvel_converter();
  new (c) morvel_converter;
  c->input_name = std::move(name);
  c->source.progress = progress;
  c->source.progress_client = client;
  return MORVEL_OK;
}

void morvel_buffer_free(morvel_buffer* buffer) {
  if (buffer == nullptr) {
    return;
  }
  // The buffer is emptied afterwards, so a second call frees null, which does nothing.
  std::free(buffer->data);
  *buffer = {nullptr, 0};
}

const char* morvel_error_message(const morvel_converter* c) {
  return morvel_error_message_named(c, nullptr, 0);
}

const char* morvel_error_message_named(const morvel_converter* c, const char* const* names,
                                       size_t count) {
  // The flag comes first because out_of_memory sets it alone, leaving in error whatever was there
  // before.
  if (c->out_of_memory) {
    return morvel::out_of_memory_text();
  }
  // The warnings are rendered into named_text too, so asking for them overwrites this message.
  return rendered(c->named_text, c->error, names, count);
}

int morvel_error_code(const morvel_converter* c) {
  return c->out_of_memory ? MORVEL_E_MEMORY : c->error_code;
}

morvel_option morvel_error_option(const morvel_converter* c) {
  return c->out_of_memory ? morvel_option{} : c->error_option;
}

const char* morvel_settings_line(const morvel_converter* c) {
  const morvel::conversion_settings& s = c->settings;
  const std::string loudness =
      (s.aim_chip ? "; aim: chip" : "") +
      morvel::loudness_setting_text(s.gain_db, s.normalize_level) +
      (s.min_peak != morvel::min_peak_default ? "; min peak: " + std::to_string(s.min_peak) : "") +
      morvel::end_setting_text(s.ends_at_level, s.end_level);
  // A rate of 0 means the exact path, whose line takes the upsampling percentage and a
  // whole-number amplitude.
  c->settings_line =
      s.rate != 0
          ? morvel::rate_settings_text(s.rate, morvel::table_rate_name(s), s.amplitude,
                                       s.amplitude_auto, s.quality, loudness)
          : morvel::exact_settings_text(s.upsample_pct, static_cast<int>(s.amplitude), loudness);
  return c->settings_line.c_str();
}

const char* morvel_chosen_line(const morvel_converter* c) {
  return morvel_chosen_line_named(c, nullptr, 0);
}

const char* morvel_chosen_line_named(const morvel_converter* c, const char* const* names,
                                     size_t count) {
  // A string apart from named_text, so this line outlasts a later call for the error or the
  // warnings.
  return rendered(c->named_chosen, c->chosen_line, names, count);
}

const char* morvel_warnings(const morvel_converter* c) {
  return morvel_warnings_named(c, nullptr, 0);
}

const char* morvel_warnings_named(const morvel_converter* c, const char* const* names,
                                  size_t count) {
  return rendered(c->named_text, c->warnings, names, count);
}

const char* morvel_made_line(const morvel_converter* c) {
  // Reaching the last stage is not enough: without success there are no figures to tell.
  if (c->at != morvel_converter::stage::done || !c->converted) {
    return "";
  }
  const morvel::quality_figures& f = c->figures;
  c->made_line = morvel::made_text(
      c->blocks.summary.stream_bytes, c->plan.bit_rate, morvel::table_rate_name(c->settings),
      c->blocks.level,
      c->measured
          ? morvel::figures_text(f.snr_db, f.segmental_snr_db, f.lost_share) +
                morvel::chip_figures_text(c->chip_figures.snr_db, c->chip_figures.segmental_snr_db)
          : "");
  return c->made_line.c_str();
}

unsigned long long morvel_stream_bytes(const morvel_converter* c) {
  return c->blocks.summary.stream_bytes;
}

double morvel_amplitude_used(const morvel_converter* c) {
  return c->amplitude;
}

}  // extern "C"
