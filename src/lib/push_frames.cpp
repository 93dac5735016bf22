// Frames that the caller pushes in pieces, converted as a WAV file of the same samples would be.
#include <algorithm>
#include <cmath>

#include "lib/aim_limits.h"
#include "lib/conversion.h"
#include "lib/messages.h"
#include "quality/amplitude_scan.h"
#include "wave/channel_mix.h"
#include "wave/sample_coding.h"

namespace morvel {

namespace {

// A chosen amplitude and a normalizing gain need the whole sound before the first bit: it is
// gathered, at the bit rate on the rate path, and encoded at the end.
bool waits_for_whole(const morvel_converter& c) {
  return c.plan.keeps_whole;
}

bool takes_float_blocks(const morvel_converter& c) {
  return c.plan.rate_path;
}

// A loop resamples the frames themselves to its own rate, and its loudness pass hears them at
// the bit rate, as a file's does: its frames wait at their own rate.
bool waits_at_input_rate(const morvel_converter& c) {
  return c.plan.rate_path && c.settings.loop;
}

std::size_t pending_count(const morvel_converter& c) {
  return takes_float_blocks(c) ? c.pending_f32.size() : c.pending_s16.size();
}

// Encodes whole blocks of what is pending, keeping back at least keep samples.
int write_pending(morvel_converter& c, std::size_t keep, bool data_ends) {
  const std::size_t block = c.blocks.encoder.block_samples;
  std::size_t done = 0;
  int status = 0;
  const std::size_t count = pending_count(c);
  while (status == 0 && count - done > keep && (data_ends || count - done - keep >= block)) {
    const std::size_t n = std::min(block, count - done - keep);
    const bool last = data_ends && done + n == count;
    const sample_block samples = takes_float_blocks(c)
                                     ? sample_block{nullptr, c.pending_f32.data() + done, n}
                                     : sample_block{c.pending_s16.data() + done, nullptr, n};
    status = write_block(c.blocks, samples, last);
    done += n;
  }
  if (takes_float_blocks(c)) {
    c.pending_f32.erase(c.pending_f32.begin(), c.pending_f32.begin() + done);
  } else {
    c.pending_s16.erase(c.pending_s16.begin(), c.pending_s16.begin() + done);
  }
  return status;
}

// Samples of 16 bits, each frame's channels mixed into one as a WAV file's are.
void add_frames(morvel_converter& c, const short* samples, std::size_t frames) {
  for (std::size_t f = 0; f < frames; ++f) {
    const std::int16_t mixed =
        c.channels == 1 ? samples[f] : mix_frame(samples + f * c.channels, c.channels);
    c.peak = std::max(c.peak, std::fabs(static_cast<double>(mixed)));
    if (takes_float_blocks(c)) {
      c.pending_f32.push_back(static_cast<float>(mixed) / 32768.0f);
    } else {
      c.pending_s16.push_back(mixed);
    }
  }
}

void add_frames(morvel_converter& c, const float* samples, std::size_t frames) {
  std::vector<std::int16_t> frame(c.channels);
  for (std::size_t f = 0; f < frames; ++f) {
    const float* const at = samples + f * c.channels;
    if (takes_float_blocks(c)) {
      // The rate path takes the floats as they are, their channels averaged.
      const float mixed = mix_float_frame(at, c.channels);
      c.peak = std::max(c.peak, 32768 * std::fabs(static_cast<double>(mixed)));
      c.pending_f32.push_back(mixed);
      continue;
    }
    for (unsigned k = 0; k < c.channels; ++k) {
      frame[k] = static_cast<std::int16_t>(float_to_sample(at[k]));
    }
    const std::int16_t mixed = c.channels == 1 ? frame[0] : mix_frame(frame.data(), c.channels);
    c.peak = std::max(c.peak, std::fabs(static_cast<double>(mixed)));
    c.pending_s16.push_back(mixed);
  }
}

// For a chosen amplitude the sound is first gathered at the bit rate, and encoded at the end.
void gather_at_bit_rate(morvel_converter& c, bool data_ends) {
  const std::size_t made =
      resample_float_block(c.rate, c.pending_f32.data(), c.pending_f32.size(), data_ends);
  c.whole_at_rate.insert(c.whole_at_rate.end(), c.rate.output.begin(),
                         c.rate.output.begin() + static_cast<std::ptrdiff_t>(made));
  c.pending_f32.clear();
}

// Frames at the input's rate resampled to the bit rate, for the amplitude scan.
std::vector<float> at_bit_rate(const morvel_converter& c, const std::vector<float>& frames) {
  rate_path path;
  if (start_rate_path(path, c.input_rate, c.settings.rate, amplitude_default, false, 0) != 0) {
    return {};
  }
  const std::size_t made = resample_float_block(path, frames.data(), frames.size(), true);
  return {path.output.begin(), path.output.begin() + static_cast<std::ptrdiff_t>(made)};
}

int push_checked(morvel_converter& c) {
  if (c.at != morvel_converter::stage::pushing) {
    return fail(c, MORVEL_E_STATE, "morvel: frames are pushed between begin and finish\n");
  }
  return MORVEL_OK;
}

// More or fewer frames than were pledged: the conversion ends, and what the outputs received is
// to be discarded.
int pledge_broken(morvel_converter& c, std::uint64_t frames) {
  c.at = morvel_converter::stage::done;
  return fail(c, MORVEL_E_PLEDGE, pledge_text(c.pledged_frames, frames));
}

// Takes frames of 16-bit or float samples, and encodes the blocks they complete.
template <typename sample>
int push(morvel_converter& c, const sample* samples, std::size_t frames) {
  if (const int code = push_checked(c); code != 0) {
    return code;
  }
  if (c.pledged_frames != 0 && frames > c.pledged_frames - c.input_frames) {
    return pledge_broken(c, c.input_frames + frames);
  }
  add_frames(c, samples, frames);
  c.input_frames += frames;
  if (waits_for_whole(c)) {
    if (takes_float_blocks(c) && !waits_at_input_rate(c)) {
      gather_at_bit_rate(c, false);
    }
    return MORVEL_OK;
  }
  const int status = write_pending(c, 1, false);
  return status == 0 ? MORVEL_OK : end_conversion(c, status, c.header_written);
}

// What the frames say: their rate and their count, pledged or, once they are all pushed, known.
conversion_plan pushed_plan(const morvel_converter& c, std::uint64_t frames) {
  input_facts facts;
  facts.rate = c.input_rate;
  facts.frames = frames;
  facts.pushed = true;
  return plan_conversion(c.settings, facts);
}

int begin_frames(morvel_converter& c, double sample_rate, unsigned channels, std::uint64_t pledged,
                 const morvel_output* output) {
  if (c.at != morvel_converter::stage::fresh) {
    return fail(c, MORVEL_E_STATE, "morvel: a converter converts one input\n");
  }
  if (const int code = check_settings(c, false); code != 0) {
    return code;
  }
  const conversion_settings& s = c.settings;
  if (!(sample_rate >= 1 && sample_rate <= frames_rate_max) || channels == 0 ||
      channels > frames_channels_max) {
    return fail(c, MORVEL_E_OPEN_INPUT,
                frames_refused_text(c.input_name.c_str(), sample_rate, channels));
  }
  if (channels > 1 && !s.mix) {
    return fail(c, MORVEL_E_NOT_MONO, not_mono_text(c.input_name.c_str(), channels), MORVEL_MIX);
  }
  const bool resampled = s.resampled_from != 0;
  if (s.loop && (pledged == 0 || resampled)) {
    return fail(c, MORVEL_E_USAGE,
                usage_mistake_text((option_word(MORVEL_LOOP) +
                                    (resampled ? " resamples the sound itself: it does not go with "
                                                 "frames already resampled"
                                               : " needs the input's length, which pushed frames "
                                                 "give only when their count is pledged"))
                                       .c_str()),
                MORVEL_LOOP);
  }
  if (s.trim) {
    return fail(c, MORVEL_E_USAGE,
                usage_mistake_text((option_word(MORVEL_TRIM) +
                                    " reads the input twice, which pushed frames cannot be")
                                       .c_str()),
                MORVEL_TRIM);
  }
  if (resampled && (s.rate == 0 || sample_rate != s.rate)) {
    return fail(c, MORVEL_E_USAGE, usage_mistake_text("resampled frames must come at the bit rate"),
                MORVEL_RESAMPLED_FROM_HZ);
  }
  c.channels = channels;
  c.input_rate = resampled ? s.resampled_from : s.rate != 0 ? sample_rate : std::round(sample_rate);
  if (s.rate != 0 && !resamples_between(c.input_rate, s.rate)) {
    return fail(c, MORVEL_E_RESAMPLE,
                rates_too_far_text(c.input_name.c_str(), c.input_rate, s.rate), MORVEL_RATE_HZ);
  }
  c.pushed = true;
  c.pledged_frames = pledged;
  c.plan = pushed_plan(c, pledged);
  c.at = morvel_converter::stage::pushing;
  const morvel_output* const kept = keep_output(c, output);
  if (!waits_for_whole(c)) {
    return start_conversion(c, kept, nullptr, nullptr, resampled);
  }
  // Only the resampler runs until the sound is whole; the outputs wait for it.
  if (!c.plan.rate_path || waits_at_input_rate(c)) {
    return MORVEL_OK;
  }
  if (resampled) {
    start_rate_path_at_bit_rate(c.rate, c.input_rate, s.rate, amplitude_default, false, 0);
  } else if (start_rate_path(c.rate, c.input_rate, c.plan.resampled_to, amplitude_default, false,
                             0) != 0) {
    c.at = morvel_converter::stage::done;
    return fail(c, MORVEL_E_RESAMPLE,
                resampler_refused_text(c.input_name.c_str(), c.input_rate, c.plan.resampled_to));
  }
  return MORVEL_OK;
}

int finish(morvel_converter& c) {
  if (const int code = push_checked(c); code != 0) {
    return code;
  }
  if (c.pledged_frames != 0 && c.input_frames != c.pledged_frames) {
    return pledge_broken(c, c.input_frames);
  }
  const conversion_settings& s = c.settings;
  if (waits_for_whole(c)) {
    // The outputs start only now, when the sound's length is known: the header counts it.
    c.plan = pushed_plan(c, c.input_frames);
    std::vector<float> whole;
    if (waits_at_input_rate(c) && c.plan.loudness == loudness_pass::choose) {
      whole = at_bit_rate(c, c.pending_f32);
    } else if (c.plan.rate_path && !waits_at_input_rate(c)) {
      gather_at_bit_rate(c, true);
      whole = std::move(c.whole_at_rate);
    }
    if (c.plan.loudness == loudness_pass::choose) {
      c.chosen_gain = scan_amplitudes(whole, c.input_rate, s.rate, s.quality, s.start_level,
                                      used_min_peak(s), used_peak_ceiling(s), s.aim_chip);
    }
    const morvel_output* const output = c.output.size != 0 ? &c.output : nullptr;
    const bool at_rate = c.plan.rate_path && !waits_at_input_rate(c);
    if (const int code = start_conversion(c, output, nullptr, nullptr, at_rate); code != 0) {
      return code;
    }
    if (c.plan.rate_path && !waits_at_input_rate(c)) {
      c.pending_f32 = std::move(whole);
    }
  }
  const int status = write_pending(c, 0, true);
  // The exact path's header counts the frames pushed.
  return end_conversion(c, status, exact_header(c.input_rate, c.input_frames, s.upsample_pct));
}

}  // namespace

}  // namespace morvel

using morvel::fail;

extern "C" {

int morvel_begin_frames(morvel_converter* c, double sample_rate, unsigned channels,
                        uint64_t pledged_frames, const morvel_output* output) {
  return morvel::guarded(*c, [&]() -> int {
    return morvel::begin_frames(*c, sample_rate, channels, pledged_frames, output);
  });
}

int morvel_push_s16(morvel_converter* c, const short* samples, size_t frames) {
  return morvel::guarded(*c, [&]() -> int { return morvel::push(*c, samples, frames); });
}

int morvel_push_float(morvel_converter* c, const float* samples, size_t frames) {
  return morvel::guarded(*c, [&]() -> int { return morvel::push(*c, samples, frames); });
}

int morvel_finish(morvel_converter* c) {
  return morvel::guarded(*c, [&]() -> int { return morvel::finish(*c); });
}

}  // extern "C"
