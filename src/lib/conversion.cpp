#include "lib/conversion.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "dmc/chip_memory.h"
#include "dmc/preview_header.h"
#include "lib/aim_limits.h"
#include "lib/loudness.h"
#include "lib/measure.h"
#include "lib/messages.h"
#include "quality/amplitude_scan.h"

namespace morvel {

namespace {

// Whether the conversion is measured: when asked, or for a chosen amplitude's figures.
bool tapped(const conversion_settings& s) {
  return measures(s) || (s.rate != 0 && s.amplitude_auto);
}

// The exact path with its input samples scaled by the gain, handed to the measure, or both.
encoded_bytes encode_kept(void* context, const sample_block& samples, bool data_ends,
                          std::uint8_t* stream, std::uint8_t* preview) {
  morvel_converter& c = *static_cast<morvel_converter*>(context);
  sample_block encoded = samples;
  if (scales(c.settings)) {
    c.scaled.resize(samples.count);
    scale_samples(samples.s16, samples.count, c.gain, c.scaled.data(), c.clips);
    encoded.s16 = c.scaled.data();
  }
  if (tapped(c.settings)) {
    tap_samples(c.tap, encoded.s16, encoded.count, c.exact.upsample_pct, c.exact.amplitude);
  }
  return c.kept_path.encode(c.kept_path.context, encoded, data_ends, stream, preview);
}

int kept_level(const void* context) {
  const block_encoder& path = static_cast<const morvel_converter*>(context)->kept_path;
  return path.level(path.context);
}

std::uint64_t kept_frames_for_bits(const void* context, std::uint64_t bits) {
  const block_encoder& path = static_cast<const morvel_converter*>(context)->kept_path;
  return path.frames_for_bits(path.context, bits);
}

void tap_rate_samples(void* context, const float* samples, std::size_t count) {
  morvel_converter& c = *static_cast<morvel_converter*>(context);
  if (tapped(c.settings)) {
    tap_at_bit_rate(c.tap, samples, count, c.amplitude * c.gain);
  }
  c.sound_peak = std::max(c.sound_peak, peak_of(samples, count));
  count_clipped_targets(samples, count, c.amplitude * c.gain, c.clips);
}

// Whether the exact path's run asks more than the plain conversion of a mono file at a
// percentage and an amplitude. Such a run's preview header counts the samples present, as the
// rate path's does; a plain run keeps the estimate that it has always written.
bool beyond_plain(const morvel_converter& c) {
  const conversion_settings& s = c.settings;
  return s.start_level != 0 || c.channels > 1 || s.pad.block != 0 || s.max_bytes != 0 ||
         s.ends_at_level || scales(s);
}

// The samples that clipped. Under the chip aim, the linear targets say nothing of the counter's
// reach: the aim's own count of bits held at it does.
clipping aimed_clipping(const morvel_converter& c) {
  if (!c.plan.rate_path || !c.settings.aim_chip) {
    return c.clips;
  }
  clipping clips;
  clips.samples = c.rate.encoder.bits_in;
  clips.clipped = c.rate.encoder.clipped;
  return clips;
}

block_encoder path_encoder(morvel_converter& c) {
  if (c.plan.rate_path) {
    return rate_block_encoder(c.rate);
  }
  block_encoder blocks = exact_block_encoder(c.exact);
  if (tapped(c.settings) || scales(c.settings)) {
    c.kept_path = blocks;
    blocks.context = &c;
    blocks.encode = encode_kept;
    blocks.level = kept_level;
    blocks.frames_for_bits = kept_frames_for_bits;
  }
  return blocks;
}

}  // namespace

int output_failure(morvel_converter& c, const morvel_output* output) {
  const bool stream_failed = c.sinks.stream.error != 0;
  if (!stream_failed && c.chip.error != 0) {
    c.at = morvel_converter::stage::done;
    return fail(c, MORVEL_E_WRITE_CHIP_PREVIEW,
                failure_text(MORVEL_E_WRITE_CHIP_PREVIEW, c.chip.name.c_str(), c.chip.error));
  }
  const callback_sink& failed = stream_failed ? c.sinks.stream : c.sinks.preview;
  const char* const given = output == nullptr ? nullptr
                            : stream_failed   ? output->stream_name
                                              : output->preview_name;
  const char* const name = given != nullptr ? given : stream_failed ? "stream" : "preview";
  const int code = stream_failed ? MORVEL_E_WRITE_STREAM : MORVEL_E_WRITE_PREVIEW;
  c.at = morvel_converter::stage::done;
  if (failed.memory != nullptr && failed.error == ENOMEM) {
    return out_of_memory(c);
  }
  return fail(c, code, failure_text(code, name, failed.error));
}

const morvel_output* keep_output(morvel_converter& c, const morvel_output* output) {
  if (output == nullptr) {
    return nullptr;
  }
  const morvel_output defaults = MORVEL_OUTPUT_INIT;
  c.output = copied_by_size(*output, defaults);
  return &c.output;
}

int start_conversion(morvel_converter& c, const morvel_output* given, memory_sink* stream,
                     memory_sink* preview, bool at_bit_rate) {
  const morvel_output* const output = given == &c.output ? given : keep_output(c, given);
  const conversion_settings& s = c.settings;
  const conversion_plan& plan = c.plan;
  const bool chooses = plan.loudness == loudness_pass::choose;
  c.amplitude = !plan.rate_path ? std::floor(s.amplitude)
                : chooses       ? amplitude_default
                                : s.amplitude;
  c.gain = chooses ? c.chosen_gain.scale / c.amplitude
           : plan.loudness == loudness_pass::normalize
               ? normalizing_factor(c.peak, used_normalize_level(s), c.amplitude, !plan.rate_path)
               : gain_factor(s.gain_db);
  if (plan.loudness == loudness_pass::normalize) {
    // The exact path's samples stop at full scale, which the amplitude takes to its own level.
    const bool held = !plan.rate_path && c.peak > 0 && s.normalize_level > c.amplitude;
    c.chosen_line =
        held ? normalized_at_amplitude_text(20 * std::log10(c.gain), peak_level(c),
                                            s.normalize_level, static_cast<int>(c.amplitude))
             : normalized_text(20 * std::log10(c.gain), peak_level(c));
  }
  if (plan.rate_path) {
    const double scale = c.amplitude * c.gain;
    if (at_bit_rate) {
      start_rate_path_at_bit_rate(c.rate, c.input_rate, s.rate, scale, s.quality, s.start_level);
    } else if (start_rate_path(c.rate, c.input_rate, plan.resampled_to, scale, s.quality,
                               s.start_level) != 0) {
      c.at = morvel_converter::stage::done;
      return fail(c, MORVEL_E_RESAMPLE,
                  resampler_refused_text(c.input_name.c_str(), c.input_rate, plan.resampled_to));
    }
    if (s.aim_chip) {
      // The console plays the bits at the bit rate, a loop's too.
      aim_at_chip(c.rate.encoder, s.rate, s.start_level);
    }
    c.rate.encoder.ends_at_level = s.ends_at_level || s.loop;
    c.rate.encoder.end_level = s.loop ? s.start_level : s.end_level;
    c.rate.length = 8 * plan.loop_bytes;
    c.rate.tap = tap_rate_samples;
    c.rate.tap_context = &c;
  } else {
    c.exact.upsample_pct = s.upsample_pct;
    c.exact.amplitude = static_cast<int>(c.amplitude);
    c.exact.level = s.start_level;
  }
  start_output_sinks(c.sinks, output, stream, preview, s.preview);
  if (tapped(s)) {
    start_tap(c.tap, c.input_rate, c.plan.bit_rate, !plan.rate_path, s.plot_data);
    start_chip_meter(c.tap.chip, c.plan.bit_rate, s.start_level);
    c.sinks.preview.tap = &c.tap;
  }
  if (c.chip.on) {
    const int started = start_chip_preview(c.chip, c.plan.bit_rate, s.chip_preview_rate,
                                           s.start_level, plan.first_header.frames);
    if (started < 0) {
      c.at = morvel_converter::stage::done;
      return fail(c, MORVEL_E_RESAMPLE,
                  rates_too_far_text(c.chip.name.c_str(), c.plan.bit_rate, s.chip_preview_rate));
    }
    if (started != 0) {
      return output_failure(c, output);
    }
    c.sinks.preview.chip = &c.chip;
  }
  const byte_sink stream_sink = as_byte_sink(c.sinks.stream);
  const byte_sink preview_sink = as_byte_sink(c.sinks.preview);
  c.header_written = plan.first_header;
  start_block_stream(c.blocks, path_encoder(c), stream_sink, preview_sink, plan.shape);
  if (!put_preview_header(preview_sink, plan.first_header)) {
    return output_failure(c, output);
  }
  return MORVEL_OK;
}

int end_conversion(morvel_converter& c, int status, const wave_header_params& exact_path_header) {
  const morvel_output* const output =
      c.sinks.stream.memory != nullptr ? nullptr : c.sinks.stream.output;
  c.tap.sound_ended = true;
  if (status == 0) {
    status = finish_block_stream(c.blocks);
  }
  if (status == 0) {
    // The rate path's frames are known only now, the pad included.
    const std::uint64_t present = 8 * c.blocks.summary.stream_bytes;
    wave_header_params exact =
        c.plan.rate_path ? rate_header(c.plan.bit_rate, present) : exact_path_header;
    if (!c.plan.rate_path && beyond_plain(c)) {
      exact.frames = preview_frames_held(present);
    }
    status = fix_preview_header(c.blocks.preview, c.header_written, exact);
  }
  if (status == 0 && c.chip.on && !finish_chip_preview(c.chip)) {
    status = encode_failed_write;
  }
  c.at = morvel_converter::stage::done;
  if (status == encode_pad_too_long) {
    return fail(c, MORVEL_E_PAD, pad_too_long_text(c.settings.pad, c.blocks.summary.stream_bytes));
  }
  if (status == encode_failed_read) {
    return input_failure(c);
  }
  if (status != 0) {
    return output_failure(c, output);
  }
  const stream_summary& summary = c.blocks.summary;
  if (summary.cut && !c.settings.loop) {
    c.warnings =
        cut_warning_text(c.settings.max_bytes, c.settings.trim ? c.trim_frames : c.input_frames,
                         summary.frames_encoded);
  }
  // A stream at one of the chip's rates is meant for it, and its length register has 8 bits.
  if (c.settings.rate_of_chip && summary.stream_bytes > sample_bytes_max) {
    c.warnings += length_register_warning_text(summary.stream_bytes);
  }
  // The levels that the rate path's sound reaches. The exact path says nothing, as it always
  // has: its amplitude is the one the user gave.
  const double peak_level = c.sound_peak * c.amplitude * c.gain;
  if (c.plan.rate_path && peak_level > 0 && peak_level < quiet_peak_level) {
    c.warnings += quiet_warning_text(peak_level);
  }
  c.warnings += aim_limit_warnings(c.settings);
  // The share of the samples that clipped: beyond the counter's reach (under the chip aim, the
  // aim beyond it), or on the exact path, beyond 16 bits once scaled.
  const clipping clips = aimed_clipping(c);
  if (clips_audibly(clips)) {
    const double share = static_cast<double>(clips.clipped) / static_cast<double>(clips.samples);
    c.warnings += !c.plan.rate_path
                      ? sample_clipping_text(share, 20 * std::log10(clips.peak / 32768))
                  : c.settings.aim_chip ? aim_clipped_warning_text(share)
                                        : counter_clipping_text(share, peak_level);
  }
  if (tapped(c.settings)) {
    measure_conversion(c);
  }
  // After what a chosen gain gave, which the measure words.
  if (c.settings.loop) {
    c.chosen_line += loop_text(c.plan.loop_bytes, c.plan.resampled_to, c.settings.rate);
  }
  if (!c.pushed && !tell_progress(c.source, 1.0)) {
    return cancelled(c);
  }
  c.converted = true;
  return MORVEL_OK;
}

}  // namespace morvel
