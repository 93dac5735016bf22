#include "lib/conversion.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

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
    scale_samples(samples.s16, samples.count, c.gain, c.scaled.data());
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
  for (std::size_t i = 0; i < count; ++i) {
    c.sound_peak = std::max(c.sound_peak, std::fabs(static_cast<double>(samples[i])));
  }
}

block_encoder path_encoder(morvel_converter& c) {
  if (c.settings.rate != 0) {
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

wave_header_params rate_header(double bit_rate, std::uint64_t frames) {
  return {preview_frames_held(frames), static_cast<std::uint32_t>(std::lround(bit_rate)), 1, 1};
}

wave_header_params exact_header(double input_rate, std::uint64_t frames, int upsample_pct) {
  const auto pct = static_cast<std::uint64_t>(upsample_pct);
  return {preview_frames_held(frames * pct / phase_per_bit),
          static_cast<std::uint32_t>(static_cast<std::uint64_t>(std::llround(input_rate)) * pct /
                                     phase_per_bit),
          1, 1};
}

int start_conversion(morvel_converter& c, const morvel_output* output, memory_sink* stream,
                     memory_sink* preview, const wave_header_params& header, bool at_bit_rate) {
  const conversion_settings& s = c.settings;
  const bool chooses = s.rate != 0 && s.amplitude_auto;
  c.amplitude = s.rate == 0 ? std::floor(s.amplitude) : chooses ? amplitude_default : s.amplitude;
  c.gain = chooses ? c.chosen_gain.scale / c.amplitude
           : s.normalize_level != 0
               ? normalizing_factor(c.peak, used_normalize_level(s), c.amplitude, s.rate == 0)
               : gain_factor(s.gain_db);
  if (s.normalize_level != 0) {
    c.chosen_line = normalized_text(20 * std::log10(c.gain), peak_level(c));
  }
  if (s.rate != 0) {
    const double scale = c.amplitude * c.gain;
    const double resampled_to = c.loop_rate != 0 ? c.loop_rate : s.rate;
    if (at_bit_rate) {
      start_rate_path_at_bit_rate(c.rate, c.input_rate, s.rate, scale, s.quality, s.start_level);
    } else if (start_rate_path(c.rate, c.input_rate, resampled_to, scale, s.quality,
                               s.start_level) != 0) {
      c.at = morvel_converter::stage::done;
      return fail(c, MORVEL_E_RESAMPLE, morvel_code_heading(MORVEL_E_RESAMPLE));
    }
    if (s.aim_chip) {
      // The console plays the bits at the bit rate, a loop's too.
      aim_at_chip(c.rate.encoder, s.rate, s.start_level);
    }
    c.rate.encoder.ends_at_level = s.ends_at_level || s.loop;
    c.rate.encoder.end_level = s.loop ? s.start_level : s.end_level;
    c.rate.length = 8 * c.loop_bytes;
    c.rate.tap = tap_rate_samples;
    c.rate.tap_context = &c;
  } else {
    c.exact.upsample_pct = s.upsample_pct;
    c.exact.amplitude = static_cast<int>(c.amplitude);
    c.exact.level = s.start_level;
  }
  start_output_sinks(c.sinks, output, stream, preview, s.preview);
  if (tapped(s)) {
    start_tap(c.tap, c.input_rate, bit_rate_of(c), s.rate == 0, s.plot_data);
    start_chip_meter(c.tap.chip, bit_rate_of(c), s.start_level);
    c.sinks.preview.tap = &c.tap;
  }
  if (c.chip.on) {
    const int started = start_chip_preview(c.chip, bit_rate_of(c), s.chip_preview_rate,
                                           s.start_level, header.frames);
    if (started < 0) {
      c.at = morvel_converter::stage::done;
      return fail(c, MORVEL_E_RESAMPLE,
                  rates_too_far_text(c.chip.name.c_str(), bit_rate_of(c), s.chip_preview_rate));
    }
    if (started != 0) {
      return output_failure(c, output);
    }
    c.sinks.preview.chip = &c.chip;
  }
  const byte_sink stream_sink = as_byte_sink(c.sinks.stream);
  const byte_sink preview_sink = as_byte_sink(c.sinks.preview);
  c.header_written = header;
  // A loop is cut at its length, which leaves room to walk back to the start level.
  const stream_shape shape =
      s.loop ? stream_shape{c.loop_bytes, s.pad, true, s.start_level, c.loop_bytes}
             : stream_shape{s.max_bytes, s.pad, s.ends_at_level, s.end_level, 0};
  start_block_stream(c.blocks, path_encoder(c), stream_sink, preview_sink, shape);
  if (!put_preview_header(preview_sink, header)) {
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
    const wave_header_params exact =
        c.settings.rate != 0 ? rate_header(c.settings.rate, 8 * c.blocks.summary.stream_bytes)
                             : exact_path_header;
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
    return fail(c, MORVEL_E_READ_INPUT, read_failure_text(c));
  }
  if (status != 0) {
    return output_failure(c, output);
  }
  const stream_summary& summary = c.blocks.summary;
  if (summary.cut && !c.settings.loop) {
    c.warnings = cut_warning_text(c.settings.max_bytes, c.input_frames, summary.frames_encoded);
  }
  // The levels that the rate path's sound reaches. The exact path says nothing, as it always
  // has: its amplitude is the one the user gave.
  const double peak_level = c.sound_peak * c.amplitude * c.gain;
  if (c.settings.rate != 0 && peak_level > 0 && peak_level < quiet_peak_level) {
    c.warnings += quiet_warning_text(peak_level);
  }
  c.warnings += aim_limit_warnings(c.settings);
  const rate_encoder& encoder = c.rate.encoder;
  if (c.settings.rate != 0 && encoder.clipped != 0) {
    c.warnings += aim_clipped_warning_text(static_cast<double>(encoder.clipped) /
                                           static_cast<double>(encoder.bits_in));
  }
  if (tapped(c.settings)) {
    measure_conversion(c);
  }
  // After what a chosen gain gave, which the measure words.
  if (c.settings.loop) {
    c.chosen_line += loop_text(c.loop_bytes, c.loop_rate, c.settings.rate);
  }
  c.converted = true;
  if (c.source.progress != nullptr) {
    c.source.progress(c.source.progress_client, 1.0);
  }
  return MORVEL_OK;
}

}  // namespace morvel
