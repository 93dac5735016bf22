// A sound file read through the caller's callbacks, or from memory.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "lib/aim_limits.h"
#include "lib/conversion.h"
#include "lib/messages.h"
#include "quality/amplitude_scan.h"
#include "wave/channel_mix.h"
#include "wave/silence.h"

namespace morvel {

namespace {

constexpr bool takes_channels(unsigned channels, bool mix) {
  return channels == 1 || (mix && channels > 1);
}

// Stands at the input's data again; option is what reads the input twice.
int rewind_input(morvel_converter& c, morvel_option option) {
  if (c.input.rewind == nullptr || c.input.rewind(c.input.client) != 0) {
    return fail(c, MORVEL_E_REREAD,
                usage_mistake_text((option_word(option) +
                                    " reads the input twice, and a pipe cannot be read twice")
                                       .c_str()),
                option);
  }
  return open_any_input(c);
}

// Frames that the amplitude scan reads and resamples at a time.
constexpr std::size_t scan_read_frames = 65536;

// Reads the rest of the input at the bit rate, its channels mixed, a block at a time into take,
// and counts its frames.
template <typename consumer>
void read_at_bit_rate(morvel_converter& c, consumer&& take) {
  rate_path path;
  if (start_rate_path(path, c.input_rate, c.settings.rate, amplitude_default, false, 0) != 0) {
    return;
  }
  c.sound_frames = 0;
  read_input_blocks(c, scan_read_frames, true, [&](const input_block& block) {
    const sample_block& in = block.samples;
    c.sound_frames += in.count;
    // Resampling may move the output, so its address is taken after.
    const std::size_t made = in.f32 != nullptr
                                 ? resample_float_block(path, in.f32, in.count, block.ends)
                                 : resample_block(path, in.s16, in.count, block.ends);
    take(path.output.data(), made);
  });
}

// Reads the input through for its peak at the bit rate and again for the amplitude scan, which
// then encodes only the gains that the peak leaves, and then stands at its data again. The
// chosen amplitude's figures come from the conversion's own measure.
int choose_file_amplitude(morvel_converter& c) {
  const conversion_settings& s = c.settings;
  if (const int code = rewind_input(c, MORVEL_AMPLITUDE_AUTO); code != 0) {
    return code;
  }
  double peak = 0;
  read_at_bit_rate(c, [&](const float* sound, std::size_t count) {
    peak = std::max(peak, peak_of(sound, count));
  });
  if (input_read_failed(c)) {
    return input_failure(c);
  }
  if (const int code = rewind_input(c, MORVEL_AMPLITUDE_AUTO); code != 0) {
    return code;
  }
  amplitude_scan scan;
  start_amplitude_scan(scan, c.input_rate, s.rate, s.quality, s.start_level, used_min_peak(s),
                       used_peak_ceiling(s), s.aim_chip);
  expect_peak(scan, peak);
  read_at_bit_rate(c,
                   [&](const float* sound, std::size_t count) { scan_block(scan, sound, count); });
  if (input_read_failed(c)) {
    return input_failure(c);
  }
  c.chosen_gain = finish_amplitude_scan(scan);
  return rewind_input(c, MORVEL_AMPLITUDE_AUTO);
}

// Reads the input through for its peak and its length, and then stands at its data again;
// option is what asked for the reading.
int survey_file(morvel_converter& c, morvel_option option) {
  if (const int code = rewind_input(c, option); code != 0) {
    return code;
  }
  // In 16-bit units, as the conversion will take the samples.
  double peak = 0;
  c.sound_frames = 0;
  read_input_blocks(c, scan_read_frames, c.plan.rate_path, [&](const input_block& block) {
    const sample_block& in = block.samples;
    c.sound_frames += in.count;
    for (std::size_t i = 0; i < in.count; ++i) {
      peak = std::max(peak, in.f32 != nullptr ? 32768 * std::fabs(static_cast<double>(in.f32[i]))
                                              : std::fabs(static_cast<double>(in.s16[i])));
    }
  });
  if (input_read_failed(c)) {
    return input_failure(c);
  }
  c.peak = peak;
  return rewind_input(c, option);
}

// Reads the input through for the first and the last frame that are not silence, and then
// stands at its data again; a silent sound keeps its first frame.
int find_file_sound(morvel_converter& c) {
  if (const int code = rewind_input(c, MORVEL_TRIM); code != 0) {
    return code;
  }
  std::uint64_t index = 0;
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  bool heard = false;
  read_input_blocks(c, scan_read_frames, c.plan.rate_path, [&](const input_block& block) {
    const sample_block& in = block.samples;
    for (std::size_t i = 0; i < in.count; ++i, ++index) {
      if (in.f32 != nullptr ? is_loud(in.f32[i]) : is_loud(in.s16[i])) {
        first = heard ? first : index;
        last = index;
        heard = true;
      }
    }
  });
  if (input_read_failed(c)) {
    return input_failure(c);
  }
  c.trim_first = first;
  c.trim_frames = index == 0 ? 0 : last - first + 1;
  return rewind_input(c, MORVEL_TRIM);
}

// Hands the sink's bytes on to the caller's buffer, without a copy.
void hand_over(memory_sink& from, morvel_buffer* to) {
  if (to != nullptr) {
    to->size = from.used;
    to->data = release_memory(from);
  }
}

int convert_opened(morvel_converter& c, const morvel_output* output, memory_sink* stream,
                   memory_sink* preview) {
  if (c.at != morvel_converter::stage::opened) {
    return fail(c, MORVEL_E_STATE, "morvel: no input is open for the conversion\n");
  }
  if (const int code = start_conversion(c, output, stream, preview, false); code != 0) {
    return code;
  }
  const int status = write_input_blocks(c);
  // The exact path's header keeps its count, but a decoded file's counts the frames read, as
  // that of a WAV file of them does: a lossy coding's declared length is an estimate, or
  // missing. Trimmed frames are counted before.
  const wave_header_params header =
      c.plan.rate_path || c.is_wave || c.settings.trim
          ? c.plan.first_header
          : exact_header(c.input_rate, c.sound_blocks.frames_read, c.settings.upsample_pct);
  return end_conversion(c, status, header);
}

int open_input(morvel_converter& c, const morvel_input& input) {
  if (c.at != morvel_converter::stage::fresh) {
    return fail(c, MORVEL_E_STATE, "morvel: a converter converts one input\n");
  }
  if (const int code = check_settings(c, false); code != 0) {
    return code;
  }
  const morvel_input defaults = MORVEL_INPUT_INIT;
  c.input = copied_by_size(input, defaults);
  c.source.input = &c.input;
  if (c.input.read == nullptr) {
    return fail(c, MORVEL_E_OPEN_INPUT,
                open_failure_text(c.input_name.c_str(), "no read callback"));
  }
  if (const int code = open_any_input(c); code != 0) {
    return code;
  }
  const conversion_settings& s = c.settings;
  input_facts facts;
  facts.rate = c.input_rate;
  facts.frames = c.input_frames;
  if (c.is_wave) {
    facts.wave = &c.reader.format;
    facts.wave_data_bytes = c.reader.bytes_left;
  }
  c.plan = plan_conversion(s, facts);
  // Each pass reads the data once more, and its header again.
  const int passes = c.plan.passes;
  const double file_bytes = c.is_wave ? static_cast<double>(c.source.read + c.reader.bytes_left)
                            : c.input.length == MORVEL_LENGTH_UNKNOWN
                                ? 0
                                : static_cast<double>(c.input.length);
  c.source.expected = file_bytes * passes;
  if (!takes_channels(c.channels, s.mix)) {
    return fail(c, MORVEL_E_NOT_MONO, not_mono_text(c.input_name.c_str(), c.channels), MORVEL_MIX);
  }
  if (s.rate != 0 && !resamples_between(c.input_rate, s.rate)) {
    return fail(c, MORVEL_E_RESAMPLE,
                rates_too_far_text(c.input_name.c_str(), c.input_rate, s.rate), MORVEL_RATE_HZ);
  }
  // A loop's length is that of the frames read through, whatever a header declares: the
  // loudness pass counts them, or the trim's pass, or a pass of its own.
  const int reading = c.plan.loudness == loudness_pass::choose ? choose_file_amplitude(c)
                      : c.plan.loudness == loudness_pass::normalize
                          ? survey_file(c, MORVEL_NORMALIZE)
                      : s.loop && !s.trim ? survey_file(c, MORVEL_LOOP)
                                          : MORVEL_OK;
  if (reading != MORVEL_OK) {
    return reading;
  }
  if (s.trim) {
    if (const int code = find_file_sound(c); code != 0) {
      return code;
    }
    // The conversion, its header and a loop's length take the frames kept.
    facts.frames = c.trim_frames;
    facts.trimmed = true;
    c.plan = plan_conversion(s, facts);
  }
  if (s.loop) {
    facts.frames = s.trim ? c.trim_frames : c.sound_frames;
    c.plan = plan_conversion(s, facts);
    if (!resamples_between(c.input_rate, c.plan.resampled_to)) {
      return fail(c, MORVEL_E_RESAMPLE,
                  loop_too_far_text(c.input_name.c_str(), c.input_rate, c.plan.resampled_to,
                                    c.plan.loop_bytes),
                  MORVEL_LOOP);
    }
  }
  c.at = morvel_converter::stage::opened;
  return MORVEL_OK;
}

int open_memory(morvel_converter& c, const void* file, std::size_t size) {
  c.memory_file = {static_cast<const std::uint8_t*>(file), size, 0};
  return open_input(c, memory_input(c.memory_file));
}

}  // namespace

}  // namespace morvel

using morvel::fail;

extern "C" {

int morvel_open_input(morvel_converter* c, const morvel_input* input) {
  return morvel::guarded(*c, [&]() -> int { return morvel::open_input(*c, *input); });
}

int morvel_set_progress(morvel_converter* c, morvel_progress_fn progress, void* client) {
  return morvel::guarded(*c, [&]() -> int {
    c->source.progress = progress;
    c->source.progress_client = client;
    return MORVEL_OK;
  });
}

int morvel_convert_input(morvel_converter* c, const morvel_output* output) {
  return morvel::guarded(
      *c, [&]() -> int { return morvel::convert_opened(*c, output, nullptr, nullptr); });
}

int morvel_open_memory(morvel_converter* c, const void* file, size_t size) {
  return morvel::guarded(*c, [&]() -> int { return morvel::open_memory(*c, file, size); });
}

double morvel_input_rate(const morvel_converter* c) {
  return c->at == morvel_converter::stage::fresh ? 0 : c->input_rate;
}

unsigned morvel_input_channels(const morvel_converter* c) {
  return c->at == morvel_converter::stage::fresh ? 0 : c->channels;
}

int morvel_convert_memory(morvel_converter* c, const void* file, size_t size, morvel_buffer* stream,
                          morvel_buffer* preview) {
  return morvel::guarded(*c, [&]() -> int {
    *stream = {nullptr, 0};
    if (preview != nullptr) {
      *preview = {nullptr, 0};
    }
    if (const int code = morvel::open_memory(*c, file, size); code != 0) {
      return code;
    }
    morvel::memory_sink stream_bytes;
    morvel::memory_sink preview_bytes;
    if (const int code = morvel::convert_opened(*c, nullptr, &stream_bytes,
                                                preview != nullptr ? &preview_bytes : nullptr);
        code != 0) {
      return code;
    }
    morvel::hand_over(stream_bytes, stream);
    morvel::hand_over(preview_bytes, preview);
    return MORVEL_OK;
  });
}

}  // extern "C"
