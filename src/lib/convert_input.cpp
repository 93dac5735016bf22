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

namespace morvel {

namespace {

constexpr bool takes_channels(unsigned channels, bool mix) {
  return channels == 1 || (mix && channels > 1);
}

// Stands at the input's data again; option names what reads the input twice.
int rewind_input(morvel_converter& c, const char* option) {
  if (c.input.rewind == nullptr || c.input.rewind(c.input.client) != 0) {
    return fail(c, MORVEL_E_REREAD,
                usage_mistake_text((std::string(option) +
                                    " reads the input twice, and a pipe cannot be read twice")
                                       .c_str()));
  }
  return open_any_input(c);
}

// Frames that the amplitude scan reads and resamples at a time.
constexpr std::size_t scan_read_frames = 65536;

// Reads the rest of the input at the bit rate, its channels mixed, a block at a time into take.
template <typename consumer>
void read_at_bit_rate(morvel_converter& c, consumer&& take) {
  rate_path path;
  if (start_rate_path(path, c.input_rate, c.settings.rate, amplitude_default, false, 0) != 0) {
    return;
  }
  read_input_blocks(c, scan_read_frames, true, [&](const input_block& block) {
    const sample_block& in = block.samples;
    // Resampling may move the output, so its address is taken after.
    const std::size_t made = in.f32 != nullptr
                                 ? resample_float_block(path, in.f32, in.count, block.ends)
                                 : resample_block(path, in.s16, in.count, block.ends);
    take(path.output.data(), made);
  });
}

// Reads the input through for the amplitude scan, and then stands at its data again. The
// chosen amplitude's figures come from the conversion's own measure.
int choose_file_amplitude(morvel_converter& c) {
  const conversion_settings& s = c.settings;
  if (const int code = rewind_input(c, "--amplitude auto"); code != 0) {
    return code;
  }
  amplitude_scan scan;
  start_amplitude_scan(scan, c.input_rate, s.rate, s.quality, s.start_level, used_min_peak(s),
                       used_peak_ceiling(s), s.aim_chip);
  read_at_bit_rate(c,
                   [&](const float* sound, std::size_t count) { scan_block(scan, sound, count); });
  if (input_read_failed(c)) {
    return fail(c, MORVEL_E_READ_INPUT, read_failure_text(c));
  }
  c.chosen_gain = finish_amplitude_scan(scan);
  return rewind_input(c, "--amplitude auto");
}

// Reads the input through for its peak, and then stands at its data again.
int find_file_peak(morvel_converter& c) {
  if (const int code = rewind_input(c, "--normalize"); code != 0) {
    return code;
  }
  // In 16-bit units, as the conversion will take the samples.
  double peak = 0;
  read_input_blocks(c, scan_read_frames, c.settings.rate != 0, [&](const input_block& block) {
    const sample_block& in = block.samples;
    for (std::size_t i = 0; i < in.count; ++i) {
      peak = std::max(peak, in.f32 != nullptr ? 32768 * std::fabs(static_cast<double>(in.f32[i]))
                                              : std::fabs(static_cast<double>(in.s16[i])));
    }
  });
  if (input_read_failed(c)) {
    return fail(c, MORVEL_E_READ_INPUT, read_failure_text(c));
  }
  c.peak = peak;
  return rewind_input(c, "--normalize");
}

// A loop's length: the nearest to the sound's own at the bit rate, in whole bytes or of the
// pad's form; and the rate that makes the sound fill it exactly.
void plan_loop(morvel_converter& c) {
  const conversion_settings& s = c.settings;
  const double bytes = static_cast<double>(c.input_frames) * s.rate / c.input_rate / 8;
  std::uint64_t length = 1;
  if (s.pad.block != 0) {
    const double blocks = static_cast<double>(std::llround(
        (bytes - static_cast<double>(s.pad.extra)) / static_cast<double>(s.pad.block)));
    length = static_cast<std::uint64_t>(std::max(blocks, 0.0)) * s.pad.block + s.pad.extra;
    length = std::max(length, padded_length(1, s.pad));
  } else {
    length = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::llround(bytes)));
  }
  c.loop_bytes = length;
  c.loop_rate = c.input_frames != 0 ? 8 * static_cast<double>(length) * c.input_rate /
                                          static_cast<double>(c.input_frames)
                                    : s.rate;
}

// A count of frames beyond any header's, for a file that does not declare its length.
constexpr std::uint64_t undeclared_frames = std::uint64_t{1} << 40;

// The frames that the header first counts: as declared, or more than it can count when not.
std::uint64_t estimated_frames(const morvel_converter& c) {
  return c.input_frames != 0 || c.is_wave ? c.input_frames : undeclared_frames;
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
  const conversion_settings& s = c.settings;
  // The rate path's header counts the frames that the declared data should make, and is made
  // exact once they are known; the exact path's keeps its estimate. Either is at most what a
  // header counts: a streaming writer declares the most data it can, and its real data may be
  // short.
  wave_header_params header;
  if (s.loop) {
    plan_loop(c);
    header = rate_header(s.rate, 8 * c.loop_bytes);
  } else if (s.rate != 0) {
    header =
        rate_header(s.rate, static_cast<std::uint64_t>(static_cast<double>(estimated_frames(c)) *
                                                       s.rate / c.input_rate));
  } else {
    header = c.is_wave ? make_preview_params(c.reader.format, c.reader.bytes_left, s.upsample_pct)
                       : exact_header(c.input_rate, estimated_frames(c), s.upsample_pct);
  }
  if (const int code = start_conversion(c, output, stream, preview, header, false); code != 0) {
    return code;
  }
  const int status = write_input_blocks(c);
  // A decoded file's header counts the frames read, as that of a WAV file of them does: a lossy
  // coding's declared length is an estimate, or missing.
  if (s.rate == 0 && !c.is_wave) {
    header = exact_header(c.input_rate, c.sound_blocks.frames_read, s.upsample_pct);
  }
  return end_conversion(c, status, header);
}

}  // namespace

}  // namespace morvel

using morvel::fail;

extern "C" {

int morvel_open_input(morvel_converter* c, const morvel_input* input) {
  return morvel::guarded(*c, [&]() -> int {
    if (c->at != morvel_converter::stage::fresh) {
      return fail(*c, MORVEL_E_STATE, "morvel: a converter converts one input\n");
    }
    if (const int code = morvel::check_settings(*c, false); code != 0) {
      return code;
    }
    c->input = *input;
    c->source.input = &c->input;
    if (const int code = morvel::open_any_input(*c); code != 0) {
      return code;
    }
    const morvel::conversion_settings& s = c->settings;
    // Each pass reads the data once more, and its header again.
    const int passes = 1 + (s.amplitude_auto ? 1 : 0) + (s.normalize_level != 0 ? 1 : 0);
    const double file_bytes = c->is_wave
                                  ? static_cast<double>(c->source.read + c->reader.bytes_left)
                                  : static_cast<double>(c->input.size);
    c->source.expected = file_bytes * passes;
    if (!morvel::takes_channels(c->channels, s.mix)) {
      return fail(*c, MORVEL_E_NOT_MONO, morvel::not_mono_text(c->input_name.c_str(), c->channels));
    }
    if (s.loop && c->input_frames == 0) {
      return fail(*c, MORVEL_E_USAGE,
                  morvel::usage_mistake_text(
                      "--loop needs the input's length, which this file does not declare"));
    }
    if (s.rate != 0 && !morvel::resamples_between(c->input_rate, s.rate)) {
      return fail(*c, MORVEL_E_RESAMPLE,
                  morvel::rates_too_far_text(c->input_name.c_str(), c->input_rate, s.rate));
    }
    if (s.amplitude_auto) {
      if (const int code = morvel::choose_file_amplitude(*c); code != 0) {
        return code;
      }
    }
    if (s.normalize_level != 0) {
      if (const int code = morvel::find_file_peak(*c); code != 0) {
        return code;
      }
    }
    c->at = morvel_converter::stage::opened;
    return MORVEL_OK;
  });
}

void morvel_set_progress(morvel_converter* c, morvel_progress_fn progress, void* client) {
  c->source.progress = progress;
  c->source.progress_client = client;
}

int morvel_convert_input(morvel_converter* c, const morvel_output* output) {
  return morvel::guarded(
      *c, [&]() -> int { return morvel::convert_opened(*c, output, nullptr, nullptr); });
}

int morvel_open_memory(morvel_converter* c, const void* file, size_t size) {
  c->memory_file = {static_cast<const std::uint8_t*>(file), size, 0};
  const morvel_input input = morvel::memory_input(c->memory_file);
  return morvel_open_input(c, &input);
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
    if (const int code = morvel_open_memory(c, file, size); code != 0) {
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
