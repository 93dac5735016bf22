/*
 * Turns the control bytes into a plan and the plan into options set on a converter. read_plan
 * leaves the bit rate at 0, because it may depend on the sound; the caller fills it in from
 * bit_rate_of before set_options, which takes 0 as the exact path. The values are scaled to stay
 * within the options' ranges, so a refused one aborts through require. Combinations that do not go
 * together can still arise and are left to the library to refuse.
 */
#include "api_plan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace morvel::fuzz {

void require(bool holds, const char* what) {
  if (!holds) {
    // The abort is what makes the fuzzer record the input as a crash; the message tells which
    // promise broke.
    std::fprintf(stderr, "fuzz_api: %s\n", what);
    std::abort();
  }
}

// Needs control_count readable bytes, which the caller has to check. Any byte values give a plan,
// as each field is masked, scaled or reduced to its range.
plan read_plan(const std::uint8_t* controls) {
  plan p;
  p.entry = controls[entry_control] & entry_mask;
  p.flags = controls[entry_control];
  p.rate_choice = controls[rate_control];
  p.path = controls[path_control];
  p.min_peak = p.path >> 2 & 31;
  p.amplitude = controls[amplitude_control];
  p.start_level = controls[start_control] % 64 - 32;
  p.end = controls[end_control];
  p.loudness = controls[loudness_control];
  p.pad = controls[pad_control];
  const unsigned cut = controls[max_bytes_control];
  // Up to 127 the cut is in single bytes, above in steps of 64: 127 gives 127, 128 gives 64 and
  // 255 gives 8192.
  p.max_bytes = cut < 128 ? cut : (cut - 127) * 64u;
  p.output = controls[output_control];
  p.piece = controls[piece_control];
  p.fault = controls[fault_control] & 3;
  p.fault_at = controls[fault_control] >> 2;
  const unsigned frames = controls[frames_control];
  // The values 0, 1 and 2 give one, two and three channels; 3 gives one channel again, with the
  // pledge broken.
  p.channels = (frames & 3) == 3 ? 1 : 1 + (frames & 3);
  p.broken_pledge = (frames & 3) == 3;
  p.frame_rate = frame_rates[(frames >> 2) % 8];
  p.probe = controls[probe_control];
  return p;
}

double bit_rate_of(std::uint8_t choice, double input_rate) {
  if (choice == 0) {
    return 0;
  }
  if (choice >= 128) {
    return rate_table[(choice - 128) % 8];
  }
  // Rounded to eighths of a hertz, which four decimals write exactly. For 11025 Hz and choice 33,
  // 11369.53125 becomes 11369.5.
  const double rate = (input_rate > 0 ? input_rate : 16000) * choice / 32;
  return std::clamp(std::round(rate * 8) / 8, 1000.0, 200000.0);
}

namespace {

// Sets an option as the plan's style says, and requires that the value is taken.
void set_option(morvel_converter* c, const plan& p, morvel_option option, double value) {
  double range_min = 0;
  double range_max = 0;
  double default_value = 0;
  // The default is accepted apart from the range, since it may lie outside it.
  require(morvel_option_range(option, &range_min, &range_max) == 0 &&
              morvel_option_default(option, &default_value) == 0 &&
              (value == default_value || (value >= range_min && value <= range_max)),
          "the plan left an option's range");
  const bool whole = value == std::floor(value);
  int code = 0;
  double expected = value;
  if ((p.output & output_by_text) != 0) {
    char text[64];
    if (whole) {
      std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
    } else {
      std::snprintf(text, sizeof text, "%.4f", value);
      // Four decimals may round the value, so the option is compared with what the text says and
      // not with the plan's number.
      expected = std::strtod(text, nullptr);
    }
    // A rate may be given in kilohertz, its point moved three places.
    if (option == MORVEL_RATE_HZ && whole) {
      // Replaces the plain number: 33144 is written as 33.144k. Three decimals hold a whole number
      // of hertz, so the library must get back exactly the same rate.
      std::snprintf(text, sizeof text, "%.3fk", value / 1000);
    }
    code = morvel_set_string(c, option, text);
  } else if ((p.output & output_by_double) != 0 || !whole) {
    // A fraction goes this way even when the plan's style is integers, which would cut it off.
    code = morvel_set_double(c, option, value);
  } else {
    code = morvel_set_int(c, option, static_cast<long long>(value));
  }
  double now = 0;
  require(code == 0 && morvel_get_double(c, option, &now) == 0 && now == expected,
          "an option in its range was not taken");
}

// An option set out of its range is refused and left as it was.
void probe_refusal(morvel_converter* c, std::uint8_t choice) {
  int count = 0;
  // Options are numbered from 1 without gaps, so the first number without a name ends the count.
  while (morvel_option_name(static_cast<morvel_option>(count + 1)) != nullptr) {
    ++count;
  }
  const auto option = static_cast<morvel_option>(1 + choice % count);
  require(morvel_option_by_name(morvel_option_name(option)) == option,
          "an option's name gives another option");
  double range_min = 0;
  double range_max = 0;
  double before = 0;
  double after = 0;
  require(morvel_get_double(c, option, &before) == 0, "an option cannot be read");
  // The pad is the one option allowed to have no numeric range; it is probed with a text whose
  // block is 0.
  if (morvel_option_range(option, &range_min, &range_max) != 0) {
    require(option == MORVEL_PAD && morvel_set_string(c, option, "0+1") == MORVEL_E_SETTING,
            "the pad took a block of 0");
  } else {
    // The top bit of the choice selects NaN, which is neither below nor above a range and so needs
    // a refusal of its own; otherwise a whole number about 100 below the minimum is tried.
    const int code = (choice & 128) != 0
                         ? morvel_set_double(c, option, std::nan(""))
                         : morvel_set_int(c, option, static_cast<long long>(range_min - 100));
    require(code == MORVEL_E_SETTING && morvel_error_code(c) == code &&
                morvel_error_option(c) == option && *morvel_error_message(c) != '\0',
            "a value out of range was not refused");
  }
  require(morvel_get_double(c, option, &after) == 0 && after == before,
          "a refused value changed the option");
}

}  // namespace

void set_options(morvel_converter* c, const plan& p) {
  // Comes before the plan's values, so that the settings below also show that a refusal leaves the
  // converter usable.
  probe_refusal(c, p.probe);
  if (p.rate == 0) {
    // Integer arithmetic keeps the percentage whole: 0 gives 100, 128 gives 551 and 255 gives
    // 1000.
    set_option(c, p, MORVEL_UPSAMPLE_PCT, 100 + p.path * 900 / 255);
    set_option(c, p, MORVEL_AMPLITUDE, 2 + p.amplitude % 39);
  } else {
    set_option(c, p, MORVEL_RATE_HZ, p.rate);
    // Spreads the byte over 2..40 in eighths: 100 gives 14.9, rounded to 14.875, and so an
    // amplitude of 16.875.
    set_option(c, p, MORVEL_AMPLITUDE, 2 + std::round(p.amplitude * 38.0 / 255 * 8) / 8);
    set_option(c, p, MORVEL_QUALITY, p.path & path_quality);
    if ((p.path & path_amplitude_auto) != 0) {
      set_option(c, p, MORVEL_AMPLITUDE_AUTO, 1);
    }
    // Without the automatic amplitude, only the highest min peak is set, which is refused.
    if (p.min_peak != 0 && ((p.path & path_amplitude_auto) != 0 || p.min_peak == 31)) {
      set_option(c, p, MORVEL_MIN_PEAK, p.min_peak);
    }
  }
  set_option(c, p, MORVEL_START_LEVEL, p.start_level);
  if (p.ends_at_level()) {
    set_option(c, p, MORVEL_END_LEVEL, p.end_level());
  }
  set_option(c, p, MORVEL_LOOP, p.loop() ? 1 : 0);
  if ((p.loudness >> 6 & loudness_gain) != 0) {
    // The six bits give -48 to 46.5 dB in steps of 1.5, with 32 as no gain.
    set_option(c, p, MORVEL_GAIN_DB, ((p.loudness & 63) - 32) * 1.5);
  }
  if ((p.loudness >> 6 & loudness_normalize) != 0) {
    // Gives 1..31; the six bits run through that range twice, and 62 and 63 start it again.
    set_option(c, p, MORVEL_NORMALIZE, 1 + (p.loudness & 63) % 31);
  }
  // Text style sets block and extra in one string such as 16+1. A block of 0 is refused in that
  // form, so it takes the separate options below even in text style.
  if (p.pad_block() != 0 && (p.output & output_by_text) != 0) {
    const std::string pad = std::to_string(p.pad_block()) + "+" + std::to_string(p.pad_extra());
    require(morvel_set_string(c, MORVEL_PAD, pad.c_str()) == 0, "the pad was not taken");
  } else {
    set_option(c, p, MORVEL_PAD_BLOCK, static_cast<double>(p.pad_block()));
    set_option(c, p, MORVEL_PAD_EXTRA, static_cast<double>(p.pad_extra()));
  }
  set_option(c, p, MORVEL_MAX_BYTES, static_cast<double>(p.max_bytes));
  set_option(c, p, MORVEL_PREVIEW, p.preview() ? 1 : 0);
  // output_measure is the lowest bit, so the masked value is already 0 or 1; the higher flags
  // below need a compare.
  set_option(c, p, MORVEL_MEASURE, p.output & output_measure);
  set_option(c, p, MORVEL_PLOT_DATA, (p.output & output_plot_data) != 0 ? 1 : 0);
  set_option(c, p, MORVEL_MIX, (p.output & output_mix) != 0 ? 1 : 0);
  // pushed() goes by the plan and not by the entry being run, so the comparison run from memory
  // gets this option as well.
  if (p.pushed() && (p.output & output_resampled) != 0) {
    set_option(c, p, MORVEL_RESAMPLED_FROM_HZ, p.frame_rate);
  }
}

}  // namespace morvel::fuzz
