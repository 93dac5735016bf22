#include "lib/conversion_plan.h"

#include <algorithm>
#include <cmath>

#include "dmc/dmc_encoder.h"
#include "dmc/stream_length.h"

namespace morvel {

namespace {

// A count of frames beyond any header's, for a file that does not declare its length.
constexpr std::uint64_t undeclared_frames = std::uint64_t{1} << 40;

loudness_pass loudness_of(const conversion_settings& s) {
  if (s.rate != 0 && s.amplitude_auto) {
    return loudness_pass::choose;
  }
  return s.normalize_level != 0 ? loudness_pass::normalize : loudness_pass::none;
}

// A loop's length: the nearest to the sound's own at the bit rate, in whole bytes or of the
// pad's form.
std::uint64_t loop_length(const conversion_settings& s, const input_facts& input) {
  const double bytes = static_cast<double>(input.frames) * s.rate / input.rate / 8;
  if (s.pad.block == 0) {
    return std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::llround(bytes)));
  }
  const double blocks = static_cast<double>(
      std::llround((bytes - static_cast<double>(s.pad.extra)) / static_cast<double>(s.pad.block)));
  const std::uint64_t length =
      static_cast<std::uint64_t>(std::max(blocks, 0.0)) * s.pad.block + s.pad.extra;
  return std::max(length, padded_length(1, s.pad));
}

// The header counts the frames that the declared sound should make, and is made exact once
// they are known. A file that declares no length counts more than a header can (a lossy
// coding's declared length is an estimate, or missing), pushed frames their pledge.
wave_header_params first_header_of(const conversion_settings& s, const input_facts& input,
                                   std::uint64_t loop_bytes) {
  if (s.loop) {
    return rate_header(s.rate, 8 * loop_bytes);
  }
  const std::uint64_t frames =
      input.frames != 0 || input.pushed || input.wave != nullptr ? input.frames : undeclared_frames;
  if (s.rate != 0) {
    return rate_header(
        s.rate, static_cast<std::uint64_t>(static_cast<double>(frames) * s.rate / input.rate));
  }
  return input.wave != nullptr
             ? make_preview_params(*input.wave, input.wave_data_bytes, s.upsample_pct)
             : exact_header(input.rate, frames, s.upsample_pct);
}

}  // namespace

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

conversion_plan plan_conversion(const conversion_settings& s, const input_facts& input) {
  conversion_plan plan;
  plan.rate_path = s.rate != 0;
  plan.loudness = loudness_of(s);
  // A file is read once more for its peak, or for a loop's length, which only reading it
  // through tells; a chosen amplitude reads it for its peak and again for the scan.
  plan.passes = plan.loudness == loudness_pass::choose                              ? 3
                : plan.loudness != loudness_pass::none || (s.loop && !input.pushed) ? 2
                                                                                    : 1;
  plan.keeps_whole = input.pushed && plan.loudness != loudness_pass::none;
  plan.bit_rate = plan.rate_path ? s.rate : input.rate * s.upsample_pct / 100;
  plan.resampled_to = s.rate;
  if (s.loop) {
    plan.loop_bytes = loop_length(s, input);
    plan.resampled_to = input.frames != 0 ? 8 * static_cast<double>(plan.loop_bytes) * input.rate /
                                                static_cast<double>(input.frames)
                                          : s.rate;
    // A loop is cut at its length, which leaves room to walk back to the start level.
    plan.shape = {plan.loop_bytes, s.pad, true, s.start_level, plan.loop_bytes};
  } else {
    plan.shape = {s.max_bytes, s.pad, s.ends_at_level, s.end_level, 0};
  }
  plan.first_header = first_header_of(s, input, plan.loop_bytes);
  return plan;
}

}  // namespace morvel
